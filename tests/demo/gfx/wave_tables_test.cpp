// The three wave tables: named entries, ranges and the chirp's rise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "gfx/wave_tables.h"

namespace {

// Sine entries peak at 126 while wave_cos[0] alone is 127, so the rows pin each table's rounding
// and not just its shape. Chirp row 253 shows that the rise is not a plain i * 3 / 16: that would
// give 47, but 48 is expected.
TEST(WaveTables, NamedEntries) {
  build_wave_tables();
  struct Row {
    const char* table;
    const int8_t* values;
    int index;
    int value;
  };
  const Row table[] = {
      {"sin", wave_sin, 0, 0},      {"sin", wave_sin, 64, 126},    {"sin", wave_sin, 128, 0},
      {"sin", wave_sin, 192, -126}, {"cos", wave_cos, 0, 127},     {"cos", wave_cos, 64, 0},
      {"cos", wave_cos, 128, -126}, {"cos", wave_cos, 192, 0},     {"chirp", wave_chirp, 0, 0},
      {"chirp", wave_chirp, 5, 0},  {"chirp", wave_chirp, 6, 1},   {"chirp", wave_chirp, 64, 12},
      {"chirp", wave_chirp, 128, 24}, {"chirp", wave_chirp, 192, 36}, {"chirp", wave_chirp, 252, 47},
      {"chirp", wave_chirp, 253, 48}, {"chirp", wave_chirp, 254, 48}, {"chirp", wave_chirp, 255, 48},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(testing::Message() << row.table << "[" << row.index << "]");
    EXPECT_EQ(row.values[row.index], row.value);
  }
}

TEST(WaveTables, RangesAndTheChirpsRise) {
  build_wave_tables();
  EXPECT_EQ(*std::min_element(wave_sin, wave_sin + 256), -126);
  EXPECT_EQ(*std::max_element(wave_sin, wave_sin + 256), 126);
  EXPECT_EQ(*std::min_element(wave_cos, wave_cos + 256), -126);
  // With wave_cos[0] checked to be 127 in the test above, a count of one rules out that value at
  // the other 255 entries.
  EXPECT_EQ(std::count(wave_cos, wave_cos + 256, 127), 1) << "only wave_cos[0]";
  for (int i = 1; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(wave_chirp[i], wave_chirp[i - 1]);
    // The subtraction is done in int, so the difference cannot wrap at the int8_t range.
    EXPECT_LE(wave_chirp[i] - wave_chirp[i - 1], 1) << "almost linear: never a step of more than 1";
  }
}

}  // namespace
