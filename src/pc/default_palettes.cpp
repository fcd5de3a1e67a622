// default_palettes.cpp - the BIOS default DAC tables, built procedurally.
#include "pc/default_palettes.h"

#include <cstddef>

namespace pc {

namespace {

DacTable make_text_dac() {
  DacTable t{};
  for (int i = 0; i < 64; ++i) {
    // EGA colour number: bits 0-2 blue, green, red at 42 (2/3 of 63),
    // bits 3-5 blue, green, red at 21 (1/3): entry 20 = 010100b is brown.
    const int blue = ((i >> 0) & 1) * 42 + ((i >> 3) & 1) * 21;
    const int green = ((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21;
    const int red = ((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21;
    t[static_cast<size_t>(i) * 3 + 0] = static_cast<uint8_t>(red);
    t[static_cast<size_t>(i) * 3 + 1] = static_cast<uint8_t>(green);
    t[static_cast<size_t>(i) * 3 + 2] = static_cast<uint8_t>(blue);
  }
  return t;
}

// The VGA BIOS default 256-colour palette:
//   0-15    the 16 CGA colours (as the text modes show them);
//   16-31   a grey ramp;
//   32-247  nine blocks of 24 hues: three intensities (bright 63, medium
//           28, dark 16) times three saturations. Within a block the
//           component levels are lo = L[0] < L[1] < L[2] < L[3] < L[4] = hi
//           and the 24 entries walk around the colour wheel from blue:
//           red rises (blue..magenta), blue falls (..red), green rises
//           (..yellow), red falls (..green), blue rises (..cyan), green
//           falls (..back towards blue), four steps each;
//   248-255 black.
// The level rows are those of the IBM VGA BIOS table.
DacTable make_256_dac() {
  DacTable t{};
  auto set = [&t](int i, int r, int g, int b) {
    t[static_cast<size_t>(i) * 3 + 0] = static_cast<uint8_t>(r);
    t[static_cast<size_t>(i) * 3 + 1] = static_cast<uint8_t>(g);
    t[static_cast<size_t>(i) * 3 + 2] = static_cast<uint8_t>(b);
  };
  static constexpr int kCga[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) set(i, kCga[i][0], kCga[i][1], kCga[i][2]);
  static constexpr int kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) set(16 + i, kGrey[i], kGrey[i], kGrey[i]);
  static constexpr int kLevels[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},  // bright
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},  // medium
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},  // dark
  };
  for (int block = 0; block < 9; ++block) {
    const int* L = kLevels[block];
    const int lo = L[0], hi = L[4];
    const int base = 32 + block * 24;
    for (int k = 0; k < 4; ++k) {
      set(base + k, L[k], lo, hi);            // blue -> magenta
      set(base + 4 + k, hi, lo, L[4 - k]);    // magenta -> red
      set(base + 8 + k, hi, L[k], lo);        // red -> yellow
      set(base + 12 + k, L[4 - k], hi, lo);   // yellow -> green
      set(base + 16 + k, lo, hi, L[k]);       // green -> cyan
      set(base + 20 + k, lo, L[4 - k], hi);   // cyan -> blue
    }
  }
  return t;  // 248-255 stay black
}

}  // namespace

const DacTable& default_text_dac() {
  static const DacTable table = make_text_dac();
  return table;
}

const DacTable& default_256_dac() {
  static const DacTable table = make_256_dac();
  return table;
}

}  // namespace pc
