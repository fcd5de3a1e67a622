// vga.h - the VGA card with the ET4000's 1024x768 mode.
//
// Ports:
//   0x3C4/0x3C5  sequencer index/data; index 2 is the map mask (bits 0-3:
//                planes 0-3 a write may change). Other indices are stored and
//                read back but have no effect.
//   0x3C6        DAC pixel mask (ANDed with each pixel's colour number).
//   0x3C7/0x3C8  DAC read/write index; 0x3C9 DAC data: three writes (red,
//                green, blue, 6 bits each, bits 6-7 ignored) fill one entry
//                (written when the blue arrives) and advance the write index
//                (255 wraps to 0); reads advance the read index the same way.
//                Reading 0x3C7 gives the DAC state (0 after a write index,
//                3 after a read index), 0x3C8 the write index.
//   0x3DA        input status 1: bit 3 vertical retrace, bit 0 display
//                disabled (vertical retrace or blanking; horizontal blanking
//                is not modelled). Follows the 70.086 Hz refresh.
//   0x3BF, 0x3D8 the ET4000 key: 0x03 to 0x3BF then 0xA0 to 0x3D8 unlocks
//                the extended registers; any other value to 0x3BF, or to
//                0x3D8 between the two steps, locks them again.
//   0x3CD        ET4000 segment select: bits 0-3 write bank, bits 4-7 read
//                bank (64 KB banks of the 1 MB display memory). Accepted with
//                or without the key, as on most ET4000 boards.
//   0x3D4/0x3D5  CRTC index/data: registers 0Ah/0Bh (cursor start and end
//                scan line, 0Ah bit 5 hides it) and 0Eh/0Fh (cursor
//                location) act; the others are stored only.
//   0x3C2/0x3CC  miscellaneous output (stored), 0x3CE/0x3CF graphics
//                controller (stored), 0x3C0/0x3C1 attribute controller
//                (ignored; reads give 0).
// Memory: A0000h-AFFFFh graphics window, B8000h-BFFFFh colour text window;
//   which one answers depends on the mode (the other reads as FFh and
//   ignores writes).
//   Mode 13h is chain-4: byte address a lies in plane a mod 4, and a write
//   changes it only when that plane's map-mask bit is set.
//   Mode 38h: the window shows bank (write bank) of 1 MB for writes and bank
//   (read bank) for reads; 1024 bytes a row, rows 0-767 shown. The map mask
//   applies as in mode 13h (plane = address mod 4).
//   Text modes: character/attribute pairs from B8000h, 80 columns; even
//   addresses (characters) are plane 0, odd ones (attributes) plane 1 for
//   the map mask.
// Timing: 25.175 MHz dot clock, 800 dots x 449 lines a frame (70.086 Hz),
//   in every mode. A frame starts with the vertical retrace (the picture
//   just drawn is complete at that moment); retrace lasts 2 lines, then 35
//   lines of blanking, 400 shown lines, 12 lines of blanking.
// Not emulated: the attribute controller registers (the attribute palette
//   is fixed to the text-mode defaults, blink is always enabled), the other
//   CRTC and graphics controller registers, planar modes other than chain-4,
//   split screens, panning, read modes, latches, the ET4000's other extended
//   registers, light pens, the attribute flip-flop reset on reading 0x3DA,
//   the modes sharing one physical memory (each mode has its own, cleared
//   by its mode set).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/clock.h"
#include "pc/image.h"
#include "pc/zeroed_bytes.h"

namespace pc {

// Refresh timing, in PIT input cycles since power-on. Exact integer
// arithmetic: no drift however long the machine runs.
struct VgaTiming {
  static constexpr uint64_t kDotClockHz = 25'175'000;
  static constexpr uint64_t kDotsPerLine = 800;
  static constexpr uint64_t kLinesPerFrame = 449;
  static constexpr uint64_t kRetraceLines = 2;
  // Lines of a frame (counted from the retrace start) with the picture.
  static constexpr uint64_t kFirstShownLine = 37;
  static constexpr uint64_t kShownLines = 400;

