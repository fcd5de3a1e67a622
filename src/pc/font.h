// font.h - the VGA's text-mode character sets, code page 437.
//
// One byte a glyph row, top row first, bit 7 = leftmost dot. The tables are
// generated at build time by tools/fontconv from the Linux console fonts of
// Debian's console-setup-linux package, with the block, shade and
// box-drawing characters drawn by the converter (docs/DISPLAY.md lists what
// comes from where). Codes 00h, 20h and FFh are blank.
#pragma once

#include <cstdint>

namespace pc {

extern const uint8_t kFont8x8[256][8];    // 80x50 text (int 10h AX=1112h)
extern const uint8_t kFont8x16[256][16];  // 80x25 text (mode 03h)

}  // namespace pc
