// pcx_writer.cpp - run-length coding of 256-colour pictures.
#include "pcx_writer.h"

namespace assetgen {

namespace {

void put16(std::vector<uint8_t>& out, size_t at, int value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// One scanline: runs of up to 63 equal bytes; a lone byte below 0xC0 is
// stored as itself, everything else as a count byte and the value.
void encode_scanline(const uint8_t* line, size_t length, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < length) {
    const uint8_t v = line[i];
    size_t run = 1;
    while (i + run < length && run < 63 && line[i + run] == v) ++run;
    if (run > 1 || v >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
    out.push_back(v);
    i += run;
  }
}

}  // namespace

std::vector<uint8_t> encode_pcx_scanlines(const PcxLayout& layout, const uint8_t* stream, const uint8_t* palette) {
  std::vector<uint8_t> out(128, 0);
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version 5: 256-colour palette at the end
  out[2] = 1;   // run-length coding
  out[3] = 8;   // bits per pixel
  put16(out, 4, 0);
  put16(out, 6, 0);
  put16(out, 8, layout.width - 1);
  put16(out, 10, layout.height - 1);
  put16(out, 12, 72);
  put16(out, 14, 72);
  out[65] = 1;  // planes
  put16(out, 66, layout.bytes_per_line);
  put16(out, 68, 1);  // colour palette
  put16(out, 70, layout.screen_width);
  put16(out, 72, layout.screen_height);
  const size_t line_bytes = static_cast<size_t>(layout.bytes_per_line);
  for (int line = 0; line < layout.height; ++line) {
    encode_scanline(stream + static_cast<size_t>(line) * line_bytes, line_bytes, out);
  }
  out.push_back(0x0C);
  out.insert(out.end(), palette, palette + 768);
  return out;
}

std::vector<uint8_t> encode_pcx(const Picture& picture) {
  PcxLayout layout;
  layout.width = picture.width;
  layout.height = picture.height;
  layout.bytes_per_line = (picture.width + 1) & ~1;
  layout.screen_width = 320;
  layout.screen_height = 200;
  // The decoded stream: the pixels end to end, then zeros up to whole
  // scanlines.
  std::vector<uint8_t> stream(picture.pixels);
  stream.resize(static_cast<size_t>(layout.bytes_per_line) * static_cast<size_t>(picture.height), 0);
  std::vector<uint8_t> palette;
  palette.reserve(768);
  for (const Rgb6& c : picture.palette) {
    for (uint8_t v : {c.r, c.g, c.b}) palette.push_back(static_cast<uint8_t>((v << 2) | (v >> 4)));
  }
  palette.resize(768, 0);
  return encode_pcx_scanlines(layout, stream.data(), palette.data());
}

}  // namespace assetgen
