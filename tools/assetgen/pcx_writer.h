// pcx_writer.h - standard 256-colour PCX files (version 5, run-length coded,
// 0x0C and a 768-byte palette at the end): the one encoder of the asset
// generator and of `moonvale-tool pcx encode`.
#pragma once

#include <cstdint>
#include <vector>

#include "art.h"

namespace assetgen {

// The header fields that differ from file to file.
struct PcxLayout {
  int width = 0;           // the window: 0,0 to width-1,height-1
  int height = 0;
  int bytes_per_line = 0;  // a scanline's length in the stream
  int screen_width = 0;    // the header's screen size (bytes 70..73)
  int screen_height = 0;
};

// The file of `stream`, height scanlines of bytes_per_line bytes each, with
// `palette` (768 bytes of 8-bit red, green, blue). Runs of up to 63 equal
// bytes; a lone byte below 0xC0 is stored as itself, everything else as a
// count byte and the value. Runs never cross a scanline.
std::vector<uint8_t> encode_pcx_scanlines(const PcxLayout& layout, const uint8_t* stream, const uint8_t* palette);

// Encodes `picture` so that a reader taking `width` bytes a row from the
// decoded stream, as the demo's loader does, gets its pixels exactly.
//
// Scanlines hold an even number of bytes, as the format asks. For an even
// width that is one picture row a scanline; for an odd width the pixels run
// on through the one-byte pad of each scanline, the way the demo reads them
// (it never looks at bytes-per-line), and the last scanline is filled up
// with zeros. Palette components are 6-bit values written as 8-bit bytes
// whose top six bits are the value; the screen size is the demo's 320 x 200.
std::vector<uint8_t> encode_pcx(const Picture& picture);

}  // namespace assetgen
