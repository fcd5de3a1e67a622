// obj_scan.cpp - the scanning routines the MTL and OBJ parsers share, and the
// loader's heap.
//
// Every routine but the line-end search (which works on the whole text and
// its length) works on a NUL-terminated line and a cursor into it; those
// that take the cursor by address move it. Integers are 16-bit and wrap;
// reals are accumulated in double precision and delivered as floats.

#include <cfloat>
#include <cmath>
#include <cstring>

#include "obj/obj_loader.h"
#include "pc/dos.h"

// ---- Heap -------------------------------------------------------------------

void* obj_malloc(uint32_t bytes) {
  if (bytes == 0) return nullptr;
  return farmalloc(bytes);
}

// There is no reallocation in conventional memory: a new block, the old
// contents copied, the old block released.
void* obj_realloc(void* block, uint32_t old_bytes, uint32_t new_bytes) {
  void* moved = obj_malloc(new_bytes);
  if (moved == nullptr) return nullptr;
  if (block != nullptr) {
    memcpy(moved, block, old_bytes < new_bytes ? old_bytes : new_bytes);
    farfree(block);
  }
  return moved;
}

void obj_free(void* block) {
  if (block != nullptr) farfree(block);
}

// ---- Character classes ------------------------------------------------------

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

static bool is_word_end(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\r'; }

static bool is_ref_delimiter(char c) { return c == '/' || is_word_end(c); }

// Bytes of 0x80 and above are never digits, whatever the sign of char.
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

static int16_t digit_value(char c) { return static_cast<int16_t>(c - '0'); }

// ---- Blanks, words and lines ------------------------------------------------

void obj_skip_blanks(const char** token) {
  while (is_blank(**token)) ++*token;
}

void obj_skip_blanks_cr(const char** token) {
  while (is_blank(**token) || **token == '\r') ++*token;
}

uint16_t obj_word_length(const char* text) {
  // The loaders' lines are far shorter; the cap only keeps the count exact.
  uint16_t n = 0;
  while (n < UINT16_MAX && !is_word_end(text[n])) ++n;
  return n;
}

static bool is_line_end(const char* text, uint16_t i, uint16_t end) {
  const char c = text[i];
  if (c == '\0' || c == '\n') return true;
  return c == '\r' && static_cast<uint32_t>(i) + 1 < end && text[i + 1] != '\n';
}

uint16_t obj_find_line_end(const char* text, uint16_t from, uint16_t end) {
  uint16_t i = from;
  while (i < end && !is_line_end(text, i, end)) ++i;
  return i;
}

uint16_t obj_line_length(const char* text, uint16_t n) {
  uint32_t i = 0;
  while (i + 1 < n) {
    if (text[i] == '\n') break;
    if (text[i] == '\r' && i + 2 < n && text[i + 1] != '\n') break;
    ++i;
  }
  return static_cast<uint16_t>(i);
}

// ---- Integers and face references -------------------------------------------

int16_t obj_parse_int(const char* text) {
  int16_t sign = 1;
  if (*text == '+' || *text == '-') {
    if (*text == '-') sign = -1;
    ++text;
  }
  int16_t value = 0;
  while (is_digit(*text)) {
    value = static_cast<int16_t>(value * 10 + digit_value(*text));
    ++text;
  }
  return static_cast<int16_t>(value * sign);
}

int16_t obj_resolve_index(int16_t index, uint16_t count) {
  if (index > 0) return static_cast<int16_t>(index - 1);
  if (index == 0) return 0;
  return static_cast<int16_t>(count + index);
}

static void skip_to_ref_delimiter(const char** token) {
  while (!is_ref_delimiter(**token)) ++*token;
}

VertexRef obj_parse_vertex_ref(const char** token) {
  VertexRef ref = {obj_parse_int(*token), 0, 0};
  skip_to_ref_delimiter(token);
  if (**token == '/') {
    ++*token;
    if (**token == '/') {
      // v//vn
      ++*token;
      ref.vn = obj_parse_int(*token);
      skip_to_ref_delimiter(token);
    } else {
      ref.vt = obj_parse_int(*token);
      skip_to_ref_delimiter(token);
      if (**token == '/') {
        ++*token;
        ref.vn = obj_parse_int(*token);
        skip_to_ref_delimiter(token);
      }
    }
  }
  return ref;
}

int16_t obj_read_int(const char** token) {
  obj_skip_blanks(token);
  const int16_t value = obj_parse_int(*token);
  *token += obj_word_length(*token);
  return value;
}

// ---- Reals ------------------------------------------------------------------

// sign x mantissa x 10^exponent, with 10^exponent formed as 5^e x 2^e. A
// zero mantissa stays zero whatever the exponent (0e400 would otherwise be
// 0 x inf).
static double assemble_real(char sign, double mantissa, int16_t exponent) {
  const int32_t magnitude = exponent < 0 ? -static_cast<int32_t>(exponent) : exponent;
  double power5 = 1.0;
  for (int32_t k = 0; k < magnitude; ++k) {
    power5 = power5 * 5.0;
    if (power5 > DBL_MAX) break;  // infinite: further factors change nothing
  }
  double power2 = 1.0;
  for (int32_t k = 0; k < magnitude; ++k) {
    power2 = power2 * 2.0;
    if (power2 > DBL_MAX) break;
  }
  const double power10 = power5 * power2;
  double value = mantissa;
  if (mantissa != 0.0) value = exponent < 0 ? mantissa / power10 : mantissa * power10;
  return sign == '-' ? -value : value;
}

int16_t obj_parse_real(const char* start, const char* end, double* result) {
  const char* p = start;
  if (p >= end) return 0;

  char sign = '+';
  if (*p == '+' || *p == '-') {
    sign = *p;
    ++p;
  } else if (!is_digit(*p)) {
    return 0;
  }

  double mantissa = 0.0;
  bool any_digit = false;
  while (p != end && is_digit(*p)) {
    mantissa = mantissa * 10.0;
    mantissa = mantissa + static_cast<double>(digit_value(*p));
    any_digit = true;
    ++p;
  }
  if (!any_digit) return 0;  // '.5', '-.5', '+'

  if (p == end) {
    *result = assemble_real(sign, mantissa, 0);
    return 1;
  }

  if (*p == '.') {
    ++p;
    // The scale of the k-th fraction digit is 1.0 multiplied k times by 0.1.
    double scale = 1.0;
    while (p != end && is_digit(*p)) {
      scale = scale * 0.1;
      mantissa = mantissa + static_cast<double>(digit_value(*p)) * scale;
      ++p;
    }
  } else if (*p != 'e' && *p != 'E') {
    *result = assemble_real(sign, mantissa, 0);  // '1.5x' is 1.5
    return 1;
  }

  // Exponent.
  if (p == end || (*p != 'e' && *p != 'E')) {
    *result = assemble_real(sign, mantissa, 0);
    return 1;
  }
  ++p;
  char exponent_sign = '+';
  if (p != end && (*p == '+' || *p == '-')) {
    exponent_sign = *p;
    ++p;
  } else if (p == end || !is_digit(*p)) {
    return 0;  // '1e'
  }
  int16_t exponent = 0;
  bool any_exponent_digit = false;
  while (p != end && is_digit(*p)) {
    exponent = static_cast<int16_t>(exponent * 10 + digit_value(*p));
    any_exponent_digit = true;
    ++p;
  }
  if (!any_exponent_digit) return 0;  // '1e+'
  if (exponent_sign == '-') exponent = static_cast<int16_t>(-exponent);

  *result = assemble_real(sign, mantissa, exponent);
  return 1;
}

// Rounds to the nearest float. Magnitudes that round beyond the largest
// float become infinite, as the FPU's float store makes them (the C++
// conversion itself is undefined there).
static float to_float(double value) {
  const double overflow = 0x1.ffffffp+127;  // FLT_MAX plus half a unit in the last place
  if (value >= overflow) return HUGE_VALF;
  if (value <= -overflow) return -HUGE_VALF;
  return static_cast<float>(value);
}

float obj_read_float(const char** token) {
  obj_skip_blanks(token);
  const char* end = *token + obj_word_length(*token);
  double value = 0.0;
  obj_parse_real(*token, end, &value);
  *token = end;
  return to_float(value);
}

void obj_read_float2(float* x, float* y, const char** token) {
  *x = obj_read_float(token);
  *y = obj_read_float(token);
}

void obj_read_float3(float* x, float* y, float* z, const char** token) {
  *x = obj_read_float(token);
  *y = obj_read_float(token);
  *z = obj_read_float(token);
}
