// pcx_header.h - the 128-byte header of a PCX file, for tests that make
// files the way other programs lay them out.
#pragma once

#include <cstdint>
#include <vector>

namespace test {

struct PcxHeader {
  int xmin = 0, ymin = 0, xmax = 0, ymax = 0;  // the window, inclusive
  int bytes_per_line = 0;
  int planes = 1;
  int bits = 8;
  int encoding = 1;  // run-length
};

// Manufacturer 10, version 5, the fields of `h`, all else 0.
inline std::vector<uint8_t> pcx_header(const PcxHeader& h) {
  std::vector<uint8_t> f(128, 0);
  auto put16 = [&](size_t at, int v) {
    f[at] = static_cast<uint8_t>(v & 0xFF);
    f[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  };
  f[0] = 10;
  f[1] = 5;
  f[2] = static_cast<uint8_t>(h.encoding);
  f[3] = static_cast<uint8_t>(h.bits);
  put16(4, h.xmin);
  put16(6, h.ymin);
  put16(8, h.xmax);
  put16(10, h.ymax);
  f[65] = static_cast<uint8_t>(h.planes);
  put16(66, h.bytes_per_line);
  return f;
}

}  // namespace test