  // Index of the frame whose retrace started last at or before `cycles`.
  static uint64_t frame_index(uint64_t cycles);
  // PIT cycle at which frame `index` starts (its retrace begins); the first
  // PIT cycle at or after the exact moment.
  static uint64_t frame_start(uint64_t index);
  // The first PIT cycle at or after the exact end of frame `index`'s retrace.
  static uint64_t retrace_end(uint64_t index);
  static bool in_retrace(uint64_t cycles);
  // Retrace or one of the lines without picture (0x3DA bit 0).
  static bool in_vertical_blank(uint64_t cycles);
  // The first cycle after `cycles` at which in_retrace() changes.
  static uint64_t next_retrace_edge(uint64_t cycles);
  // The first cycle after `cycles` at which port 0x3DA reads differently
  // (bit 3 or bit 0 changes): for polling loops that wait on either bit.
  static uint64_t next_status_edge(uint64_t cycles);
};

// What one scan_out() into a picture left there, so that the next one into
// the same picture converts only what differs: the display memory it read,
// the colour of every colour number, and the frame-dependent text state.
// A default one (or one from another mode) makes the next scan-out whole.
struct ScanOutMemo {
  bool valid = false;
  uint8_t mode = 0;
  int text_rows = 0;
  bool blink_on = false;
  int cursor_cell = -1;  // the cell the cursor was drawn over (-1: none)
  int cursor_start = 0;
  int cursor_end = 0;
  std::array<uint32_t, 256> colours{};  // 8-bit red, green, blue and a spare 0
  std::vector<uint8_t> memory;          // the bytes converted: pixels, or cells
};

class Vga {
 public:
  Vga();

  // BIOS mode set (int 10h AH=0): 0x03 text 80x25, 0x13 320x200x256,
  // 0x38 ET4000 1024x768x256. Clears display memory (text: spaces with
  // attribute 07h), loads the mode's default DAC, map mask 0Fh, bank 0,
  // cursor to 0,0. Any other mode number is ignored and returns false.
  bool set_mode(uint8_t mode);
  // int 10h AX=1112h: the 8x8 font in a text mode, giving 50 rows (the
  // screen is not cleared). Ignored in graphics modes.
  void load_font_8x8();
  uint8_t mode() const { return mode_; }
  bool text_mode() const { return mode_ == 0x03; }
  int text_rows() const { return text_rows_; }
  void set_cursor(int row, int col);
  int cursor_row() const { return cursor_location() / 80; }
  int cursor_col() const { return cursor_location() % 80; }

