// vga.cpp - VGA registers, DAC, display memory and the ET4000 bank window.
#include "pc/vga.h"

#include <algorithm>
#include <cstring>

#include "pc/default_palettes.h"

namespace pc {

namespace {

constexpr uint32_t kGraphicsWindow = 0xA0000;
constexpr uint32_t kGraphicsWindowSize = 0x10000;
constexpr uint32_t kTextWindow = 0xB8000;
constexpr uint32_t kTextWindowSize = 0x8000;
constexpr size_t kEtMemorySize = 1u << 20;

// Cursor scan lines the BIOS programs: 0Dh-0Eh in 16-line cells, 06h-07h
// after the 8x8 font load.
constexpr uint8_t kCursor16Start = 0x0D, kCursor16End = 0x0E;
constexpr uint8_t kCursor8Start = 0x06, kCursor8End = 0x07;

}  // namespace

Vga::Vga()
    : chain4_(kGraphicsWindowSize), et_memory_(kEtMemorySize), text_(kTextWindowSize) {
  // The buffers must have their size before this call, since set_mode() fills text_ in place.
  set_mode(0x03);
}

// An unsupported mode returns false before anything changes. A supported one resets the registers
// and the DAC but clears only the memory that mode uses; the other two buffers keep their
// contents.
bool Vga::set_mode(uint8_t mode) {
  if (mode != 0x03 && mode != 0x13 && mode != 0x38) return false;
  mode_ = mode;
  text_rows_ = 25;
  seq_ = {0x03, 0x00, 0x0F, 0x00, 0x02, 0x00, 0x00, 0x00};
  seq_index_ = 0;
  crtc_.fill(0);
  crtc_index_ = 0;
  gc_.fill(0);
  gc_index_ = 0;
  pel_mask_ = 0xFF;
  segment_select_ = 0;
  dac_write_entry_ = dac_write_component_ = 0;
  dac_read_entry_ = dac_read_component_ = 0;
  dac_state_ = 0;
  if (mode == 0x03) {
    misc_output_ = 0x67;
    crtc_[0x09] = 0x0F;  // maximum scan line: 16-line cells
    crtc_[0x0A] = kCursor16Start;
    crtc_[0x0B] = kCursor16End;
    for (size_t i = 0; i < text_.size(); i += 2) {
      text_[i] = 0x20;
      text_[i + 1] = 0x07;
    }
    dac_ = default_text_dac();
  } else {
    misc_output_ = 0x63;
    seq_[4] = 0x0E;  // chain-4
    crtc_[0x0A] = 0x20;  // no cursor in graphics modes
    if (mode == 0x13) {
      std::fill(chain4_.begin(), chain4_.end(), uint8_t{0});
    } else {
      std::fill(et_memory_.begin(), et_memory_.end(), uint8_t{0});
    }
    dac_ = default_256_dac();
  }
  // Runs once mode_ and segment_select_ hold their new values, so the write window does not go on
  // pointing into the old mode's memory.
  update_write_window();
  return true;
}

void Vga::load_font_8x8() {
  if (!text_mode()) return;
  text_rows_ = 50;
  crtc_[0x09] = 0x07;
  crtc_[0x0A] = kCursor8Start;
  crtc_[0x0B] = kCursor8End;
}

void Vga::set_cursor(int row, int col) {
  row = std::clamp(row, 0, text_rows_ - 1);
  col = std::clamp(col, 0, 79);
  // The CRTC takes a cell number, not a byte offset: row 24, column 79 gives 1999 = 7CFh, stored
  // as 07h and CFh.
  const int location = row * 80 + col;
  crtc_[0x0E] = static_cast<uint8_t>(location >> 8);
  crtc_[0x0F] = static_cast<uint8_t>(location);
}

bool Vga::handles_port(uint16_t port) const {
  return (port >= 0x3C0 && port <= 0x3CF) || port == 0x3D4 || port == 0x3D5 || port == 0x3DA ||
         port == 0x3BF || port == 0x3D8;
}

void Vga::write_other_port(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C2:
      misc_output_ = value;
      break;
    case 0x3C4:
      seq_index_ = value & 0x07;
      break;
    case 0x3C5:
      seq_[seq_index_] = seq_index_ == 2 ? static_cast<uint8_t>(value & 0x0F) : value;
      break;
    case 0x3C6:
      pel_mask_ = value;
      break;
    case 0x3C7:
      dac_read_entry_ = value;
      dac_read_component_ = 0;
      dac_state_ = 0x03;
      break;
    case 0x3C8:
      dac_write_entry_ = value;
      dac_write_component_ = 0;
      dac_state_ = 0x00;
      break;
    case 0x3C9:
      // Components wait in the latch until the third arrives, so a partial write leaves dac_ as it
      // was. Three writes at index 255 fill entry 255 and move the index to 0.
      dac_latch_[static_cast<size_t>(dac_write_component_)] = value & 0x3F;
      if (++dac_write_component_ == 3) {
        std::memcpy(&dac_[static_cast<size_t>(dac_write_entry_) * 3], dac_latch_.data(), 3);
        dac_write_component_ = 0;
        dac_write_entry_ = (dac_write_entry_ + 1) & 0xFF;
      }
      break;
    case 0x3CD:
      segment_select_ = value;
      update_write_window();
      break;
    case 0x3CE:
      gc_index_ = value & 0x0F;
      break;
    case 0x3CF:
      gc_[gc_index_] = value;
      break;
    case 0x3D4:
      crtc_index_ = value & 0x3F;
      break;
    case 0x3D5:
      crtc_[crtc_index_] = value;
      break;
    case 0x3BF:
      if (value == 0x03) {
        // The key takes two steps: 03h here, then A0h at 0x3D8, which reaches stage 2. Repeating
        // 03h keeps stage 2, any other value here drops to 0, and a wrong value at 0x3D8 cancels
        // stage 1 only.
        if (et_key_stage_ != 2) et_key_stage_ = 1;
      } else {
        et_key_stage_ = 0;
      }
      break;
    case 0x3D8:
      if (et_key_stage_ == 1) et_key_stage_ = value == 0xA0 ? 2 : 0;
      break;
    default:
      break;  // attribute controller, feature control: not emulated
  }
}

