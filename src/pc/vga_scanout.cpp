// vga_scanout.cpp - what the monitor shows: display memory -> RGB picture.
//
// The one palette conversion of the machine: a 6-bit DAC component v
// becomes the 8-bit (v << 2) | (v >> 4), so 0 -> 0 and 63 -> 255.
//
// A scan-out with a memo brings the picture of the previous one up to date
// instead of converting it all: a 256-colour pixel is converted again when
// its byte or its colour number's colour changed, a text cell when its
// character or attribute changed, when it blinks and the blink phase turned,
// or when the cursor came or went over it. Each converted pixel is the one
// the whole scan-out gives, so the picture is the same either way. The
// 256-colour modes' picture can also be had before its palette is applied
// (scan_out_indexed): the colour numbers and the colours, with the same
// marks, for a viewer that looks the colours up itself.
#include <algorithm>
#include <array>
#include <cstring>

#include "pc/default_palettes.h"
#include "pc/font.h"
#include "pc/vga.h"

namespace pc {

namespace {

constexpr int kTextWidth = 720;   // 80 cells of 9 dots
constexpr int kTextHeight = 400;  // 25 x 16 or 50 x 8 scan lines
constexpr int kCellDots = 9;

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

// Pixels src[0..n) into dst, three bytes each. All but the last are stored
// four bytes at a time (the spare byte is overwritten by the next pixel), so
// nothing beyond the run is touched.
void convert_run(uint8_t* dst, const uint8_t* src, size_t n, const std::array<uint32_t, 256>& rgb) {
  if (n == 0) return;
  for (size_t i = 0; i + 1 < n; ++i, dst += 3) std::memcpy(dst, &rgb[src[i]], 4);
  std::memcpy(dst, &rgb[src[n - 1]], 3);
}

uint64_t load8(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}

// The n-byte runs a and b (n <= Vga::kChangeBlock) hold the same bytes.
bool same_run(const uint8_t* a, const uint8_t* b, size_t n) {
  if (n == static_cast<size_t>(Vga::kChangeBlock)) return load8(a) == load8(b) && load8(a + 8) == load8(b + 8);
  return std::memcmp(a, b, n) == 0;
}

// dst[0..n) = src[0..n) for n <= Vga::kChangeBlock, a whole block inline.
void copy_run(uint8_t* dst, const uint8_t* src, size_t n) {
  if (n == static_cast<size_t>(Vga::kChangeBlock)) {
    std::memcpy(dst, src, Vga::kChangeBlock);
  } else {
    std::memcpy(dst, src, n);
  }
}

// Which colour numbers changed colour since the last scan-out, in the form
// that answers "does this run show a changed colour" fastest: when all but
// one changed (a palette turned round a fixed background), a run shows one
// unless it is all that one colour number.
struct Recolouring {
  // Below this many unchanged colour numbers a run of several colours is
  // marked changed without looking up each pixel: a mark where nothing
  // changed costs the window a redraw of the block, looking costs every
  // frame more than converting.
  static constexpr int kFewUnchanged = 192;

  std::array<uint8_t, 256> changed{};  // 1: the colour number's colour changed
  int unchanged = 256;                 // how many did not
  uint8_t only_unchanged = 0;          // the one that did not, when unchanged == 1