  // Always inline: where the port is a constant (the bank writes of the
  // point scene) only its own case is left.
  [[gnu::always_inline]] void write_port(uint16_t port, uint8_t value) {
    // The ports a frame writes most (map mask, bank) inline; the rest below.
    switch (port) {
      case 0x3C4:
        seq_index_ = value & 0x07;
        break;
      case 0x3C5:
        seq_[seq_index_] = seq_index_ == 2 ? static_cast<uint8_t>(value & 0x0F) : value;
        break;
      case 0x3C9:
        dac_latch_[static_cast<size_t>(dac_write_component_)] = value & 0x3F;
        if (++dac_write_component_ == 3) {
          const size_t at = static_cast<size_t>(dac_write_entry_) * 3;
          dac_[at] = dac_latch_[0];
          dac_[at + 1] = dac_latch_[1];
          dac_[at + 2] = dac_latch_[2];
          dac_write_component_ = 0;
          dac_write_entry_ = (dac_write_entry_ + 1) & 0xFF;
        }
        break;
      case 0x3CD:
        // Only mode 38h's window follows the bank; its base, size and
        // planes stay as its mode set left them.
        segment_select_ = value;
        if (mode_ == 0x38) write_window_ = et_memory_.data() + (static_cast<size_t>(value & 0x0F) << 16);
        break;
      default:
        write_other_port(port, value);
        break;
    }
  }
  // write_port(port, bytes[i]) for each byte in turn; DAC data as whole
  // entries at a time.
  void write_port_block(uint16_t port, const uint8_t* bytes, size_t n);
  // write_port(port, low byte), write_port(port + 1, high byte) for each
  // word in turn; sequencer index and data pairs without the dispatch.
  void write_port_words(uint16_t port, const uint16_t* words, size_t n) {
    if (port == 0x3C4) {
      for (size_t i = 0; i < n; ++i) {
        seq_index_ = words[i] & 0x07;
        const uint8_t value = static_cast<uint8_t>(words[i] >> 8);
        seq_[seq_index_] = seq_index_ == 2 ? static_cast<uint8_t>(value & 0x0F) : value;
      }
      return;
    }
    for (size_t i = 0; i < n; ++i) {
      write_port(port, static_cast<uint8_t>(words[i]));
      write_port(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(words[i] >> 8));
    }
  }
  uint8_t read_port(uint16_t port, uint64_t now_cycles);
  bool handles_port(uint16_t port) const;

  // Linear addresses 0xA0000..0xBFFFF.
  void write_mem(uint32_t linear, uint8_t value) {
    const uint32_t off = linear - write_base_;
    if (off < write_size_ && (seq_[2] >> (off & write_plane_bits_) & 1)) write_window_[off] = value;
  }
  uint8_t read_mem(uint32_t linear) const;
  // The same as write_mem for each of the n bytes in turn, faster.
  void write_mem_block(uint32_t linear, const uint8_t* src, size_t n) {
    // Every byte inside the window, every plane the addresses choose
    // writable (map mask bits 0-3, or 0-1 in text modes): each write_mem
    // would store its byte.
    const uint32_t off = linear - write_base_;
    if (off < write_size_ && n <= write_size_ - off && (seq_[2] & write_all_planes_) == write_all_planes_) {
      std::memcpy(write_window_ + off, src, n);
    } else {
      write_mem_masked_block(linear, src, n);
    }
  }

  // Text cell access for the BIOS teletype (row, col in the current mode).
  void put_cell(int row, int col, uint8_t ch, uint8_t attr);
  uint8_t cell_char(int row, int col) const;
  uint8_t cell_attr(int row, int col) const;

  // The picture as the monitor shows it during frame `frame_index`:
  // 720x400 for text modes (9-dot cells, 16 or 8 scan lines), 320x200 for
  // mode 13h, 1024x768 for mode 38h; display aspect 4:3. Reuses the
  // image's buffer when the size is unchanged.
  void scan_out(Image& out, uint64_t frame_index) const;
  // The same picture as scan_out() gives, made by bringing `out` up to date
  // from what `memo` says the previous call left in it: only pixels whose
  // display byte or colour changed are converted again. `changed` gets one
  // mask a picture row: bit k set when a pixel in columns
  // [k * kChangeBlock, (k + 1) * kChangeBlock) differs from what `out` held
  // (every bit of every row when the scan-out was whole). `out` and `memo`
  // must only be used together.
  static constexpr int kChangeBlock = 16;  // 64 blocks cover the widest mode, 1024
  void scan_out(Image& out, uint64_t frame_index, ScanOutMemo& memo, std::vector<uint64_t>& changed) const;
  // In a 256-colour mode, the picture before its palette is applied,
  // brought up to date as the call above does (the same marks: where the
  // colour a pixel shows changed); false in a text mode, where `out` is
  // left alone.
  bool scan_out_indexed(IndexedImage& out, ScanOutMemo& memo, std::vector<uint64_t>& changed) const;

