// pcx_writer.h - standard 256-colour PCX files (version 5, run-length coded,
// 0x0C and a 768-byte palette at the end).
#pragma once

#include <cstdint>
#include <vector>

#include "art.h"

namespace assetgen {

// Encodes `picture` so that a reader taking `width` bytes a row from the
// decoded stream, as the demo's loader does, gets its pixels exactly.
//
// Scanlines hold an even number of bytes, as the format asks. For an even
// width that is one picture row a scanline; for an odd width the pixels run
// on through the one-byte pad of each scanline, the way the demo reads them
// (it never looks at bytes-per-line), and the last scanline is filled up
// with zeros. Runs never cross a scanline. Palette components are 6-bit
// values written as 8-bit bytes whose top six bits are the value.
std::vector<uint8_t> encode_pcx(const Picture& picture);

}  // namespace assetgen
