// The scanning routines shared by the MTL and OBJ parsers: blanks, words,
// line lengths, line ends, integers, index resolution, face references and reals.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "obj/obj_loader.h"
#include "support/test_machine.h"

namespace {

TEST(ObjScan, SkipBlanks) {
  struct Case {
    const char* text;
    const char* after_blanks;     // rest after obj_skip_blanks
    const char* after_blanks_cr;  // rest after obj_skip_blanks_cr
  };
  const Case cases[] = {
      {" \t x", "x", "x"},
      {" \r x", "\r x", "x"},
      {"\t\n x", "\n x", "\n x"},  // line feeds are never skipped
      {"", "", ""},
      {"x ", "x ", "x "},
  };
  for (const Case& c : cases) {
    const char* a = c.text;
    obj_skip_blanks(&a);
    EXPECT_STREQ(a, c.after_blanks) << '"' << c.text << '"';
    const char* b = c.text;
    obj_skip_blanks_cr(&b);
    EXPECT_STREQ(b, c.after_blanks_cr) << '"' << c.text << '"';
  }
}

TEST(ObjScan, WordLength) {
  struct Case {
    const char* text;
    uint16_t length;
  };
  const Case cases[] = {
      {"abc def", 3}, {"a\tb", 1}, {"a\rb", 1}, {"", 0}, {" a", 0},
      {"a\nb", 3},  // a line feed does not end a word
  };
  for (const Case& c : cases) EXPECT_EQ(obj_word_length(c.text), c.length) << '"' << c.text << '"';
}

TEST(ObjScan, LineLength) {
  struct Case {
    const char* text;
    uint16_t n;
    uint16_t length;
  };
  const Case cases[] = {
      {"abc", 3, 2},      // no line end inside the bound: n - 1
      {"a\nb", 3, 1},     // line feed
      {"a\rbc", 4, 1},    // lone carriage return
      {"a\r\n", 3, 2},    // CR of a CR LF pair does not end it
      {"ab\r", 3, 2},     // CR as the last character
      {"a\0b", 3, 2},     // NUL is not a line end here
      {"\nabc", 4, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(obj_line_length(c.text, c.n), c.length) << c.n;
  // Bounds 0 and 1 never read the text.
  EXPECT_EQ(obj_line_length(nullptr, 0), 0);
  EXPECT_EQ(obj_line_length(nullptr, 1), 0);
}

TEST(ObjScan, FindLineEnd) {
  struct Case {
    std::string text;
    uint16_t from;
    uint16_t found;  // the text's length when there is none
  };
  const Case cases[] = {
      {"ab\ncd\n", 0, 2}, {"ab\ncd\n", 3, 5}, {"ab\ncd\n", 6, 6},
      {std::string("a\0b", 3), 0, 1},  // NUL ends a line of the whole text
      {"a\rb", 0, 1},                   // a lone carriage return
      {"a\r\nb", 0, 2},                // CR LF: the line feed
      {"ab\r", 0, 3},                   // a carriage return that ends the text is none
      {"abc", 0, 3}, {"", 0, 0},
  };
  for (const Case& c : cases) {
    const auto length = static_cast<uint16_t>(c.text.size());
    EXPECT_EQ(obj_find_line_end(c.text.data(), c.from, length), c.found) << '"' << c.text << "\" from " << c.from;
  }
}

TEST(ObjScan, ParseInt) {
  struct Case {
    const char* text;
    int16_t value;
  };
  const Case cases[] = {
      {"70000", 4464},   // wraps in 16 bits
      {"65535", -1},     {"-32768", -32768}, {"32768", -32768},
      {"-", 0},          {"+5", 5},          {"-12", -12},
      {"12ab", 12},      {"abc", 0},         {" 5", 0},  // blanks are not skipped
      {"\xb5" "5", 0},   // a high byte is no digit
  };
  for (const Case& c : cases) EXPECT_EQ(obj_parse_int(c.text), c.value) << '"' << c.text << '"';
}

TEST(ObjScan, ResolveIndex) {
  struct Case {
    int16_t index;
    uint16_t count;
    int16_t resolved;
  };
  const Case cases[] = {
      {0, 5, 0}, {0, 0, 0}, {3, 0, 2}, {3, 100, 2}, {-1, 8, 7}, {-8, 8, 0}, {-9, 8, -1}, {-32768, 0, -32768},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(obj_resolve_index(c.index, c.count), c.resolved) << c.index << " of " << c.count;
  }
}

TEST(ObjScan, ParseVertexRef) {
  struct Case {
    const char* text;
    int16_t v, vt, vn;
    const char* rest;
  };
  const Case cases[] = {
      {"7", 7, 0, 0, ""},
      {"7/3", 7, 3, 0, ""},
      {"7//2", 7, 0, 2, ""},
      {"7/3/2", 7, 3, 2, ""},
      {"-1/-1/-1", -1, -1, -1, ""},
      {"7/ 8", 7, 0, 0, " 8"},  // stops at the blank
      {"7/3/2 8", 7, 3, 2, " 8"},
      {"7/3/2\r", 7, 3, 2, "\r"},
      {"7/3/2/9", 7, 3, 2, "/9"},
      {"7x/3", 7, 3, 0, ""},
      {"x/y", 0, 0, 0, ""},
      {"/", 0, 0, 0, ""},
      {"", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const char* token = c.text;
    const VertexRef r = obj_parse_vertex_ref(&token);
    EXPECT_EQ(r.v, c.v) << '"' << c.text << '"';
    EXPECT_EQ(r.vt, c.vt) << '"' << c.text << '"';
    EXPECT_EQ(r.vn, c.vn) << '"' << c.text << '"';
    EXPECT_STREQ(token, c.rest) << '"' << c.text << '"';
  }
}

TEST(ObjScan, ReadInt) {
  struct Case {
    const char* text;
    int16_t value;
    const char* rest;
  };
  const Case cases[] = {
      {"  2 x", 2, " x"}, {"7abc", 7, ""}, {"\t-3\t", -3, "\t"}, {"x", 0, ""}, {"", 0, ""},
  };
  for (const Case& c : cases) {
    const char* token = c.text;
    EXPECT_EQ(obj_read_int(&token), c.value) << '"' << c.text << '"';
    EXPECT_STREQ(token, c.rest) << '"' << c.text << '"';
  }
}

TEST(ObjScan, ReadFloat) {
  const float inf = HUGE_VALF;
  const std::string many_digits = std::string("1") + std::string(400, '0');
  struct Case {
    std::string text;
    float value;
    std::string rest;
  };
  const Case cases[] = {
      {"  3.25e2 ", 325.0f, " "},
      {"2E-2", 0.02f, ""},
      {"-0.5", -0.5f, ""},
      {"+7", 7.0f, ""},
      {"5.", 5.0f, ""},
      {"1.5x", 1.5f, ""},       // any other character ends the number
      {"1e", 0.0f, ""},         // not 1.0: an exponent without digits fails
      {"1e+", 0.0f, ""},
      {"1e+2", 100.0f, ""},
      {".5", 0.0f, ""},
      {"-.5", 0.0f, ""},
      {"+", 0.0f, ""},
      {"abc", 0.0f, ""},        // the cursor still moves past the word
      {"nan", 0.0f, ""},
      {"1,5 2", 1.0f, " 2"},
      {"3.4028235e38", FLT_MAX, ""},
      {"1e40", inf, ""},        // beyond the float range
      {"-1e40", -inf, ""},
      {"1e-50", 0.0f, ""},
      {"1e-400", 0.0f, ""},
      {"0e400", 0.0f, ""},      // a zero mantissa stays zero
      {many_digits, inf, ""},
      {"1e40000", 0.0f, ""},    // the exponent wraps in 16 bits to -25536
  };
  for (const Case& c : cases) {
    const char* token = c.text.c_str();
    const float v = obj_read_float(&token);
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    EXPECT_EQ(std::string(token), c.rest) << '"' << c.text << '"';
  }
}

TEST(ObjScan, ParseRealFailureLeavesDestination) {
  const char* texts[] = {"", "abc", ".5", "1e", "1e-", "-"};
  for (const char* t : texts) {
    double value = 42.0;
    EXPECT_EQ(obj_parse_real(t, t + std::char_traits<char>::length(t), &value), 0) << '"' << t << '"';
    EXPECT_EQ(value, 42.0) << '"' << t << '"';
  }
  // The end bounds the number even when digits follow it.
  const char* t = "12345";
  double value = 0.0;
  EXPECT_EQ(obj_parse_real(t, t + 2, &value), 1);
  EXPECT_EQ(value, 12.0);
  EXPECT_EQ(obj_parse_real(t, t, &value), 0);
}

TEST(ObjScan, ReadFloat2And3) {
  const char* text = "1 2";
  float x = -1, y = -1, z = -1;
  obj_read_float3(&x, &y, &z, &text);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 2.0f);
  EXPECT_EQ(z, 0.0f);
  EXPECT_STREQ(text, "");

  const char* uv = " 0.25\t0.75 9";
  obj_read_float2(&x, &y, &uv);
  EXPECT_EQ(x, 0.25f);
  EXPECT_EQ(y, 0.75f);
  EXPECT_STREQ(uv, " 9");
}

TEST(ObjScan, StringCopies) {
  test::TestMachine tm;
  struct Case {
    const char* text;
    uint16_t n;
    const char* copy;  // nullptr: no copy
  };
  const Case cases[] = {
      {"abc", 2, "ab"}, {"abc", 5, "abc"}, {"abc", 0, nullptr}, {nullptr, 3, nullptr}, {"a\0bc", 4, "a"},
  };
  for (const Case& c : cases) {
    char* copy = obj_strndup(c.text, c.n);
    if (c.copy == nullptr) {
      EXPECT_EQ(copy, nullptr);
    } else {
      ASSERT_NE(copy, nullptr);
      EXPECT_STREQ(copy, c.copy);
    }
    obj_free(copy);
  }
  EXPECT_EQ(obj_strdup(nullptr), nullptr);
  char* copy = obj_strdup("x y\n");
  EXPECT_STREQ(copy, "x y\n");
  obj_free(copy);
}

}  // namespace
