// png_reader.h - reads a PNG picture as indices with a palette (an indexed
// PNG of 1 to 8 bits) or as 8-bit RGB (grey, RGB, with or without alpha,
// 16-bit samples cut to 8; alpha is dropped). moonvale-tool's `pcx encode`
// reads its input with it, beside the writer that keeps libpng here.
//
// The size is checked against the caller's limits as soon as the header is
// read, before any memory is taken for the pixels, so that a small file
// claiming a huge picture is refused, not allocated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct PngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  bool indexed = false;
  std::vector<uint8_t> pixels;   // width x height indices, or width x height x 3 RGB bytes
  std::vector<uint8_t> palette;  // indexed: 3 bytes an entry, as stored in the file
};

enum class PngRead {
  kOk,
  kNotPng,    // no PNG signature (or shorter than one)
  kTooLarge,  // wider or taller than the limits: width and height are set, nothing else
  kFailed,    // cannot be opened or decoded: `why` says why
};

// Reads `path` into `picture`, refusing pictures over max_width x max_height.
PngRead read_png(const std::string& path, uint32_t max_width, uint32_t max_height, PngPicture* picture,
                 std::string* why);

}  // namespace host
