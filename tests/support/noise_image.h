// noise_image.h - a picture of pseudo-random bytes, the same for a seed on
// every host (the scalers' tests compare their paths over it).
#pragma once

#include <cstdint>

#include "pc/image.h"

namespace test {

inline pc::Image noise_image(int w, int h, uint32_t seed) {
  pc::Image image;
  image.resize(w, h);
  for (uint8_t& b : image.rgb) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return image;
}

}  // namespace test