  uint8_t map_mask() const { return seq_[2]; }
  uint8_t write_bank() const { return segment_select_ & 0x0F; }
  uint8_t read_bank() const { return static_cast<uint8_t>(segment_select_ >> 4); }
  bool et4000_unlocked() const { return et_key_stage_ == 2; }
  const std::array<uint8_t, 768>& dac() const { return dac_; }

  // Blink rates, in frames: blinking characters show their foreground in
  // the first half of each kBlinkFrames; the cursor in the first half of
  // each kCursorBlinkFrames.
  static constexpr uint64_t kBlinkFrames = 32;
  static constexpr uint64_t kCursorBlinkFrames = 16;

 private:
  int cursor_location() const { return crtc_[0x0E] << 8 | crtc_[0x0F]; }
  void scan_out_text(Image& out, uint64_t frame_index) const;
  void scan_out_256(Image& out, const uint8_t* pixels, int width, int height) const;
  void update_256(Image& out, const uint8_t* pixels, ScanOutMemo& memo, std::vector<uint64_t>& changed) const;
  void update_text(Image& out, uint64_t frame_index, ScanOutMemo& memo, std::vector<uint64_t>& changed) const;
  // The colour of each colour number, after the pixel mask.
  std::array<uint32_t, 256> colours_256() const;
  std::array<uint32_t, 16> colours_text() const;
  void write_other_port(uint16_t port, uint8_t value);
  // write_mem_block where some byte is masked or outside the window.
  void write_mem_masked_block(uint32_t linear, const uint8_t* src, size_t n);
  void write_dac_block(const uint8_t* bytes, size_t n);
  // Points the write window at the mode's memory (and the ET4000 bank).
  void update_write_window() {
    if (mode_ == 0x13) {
      write_base_ = 0xA0000;
      write_size_ = 0x10000;
      write_plane_bits_ = 3;
      write_window_ = chain4_.data();
    } else if (mode_ == 0x38) {
      write_base_ = 0xA0000;
      write_size_ = 0x10000;
      write_plane_bits_ = 3;
      write_window_ = et_memory_.data() + (static_cast<size_t>(write_bank()) << 16);
    } else {
      write_base_ = 0xB8000;
      write_size_ = 0x8000;
      write_plane_bits_ = 1;
      write_window_ = text_.data();
    }
    write_all_planes_ = static_cast<uint8_t>((2u << write_plane_bits_) - 1);
  }

  uint8_t mode_ = 0x03;
  int text_rows_ = 25;
  uint8_t seq_index_ = 0;
  std::array<uint8_t, 8> seq_{};
  uint8_t crtc_index_ = 0;
  std::array<uint8_t, 64> crtc_{};
  uint8_t gc_index_ = 0;
  std::array<uint8_t, 16> gc_{};
  uint8_t misc_output_ = 0x67;
  uint8_t pel_mask_ = 0xFF;
  std::array<uint8_t, 768> dac_{};
  int dac_write_entry_ = 0;
  int dac_write_component_ = 0;
  std::array<uint8_t, 3> dac_latch_{};
  int dac_read_entry_ = 0;
  int dac_read_component_ = 0;
  uint8_t dac_state_ = 0;
  uint8_t segment_select_ = 0;
  int et_key_stage_ = 0;            // 0 locked, 1 first half written, 2 unlocked
  ZeroedBytes chain4_;     // mode 13h: 64 KB; byte a is in plane a & 3
  ZeroedBytes et_memory_;  // mode 38h: 1 MB
  ZeroedBytes text_;       // 32 KB at B8000h
  // Where a byte write lands: the window's first linear address and size,
  // the memory behind it, and the address bits that choose the plane.
  uint32_t write_base_ = 0xB8000;
  uint32_t write_size_ = 0x8000;
  uint32_t write_plane_bits_ = 1;
  uint8_t write_all_planes_ = 0x03;  // the map mask bits of every plane the window has
  uint8_t* write_window_ = nullptr;
};

}  // namespace pc
