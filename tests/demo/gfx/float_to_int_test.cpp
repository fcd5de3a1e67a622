// The float-to-integer conversions: truncation toward zero, and the most
// negative value for NaN, infinities and anything out of range.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gfx/float_to_int.h"

namespace {

// Checks ftoi16 and ftoi32 with tables of values around the edges of each range, passed as double
// and, where a float can hold them, as float. The edge lies at the next whole number and not at
// the limit itself: 32767.99 still truncates to 32767, while 32768.0 gives INT16_MIN.
TEST(FloatToInt, SixteenBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int16_t result;
  };
  const Case cases[] = {
      {0.0, 0},           {-0.0, 0},          {2.9, 2},          {-2.9, -2},
      {32767.99, 32767},  {-32768.99, -32768}, {32768.0, INT16_MIN}, {-32769.0, INT16_MIN},
      {1e30, INT16_MIN},  {inf, INT16_MIN},   {-inf, INT16_MIN}, {nan, INT16_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ftoi16(c.value), c.result) << c.value;
    // The float overload agrees wherever the value is a float.
    const float f = static_cast<float>(c.value);
    // 2.9 changes when narrowed to float, so it is skipped here. NaN never equals itself and needs
    // the second test to get in.
    if (static_cast<double>(f) == c.value || std::isnan(c.value)) {
      EXPECT_EQ(ftoi16(f), c.result) << c.value;
    }
  }
  EXPECT_EQ(ftoi16(32767.5f), 32767);
  EXPECT_EQ(ftoi16(-32768.5f), -32768);
}

// -2147483648.9 reaches INT32_MIN by truncation and -2147483649.0 by being out of range, so the
// result alone doesn't tell the two apart.
TEST(FloatToInt, ThirtyTwoBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int32_t result;
  };
  const Case cases[] = {
      {0.5, 0},
      {-0.5, 0},
      {123456.75, 123456},
      {-123456.75, -123456},
      {2147483647.9, 2147483647},
      {-2147483648.9, INT32_MIN},
      {2147483648.0, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {inf, INT32_MIN},
      {nan, INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ftoi32(c.value), c.result) << c.value;
  EXPECT_EQ(ftoi32(16777216.0f), 16777216);
  EXPECT_EQ(ftoi32(2147483648.0f), INT32_MIN);  // the float nearest 2^31 - 1 is 2^31
  EXPECT_EQ(ftoi32(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
}

}  // namespace
