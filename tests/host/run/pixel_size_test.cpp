/*
 * Runs a table of strings through the parser of sizes such as 320x200 and checks that each gives
 * either exactly its two numbers or no value.
 */
#include <gtest/gtest.h>

#include "host/run/pixel_size.h"

namespace {

using host::PixelSize;

TEST(PixelSize, OnlyTwoPlainNumbersJoinedByX) {
  struct Case {
    const char* text;
    bool ok;
    PixelSize size;
  };
  // Six digits are the most a number may have here: 999999 parses, 1000000 does not. Refused rows
  // leave the size empty, as it is not compared.
  const Case cases[] = {
      {"320x200", true, {320, 200}},
      {"1440X1080", true, {1440, 1080}},
      {"0x0", true, {0, 0}},  // well formed; the caller refuses the range
      {"999999x1", true, {999999, 1}},
      {" 320x+200", false, {}},
      {"320x+200", false, {}},
      {"+320x200", false, {}},
      {"-320x200", false, {}},
      {"320 x200", false, {}},
      {"320x200 ", false, {}},
      {"320x", false, {}},
      {"x200", false, {}},
      {"320x200x", false, {}},
      {"320x200x10", false, {}},
      {"1000000x200", false, {}},
      {"320x99999999999999999999", false, {}},
      {"320*200", false, {}},
      {"3.5x2", false, {}},
      {"", false, {}},
      {"x", false, {}},
  };
  for (const Case& c : cases) {
    const auto size = host::parse_pixel_size(c.text);
    // Must stop the test on a mismatch, because the optional is dereferenced below.
    ASSERT_EQ(size.has_value(), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(*size, c.size) << c.text;
    }
  }
}

}  // namespace
