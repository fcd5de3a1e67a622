// image.h - an RGB picture as the monitor shows it, with its display aspect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

struct Image {
  int width = 0;
  int height = 0;
  int aspect_w = 4;  // display aspect of the whole picture
  int aspect_h = 3;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes, rows top to bottom

  void resize(int w, int h) {
    width = w;
    height = h;
    rgb.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
  }
};

// A 256-colour picture before its palette is applied: one colour number a
// pixel and the colour of each (bytes red, green, blue, then a spare 0, as
// a little-endian uint32). Converted pixel by pixel it is the Image the
// monitor shows.
struct IndexedImage {
  int width = 0;
  int height = 0;
  int aspect_w = 4;
  int aspect_h = 3;
  std::vector<uint8_t> pixels;  // width * height colour numbers, rows top to bottom
  std::array<uint32_t, 256> colours{};
};

}  // namespace pc