  Recolouring(const std::array<uint32_t, 256>& now, const std::array<uint32_t, 256>& before) {
    unchanged = 0;
    for (size_t i = 0; i < 256; ++i) {
      changed[i] = now[i] != before[i] ? 1 : 0;
      if (changed[i] == 0) {
        ++unchanged;
        only_unchanged = static_cast<uint8_t>(i);
      }
    }
  }
  bool any() const { return unchanged < 256; }
  // Whether a run of unchanged bytes shows a changed colour, where the
  // quick tests tell: 1 or 0; -1 when each pixel must be looked up.
  int quick_answer(const uint8_t* run, size_t n) const {
    if (unchanged == 0) return 1;
    if (n == static_cast<size_t>(Vga::kChangeBlock) && unchanged == 1) {
      const uint64_t fixed = uint64_t{only_unchanged} * 0x0101010101010101u;
      return (load8(run) ^ fixed) != 0 || (load8(run + 8) ^ fixed) != 0 ? 1 : 0;
    }
    if (n == static_cast<size_t>(Vga::kChangeBlock) && load8(run) == uint64_t{run[0]} * 0x0101010101010101u &&
        load8(run + 8) == load8(run)) {
      return changed[run[0]];  // one colour number over the run (a plain background): one look
    }
    if (unchanged < kFewUnchanged) return 1;  // most colours changed: the run is taken to show one, without looking
    return -1;
  }
  // Whether a run of unchanged bytes is marked changed.
  bool shows_change(const uint8_t* run, size_t n) const {
    const int quick = quick_answer(run, n);
    if (quick >= 0) return quick != 0;
    unsigned any = 0;
    for (size_t i = 0; i < n; ++i) any |= changed[run[i]];
    return any != 0;
  }
  // Brings the converted run dst up to date for a run of unchanged bytes
  // and tells whether it is marked changed (shows_change()). Where the
  // quick tests cannot tell, the run is converted as it is tested: a pixel
  // whose colour did not change is written with the bytes it held.
  bool recolour_run(uint8_t* dst, const uint8_t* run, size_t n, const std::array<uint32_t, 256>& rgb) const {
    const int quick = quick_answer(run, n);
    if (quick < 0) {
      unsigned any = 0;
      for (size_t i = 0; i + 1 < n; ++i, dst += 3) {
        any |= changed[run[i]];
        std::memcpy(dst, &rgb[run[i]], 4);
      }
      any |= changed[run[n - 1]];
      std::memcpy(dst, &rgb[run[n - 1]], 3);
      return any != 0;
    }
    if (quick != 0) convert_run(dst, run, n, rgb);
    return quick != 0;
  }
};

void mark_all(std::vector<uint64_t>& changed, int height) { changed.assign(static_cast<size_t>(height), ~uint64_t{0}); }

// Brings `kept` (the colour numbers seen last, w x h) up to `pixels` block by
// block and marks in `changed` the blocks whose bytes changed, and those of
// unchanged bytes for which `recoloured(y, x, len)` (asked only when some
// colour changed) says so. `moved(y, x, len)` is told of each block whose
// bytes changed.
template <typename Moved, typename Recoloured>
void mark_blocks(const uint8_t* pixels, uint8_t* kept_pixels, size_t w, size_t h, bool recolour,
                 std::vector<uint64_t>& changed, Moved moved, Recoloured recoloured) {
  changed.assign(h, 0);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = pixels + y * w;
    uint8_t* kept = kept_pixels + y * w;
    // A row whose bytes are the same, in colours that are the same, is done.
    if (!recolour && std::memcmp(row, kept, w) == 0) continue;
    uint64_t mask = 0;
    for (size_t x = 0, k = 0; x < w; x += Vga::kChangeBlock, ++k) {
      const size_t len = std::min(static_cast<size_t>(Vga::kChangeBlock), w - x);
      if (!same_run(row + x, kept + x, len)) {
        moved(y, x, len);
        copy_run(kept + x, row + x, len);
      } else if (!recolour || !recoloured(y, x, len)) {
        continue;
      }
      mask |= uint64_t{1} << k;
    }
    changed[y] = mask;
  }
}

// What the text scan-out of one frame draws with.
struct TextLook {
  std::array<std::array<uint8_t, 3>, 16> colour{};
  bool blink_on = false;
  int rows = 25;
  int cell_h = 16;
  const uint8_t* font = nullptr;
  int cursor_cell = -1;  // the cell the cursor is drawn over this frame, or -1
  int cursor_start = 0;
  int cursor_end = 0;
};

// One cell's cell_h lines of 9 dots into the 720-dot-wide picture.
void draw_cell(uint8_t* picture, const TextLook& look, int cell, uint8_t ch, uint8_t attr) {
  const int row = cell / 80;
  const int col = cell % 80;
  const uint8_t* fg = look.colour[attr & 0x0F].data();
  const uint8_t* bg = look.colour[(attr >> 4) & 0x07].data();
  const uint8_t* glyph = look.font + static_cast<size_t>(ch) * static_cast<size_t>(look.cell_h);
  const bool hidden = (attr & 0x80) != 0 && !look.blink_on;
  const bool graphics = ch >= 0xC0 && ch <= 0xDF;
  for (int line = 0; line < look.cell_h; ++line) {
    unsigned bits = hidden ? 0u : glyph[line];
    bits <<= 1;  // nine dots: bit 8 leftmost, bit 0 the ninth
    if (graphics) bits |= (bits >> 1) & 1;
    if (cell == look.cursor_cell && line >= look.cursor_start && line <= look.cursor_end) bits = 0x1FF;
    uint8_t* dst = picture + (static_cast<size_t>(row * look.cell_h + line) * kTextWidth +
                              static_cast<size_t>(col * kCellDots)) * 3;
    for (int dot = 8; dot >= 0; --dot, dst += 3) std::memcpy(dst, (bits >> dot & 1) ? fg : bg, 3);
  }
}

// The change marks of one cell: its column blocks on each of its lines.
void mark_cell(std::vector<uint64_t>& changed, const TextLook& look, int cell) {
  const int row = cell / 80;
  const int x = (cell % 80) * kCellDots;
  const int first = x / Vga::kChangeBlock;
  const int last = (x + kCellDots - 1) / Vga::kChangeBlock;
  uint64_t bits = 0;
  for (int k = first; k <= last; ++k) bits |= uint64_t{1} << k;
  for (int line = 0; line < look.cell_h; ++line) changed[static_cast<size_t>(row * look.cell_h + line)] |= bits;
}

}  // namespace