void Vga::write_port_block(uint16_t port, const uint8_t* bytes, size_t n) {
  if (port == 0x3C9) {
    write_dac_block(bytes, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) write_port(port, bytes[i]);
}

// What n writes of 0x3C9 do, with the entries between a first partial one
// and a last partial one stored whole: each takes its three components
// (6 bits each) and the latch ends holding the last entry's, as the byte by
// byte path leaves it.
void Vga::write_dac_block(const uint8_t* bytes, size_t n) {
  // If earlier writes left an entry part filled, its remaining bytes go through the port path
  // first, so that the block loop starts on a first component.
  size_t i = 0;
  while (i < n && dac_write_component_ != 0) write_port(0x3C9, bytes[i++]);
  const size_t entries = (n - i) / 3;
  if (entries > 0) {
    size_t entry = static_cast<size_t>(dac_write_entry_);
    // With the index at 254 and 12 bytes, entries is 4: the first pass fills 254 and 255, the
    // second 0 and 1, and the index ends at 2.
    for (size_t left = entries; left > 0;) {
      // Up to entry 255, where the write index wraps to 0.
      const size_t run = std::min(left, 256 - entry);
      uint8_t* to = &dac_[entry * 3];
      const uint8_t* from = bytes + i;
      for (size_t k = 0; k < run * 3; ++k) to[k] = from[k] & 0x3F;
      i += run * 3;
      left -= run;
      entry = (entry + run) & 0xFF;
    }
    dac_write_entry_ = static_cast<int>(entry);
    for (size_t c = 0; c < 3; ++c) dac_latch_[c] = bytes[i - 3 + c] & 0x3F;
  }
  while (i < n) write_port(0x3C9, bytes[i++]);
}

// Not const, because reading 0x3C9 steps the read position, which is separate from the write
// position.
uint8_t Vga::read_port(uint16_t port, uint64_t now_cycles) {
  switch (port) {
    case 0x3DA: {
      uint8_t status = 0;
      if (VgaTiming::in_retrace(now_cycles)) status |= 0x08;
      if (VgaTiming::in_vertical_blank(now_cycles)) status |= 0x01;
      return status;
    }
    case 0x3C0:
    case 0x3C1:
    case 0x3C2:
      return 0x00;
    case 0x3C4:
      return seq_index_;
    case 0x3C5:
      return seq_[seq_index_];
    case 0x3C6:
      return pel_mask_;
    case 0x3C7:
      return dac_state_;
    case 0x3C8:
      return static_cast<uint8_t>(dac_write_entry_);
    case 0x3C9: {
      const uint8_t v = dac_[static_cast<size_t>(dac_read_entry_) * 3 + static_cast<size_t>(dac_read_component_)];
      if (++dac_read_component_ == 3) {
        dac_read_component_ = 0;
        dac_read_entry_ = (dac_read_entry_ + 1) & 0xFF;
      }
      return v;
    }
    case 0x3CC:
      return misc_output_;
    case 0x3CD:
      return segment_select_;
    case 0x3CE:
      return gc_index_;
    case 0x3CF:
      return gc_[gc_index_];
    case 0x3D4:
      return crtc_index_;
    case 0x3D5:
      return crtc_[crtc_index_];
    default:
      return 0xFF;
  }
}

uint8_t Vga::read_mem(uint32_t linear) const {
  switch (mode_) {
    case 0x13: {
      // Unsigned subtraction wraps for addresses below the window, so 9FFFFh gives FFFFFFFFh and
      // the one comparison rejects both sides.
      const uint32_t off = linear - kGraphicsWindow;
      return off < kGraphicsWindowSize ? chain4_[off] : 0xFF;
    }
    case 0x38: {
      const uint32_t off = linear - kGraphicsWindow;
      // The bank supplies bits 16 and up: bank 3 with offset 1234h reads et_memory_[31234h].
      return off < kGraphicsWindowSize ? et_memory_[static_cast<size_t>(read_bank()) << 16 | off] : 0xFF;
    }
    default: {
      const uint32_t off = linear - kTextWindow;
      return off < kTextWindowSize ? text_[off] : 0xFF;
    }
  }
}

void Vga::write_mem_masked_block(uint32_t linear, const uint8_t* src, size_t n) {
  const uint32_t off = linear - write_base_;
  // Comparing n with the room left, rather than adding it to off, avoids overflow. A block that
  // reaches past the window's end goes to the byte loop at the bottom instead.
  if (off < write_size_ && n <= write_size_ - off) {
    // Some planes masked: byte a is written when map-mask bit (a & planes)
    // is set, a pattern that repeats every 4 (or 2) bytes. Eight bytes at a
    // time, the masked ones keep what they held.
    uint8_t* d = write_window_ + off;
    uint8_t select[8];
    // For example, off 1, plane bits 3 and map mask 05h select planes 1, 2, 3, 0 in turn, giving
    // 00 FF 00 FF and the same again. The pattern repeats within eight bytes, so one mask serves
    // every step of the loop.
    for (uint32_t k = 0; k < 8; ++k) select[k] = (seq_[2] >> ((off + k) & write_plane_bits_) & 1) ? 0xFF : 0x00;
    uint64_t keep_new;
    std::memcpy(&keep_new, select, 8);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t a, b;
      std::memcpy(&a, d + i, 8);
      std::memcpy(&b, src + i, 8);
      a = (a & ~keep_new) | (b & keep_new);
      std::memcpy(d + i, &a, 8);
    }
    for (; i < n; ++i) {
      // i is a multiple of 8 when this tail starts, so i & 7 still lines up with the pattern.
      if (select[i & 7]) d[i] = src[i];
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) write_mem(linear + static_cast<uint32_t>(i), src[i]);
}

void Vga::put_cell(int row, int col, uint8_t ch, uint8_t attr) {
  // The limit follows the font loaded: row 30 is dropped with 25 rows and accepted with 50.
  if (row < 0 || row >= text_rows_ || col < 0 || col >= 80) return;
  const size_t at = static_cast<size_t>(row * 80 + col) * 2;
  text_[at] = ch;
  text_[at + 1] = attr;
}

uint8_t Vga::cell_char(int row, int col) const {
  if (row < 0 || row >= text_rows_ || col < 0 || col >= 80) return 0x20;
  return text_[static_cast<size_t>(row * 80 + col) * 2];
}

// Outside the screen this gives 07h, the attribute set_mode() fills with, to pair with the space
// from cell_char().
uint8_t Vga::cell_attr(int row, int col) const {
  if (row < 0 || row >= text_rows_ || col < 0 || col >= 80) return 0x07;
  return text_[static_cast<size_t>(row * 80 + col) * 2 + 1];
}

}  // namespace pc
