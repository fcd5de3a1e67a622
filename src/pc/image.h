// image.h - an RGB picture as the monitor shows it, with its display aspect.
#pragma once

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

}  // namespace pc