std::array<uint32_t, 256> Vga::colours_256() const {
  // Each entry's three bytes and a spare 0 (see convert_run).
  std::array<uint32_t, 256> rgb{};
  for (size_t i = 0; i < 256; ++i) {
    const size_t entry = (i & pel_mask_) * 3;
    const uint8_t bytes[4] = {to_8bit(dac_[entry]), to_8bit(dac_[entry + 1]), to_8bit(dac_[entry + 2]), 0};
    std::memcpy(&rgb[i], bytes, 4);
  }
  return rgb;
}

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

void Vga::scan_out(Image& out, uint64_t frame_index, ScanOutMemo& memo, std::vector<uint64_t>& changed) const {
  if (text_mode()) {
    update_text(out, frame_index, memo, changed);
  } else {
    update_256(out, mode_ == 0x13 ? chain4_.data() : et_memory_.data(), memo, changed);
  }
}

void Vga::scan_out_256(Image& out, const uint8_t* pixels, int width, int height) const {
  prepare(out, width, height);
  const std::array<uint32_t, 256> rgb = colours_256();
  convert_run(out.rgb.data(), pixels, static_cast<size_t>(width) * static_cast<size_t>(height), rgb);
}

void Vga::update_256(Image& out, const uint8_t* pixels, ScanOutMemo& memo, std::vector<uint64_t>& changed) const {
  const int width = mode_ == 0x13 ? 320 : 1024;
  const int height = mode_ == 0x13 ? 200 : 768;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  const std::array<uint32_t, 256> rgb = colours_256();
  if (!memo.valid || memo.mode != mode_ || memo.memory.size() != n || out.width != width || out.height != height ||
      out.rgb.size() != n * 3) {
    scan_out_256(out, pixels, width, height);
    memo.valid = true;
    memo.mode = mode_;
    memo.colours = rgb;
    memo.memory.assign(pixels, pixels + n);
    mark_all(changed, height);
    return;
  }
  const Recolouring recolouring(rgb, memo.colours);
  memo.colours = rgb;
  const auto w = static_cast<size_t>(width);
  uint8_t* picture = out.rgb.data();
  mark_blocks(
      pixels, memo.memory.data(), w, static_cast<size_t>(height), recolouring.any(), changed,
      [&](size_t y, size_t x, size_t len) { convert_run(picture + (y * w + x) * 3, pixels + y * w + x, len, rgb); },
      [&](size_t y, size_t x, size_t len) {
        return recolouring.recolour_run(picture + (y * w + x) * 3, pixels + y * w + x, len, rgb);
      });
}

bool Vga::scan_out_indexed(IndexedImage& out, ScanOutMemo& memo, std::vector<uint64_t>& changed) const {
  if (text_mode()) return false;
  const int width = mode_ == 0x13 ? 320 : 1024;
  const int height = mode_ == 0x13 ? 200 : 768;
  const uint8_t* pixels = mode_ == 0x13 ? chain4_.data() : et_memory_.data();
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  const std::array<uint32_t, 256> rgb = colours_256();
  out.aspect_w = 4;
  out.aspect_h = 3;
  out.colours = rgb;
  // The picture's own colour numbers are what the next call compares with:
  // the memo keeps no bytes of its own (so a memo of the RGB scan-out, which
  // does, makes this one whole, and the other way round).
  if (!memo.valid || memo.mode != mode_ || !memo.memory.empty() || out.width != width || out.height != height ||
      out.pixels.size() != n) {
    out.width = width;
    out.height = height;
    out.pixels.assign(pixels, pixels + n);
    memo = {};
    memo.valid = true;
    memo.mode = mode_;
    memo.colours = rgb;
    mark_all(changed, height);
    return true;
  }
  const Recolouring recolouring(rgb, memo.colours);
  memo.colours = rgb;
  const auto w = static_cast<size_t>(width);
  mark_blocks(
      pixels, out.pixels.data(), w, static_cast<size_t>(height), recolouring.any(), changed,
      [](size_t, size_t, size_t) {},
      [&](size_t y, size_t x, size_t len) { return recolouring.shows_change(pixels + y * w + x, len); });
  return true;
}

