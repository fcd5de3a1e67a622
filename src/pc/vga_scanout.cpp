// vga_scanout.cpp - what the monitor shows: display memory -> RGB picture.
//
// The one palette conversion of the machine: a 6-bit DAC component v
// becomes the 8-bit (v << 2) | (v >> 4), so 0 -> 0 and 63 -> 255.
#include <array>
#include <cstring>

#include "pc/default_palettes.h"
#include "pc/font.h"
#include "pc/vga.h"

namespace pc {

namespace {

constexpr int kTextWidth = 720;   // 80 cells of 9 dots
constexpr int kTextHeight = 400;  // 25 x 16 or 50 x 8 scan lines

uint8_t to_8bit(uint8_t v) {
  v &= 0x3F;
  return static_cast<uint8_t>(v << 2 | v >> 4);
}

void prepare(Image& out, int width, int height) {
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  if (out.width != width || out.height != height || out.rgb.size() != bytes) out.resize(width, height);
  out.aspect_w = 4;
  out.aspect_h = 3;
}

}  // namespace

void Vga::scan_out(Image& out, uint64_t frame_index) const {
  switch (mode_) {
    case 0x13:
      scan_out_256(out, chain4_.data(), 320, 200);
      break;
    case 0x38:
      scan_out_256(out, et_memory_.data(), 1024, 768);  // 1024 bytes a row: rows 0-767
      break;
    default:
      scan_out_text(out, frame_index);
      break;
  }
}

void Vga::scan_out_256(Image& out, const uint8_t* pixels, int width, int height) const {
  prepare(out, width, height);
  // Each entry's three bytes and a spare: all pixels but the last are
  // stored four bytes at a time, the spare overwritten by the next pixel.
  std::array<uint32_t, 256> rgb{};
  for (size_t i = 0; i < 256; ++i) {
    const size_t entry = (i & pel_mask_) * 3;
    const uint8_t bytes[4] = {to_8bit(dac_[entry]), to_8bit(dac_[entry + 1]), to_8bit(dac_[entry + 2]), 0};
    std::memcpy(&rgb[i], bytes, 4);
  }
  uint8_t* dst = out.rgb.data();
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (n == 0) return;
  for (size_t i = 0; i + 1 < n; ++i, dst += 3) std::memcpy(dst, &rgb[pixels[i]], 4);
  std::memcpy(dst, &rgb[pixels[n - 1]], 3);
}

// Text: 80 columns of 9-dot cells. The glyph's 8 dots are followed by a
// ninth that repeats the eighth for the line-graphics codes C0h-DFh and is
// background otherwise. Attribute bits 0-3 foreground, 4-6 background,
// bit 7 blink: a blinking character shows only its background in the
// second half of each blink period. The cursor (CRTC 0Ah/0Bh scan lines,
// 0Eh/0Fh location) is drawn over the whole 9-dot cell width in the cell's
// foreground colour, in the first half of each cursor blink period.
void Vga::scan_out_text(Image& out, uint64_t frame_index) const {
  prepare(out, kTextWidth, kTextHeight);
  std::array<std::array<uint8_t, 3>, 16> colour{};
  for (size_t i = 0; i < 16; ++i) {
    const size_t entry = (kTextAttributePalette[i] & pel_mask_) * 3u;
    colour[i] = {to_8bit(dac_[entry]), to_8bit(dac_[entry + 1]), to_8bit(dac_[entry + 2])};
  }
  const bool blink_on = frame_index % kBlinkFrames < kBlinkFrames / 2;
  const bool cursor_on = frame_index % kCursorBlinkFrames < kCursorBlinkFrames / 2;
  const int rows = text_rows_;
  const int cell_h = kTextHeight / rows;  // 16 or 8
  const uint8_t* font = rows == 50 ? &kFont8x8[0][0] : &kFont8x16[0][0];
  const int cursor = cursor_location();
  const int cursor_start = crtc_[0x0A] & 0x1F;
  const int cursor_end = crtc_[0x0B] & 0x1F;
  const bool cursor_shown = cursor_on && (crtc_[0x0A] & 0x20) == 0 && cursor_start <= cursor_end &&
                            cursor < rows * 80;

  uint8_t* dst = out.rgb.data();
  for (int row = 0; row < rows; ++row) {
    for (int line = 0; line < cell_h; ++line) {
      const bool cursor_line = cursor_shown && cursor / 80 == row && line >= cursor_start && line <= cursor_end;
      for (int col = 0; col < 80; ++col) {
        const size_t at = static_cast<size_t>(row * 80 + col) * 2;
        const uint8_t ch = text_[at];
        const uint8_t attr = text_[at + 1];
        unsigned bits = font[static_cast<size_t>(ch) * static_cast<size_t>(cell_h) + static_cast<size_t>(line)];
        if ((attr & 0x80) != 0 && !blink_on) bits = 0;
        bits <<= 1;  // nine dots: bit 8 leftmost, bit 0 the ninth
        if (ch >= 0xC0 && ch <= 0xDF) bits |= (bits >> 1) & 1;
        if (cursor_line && cursor % 80 == col) bits = 0x1FF;
        const uint8_t* fg = colour[attr & 0x0F].data();
        const uint8_t* bg = colour[(attr >> 4) & 0x07].data();
        for (int dot = 8; dot >= 0; --dot, dst += 3) std::memcpy(dst, (bits >> dot & 1) ? fg : bg, 3);
      }
    }
  }
}

}  // namespace pc