std::array<uint32_t, 16> Vga::colours_text() const {
  std::array<uint32_t, 16> rgb{};
  for (size_t i = 0; i < 16; ++i) {
    const size_t entry = (kTextAttributePalette[i] & pel_mask_) * 3u;
    rgb[i] = static_cast<uint32_t>(to_8bit(dac_[entry])) | static_cast<uint32_t>(to_8bit(dac_[entry + 1])) << 8 |
             static_cast<uint32_t>(to_8bit(dac_[entry + 2])) << 16;
  }
  return rgb;
}

// Text: 80 columns of 9-dot cells. The glyph's 8 dots are followed by a
// ninth that repeats the eighth for the line-graphics codes C0h-DFh and is
// background otherwise. Attribute bits 0-3 foreground, 4-6 background,
// bit 7 blink: a blinking character shows only its background in the
// second half of each blink period. The cursor (CRTC 0Ah/0Bh scan lines,
// 0Eh/0Fh location) is drawn over the whole 9-dot cell width in the cell's
// foreground colour, in the first half of each cursor blink period.
void Vga::scan_out_text(Image& out, uint64_t frame_index) const {
  ScanOutMemo memo;
  std::vector<uint64_t> changed;
  update_text(out, frame_index, memo, changed);
}

void Vga::update_text(Image& out, uint64_t frame_index, ScanOutMemo& memo, std::vector<uint64_t>& changed) const {
  TextLook look;
  const std::array<uint32_t, 16> colours = colours_text();
  for (size_t i = 0; i < 16; ++i) {
    for (size_t k = 0; k < 3; ++k) look.colour[i][k] = static_cast<uint8_t>(colours[i] >> (8 * k));
  }
  look.blink_on = frame_index % kBlinkFrames < kBlinkFrames / 2;
  look.rows = text_rows_;
  look.cell_h = kTextHeight / look.rows;  // 16 or 8
  look.font = look.rows == 50 ? &kFont8x8[0][0] : &kFont8x16[0][0];
  const bool cursor_on = frame_index % kCursorBlinkFrames < kCursorBlinkFrames / 2;
  const int cursor = cursor_location();
  look.cursor_start = crtc_[0x0A] & 0x1F;
  look.cursor_end = crtc_[0x0B] & 0x1F;
  const bool cursor_shown = cursor_on && (crtc_[0x0A] & 0x20) == 0 && look.cursor_start <= look.cursor_end &&
                            cursor < look.rows * 80;
  look.cursor_cell = cursor_shown ? cursor : -1;

  const int cells = look.rows * 80;
  const auto cell_bytes = static_cast<size_t>(cells) * 2;
  const uint8_t* memory = text_.data();
  const bool whole = !memo.valid || memo.mode != mode_ || memo.text_rows != look.rows ||
                     memo.memory.size() != cell_bytes || out.width != kTextWidth || out.height != kTextHeight ||
                     out.rgb.size() != static_cast<size_t>(kTextWidth) * kTextHeight * 3 ||
                     !std::equal(colours.begin(), colours.end(), memo.colours.begin());
  const bool cursor_moved = memo.cursor_cell != look.cursor_cell || memo.cursor_start != look.cursor_start ||
                            memo.cursor_end != look.cursor_end;
  const bool blink_turned = memo.blink_on != look.blink_on;
  if (whole) {
    prepare(out, kTextWidth, kTextHeight);
    mark_all(changed, kTextHeight);
  } else {
    changed.assign(static_cast<size_t>(kTextHeight), 0);
  }
  uint8_t* kept = nullptr;
  if (whole) {
    memo.memory.assign(memory, memory + cell_bytes);
  } else {
    kept = memo.memory.data();
  }
  for (int cell = 0; cell < cells; ++cell) {
    const uint8_t ch = memory[2 * cell];
    const uint8_t attr = memory[2 * cell + 1];
    if (!whole) {
      const bool redraw = kept[2 * cell] != ch || kept[2 * cell + 1] != attr ||
                          ((attr & 0x80) != 0 && blink_turned) ||
                          (cursor_moved && (cell == look.cursor_cell || cell == memo.cursor_cell));
      if (!redraw) continue;
      kept[2 * cell] = ch;
      kept[2 * cell + 1] = attr;
      mark_cell(changed, look, cell);
    }
    draw_cell(out.rgb.data(), look, cell, ch, attr);
  }
  memo.valid = true;
  memo.mode = mode_;
  memo.text_rows = look.rows;
  memo.blink_on = look.blink_on;
  memo.cursor_cell = look.cursor_cell;
  memo.cursor_start = look.cursor_start;
  memo.cursor_end = look.cursor_end;
  std::copy(colours.begin(), colours.end(), memo.colours.begin());
}

}  // namespace pc
