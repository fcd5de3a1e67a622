/*
 * Drives the emulated VGA from outside, through port and memory writes and mode sets, and checks
 * what comes back in registers, window reads and scanned-out pixels. Expected colours are read
 * from the device's current DAC, so a scan-out is compared before the DAC is altered again. The
 * timing checks need no picture: they hold the frame arithmetic against a separate 128-bit formula
 * and against its own edges. Port, mode and scan-out tests build fresh devices, since lock, banks,
 * masks and cursor carry over from one write to the next. The last test reads the font tables
 * directly.
 */
#include "pc/vga.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pc/font.h"

namespace {

using pc::Image;
using pc::Vga;
using pc::VgaTiming;

using u128 = unsigned __int128;

// The exact start of frame i in PIT cycles, rounded up (independent formula).
uint64_t exact_frame_start(uint64_t i) {
  // A frame is 800 dots by 449 lines at 25.175 MHz, so its start is i * 359200 dots turned into
  // PIT cycles. Widening i first makes the whole product 128 bits wide; in 64 bits it would
  // overflow for the large frame numbers used below. Adding the divisor less one turns the
  // truncating division into a rounding up, so a start is the first whole cycle at or after the
  // exact instant.
  const u128 num = u128{i} * 800 * 449 * pc::kPitHz;
  return static_cast<uint64_t>((num + 25'175'000 - 1) / 25'175'000);
}

std::array<uint8_t, 3> pixel(const Image& img, int x, int y) {
  // Rows are packed without padding, three bytes a pixel: in a 320-wide picture pixel (2, 1)
  // starts at byte (320 + 2) * 3 = 966. Nothing is bounds-checked, so callers assert the picture's
  // size or keep to coordinates within it.
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 3;
  return {img.rgb[at], img.rgb[at + 1], img.rgb[at + 2]};
}

std::array<uint8_t, 3> dac_rgb(const Vga& vga, int entry) {
  auto c = [&](int k) {
    const uint8_t v = vga.dac()[static_cast<size_t>(entry * 3 + k)];
    // The top two of the six bits are repeated at the bottom, so that the range reaches both ends:
    // 63 gives 252 + 3 = 255, where a plain shift would stop at 252. The value is the DAC's at the
    // time of the call, not at the time of the scan-out.
    return static_cast<uint8_t>(v << 2 | v >> 4);
  };
  return {c(0), c(1), c(2)};
}

// ---- DAC ----

TEST(VgaDac, WritesFillEntriesAndWrapAt255) {
  struct Case {
    uint8_t start;
    std::vector<uint8_t> bytes;
    int entry;                       // entry to check
    std::array<uint8_t, 3> rgb;      // expected there
    uint8_t next_index;              // write index afterwards (port 0x3C8)
  };
  const std::vector<Case> cases = {
      {0, {1, 2, 3}, 0, {1, 2, 3}, 1},
      {7, {0x3F, 0x40, 0xFF}, 7, {0x3F, 0x00, 0x3F}, 8},  // bits 6-7 dropped
      {255, {10, 11, 12, 13, 14, 15}, 255, {10, 11, 12}, 1},
      {255, {10, 11, 12, 13, 14, 15}, 0, {13, 14, 15}, 1},  // wrapped to entry 0
      {5, {9, 9}, 5, {0, 0, 0}, 5},  // two components: entry not yet written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << int{c.start} << " entry " << c.entry);
    Vga vga;
    vga.set_mode(0x13);
    // Clear the entries under test first.
    for (int e : {c.entry, int{c.start}}) {
      // The mode set has loaded default colours, so without this the case that sends only two
      // components could not expect zeros. Clearing leaves the write index one past the cleared
      // entry, which is why the start index is written again below.
      vga.write_port(0x3C8, static_cast<uint8_t>(e));
      for (int k = 0; k < 3; ++k) vga.write_port(0x3C9, 0);
    }
    vga.write_port(0x3C8, c.start);
    for (uint8_t b : c.bytes) vga.write_port(0x3C9, b);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(vga.dac()[static_cast<size_t>(c.entry * 3 + k)], c.rgb[static_cast<size_t>(k)]);
    // The index moves on only with the third component. Six bytes from 255 fill entries 255 and 0
    // and leave 1, while two bytes from 5 leave it at 5.
    EXPECT_EQ(vga.read_port(0x3C8, 0), c.next_index);
  }
}

TEST(VgaDac, SetPaletteSequenceLoadsAll256Entries) {
  Vga vga;
  vga.set_mode(0x13);
  std::vector<uint8_t> palette(768);
  // Neighbouring bytes differ by 7, so a component stored one place off shows up. Many values
  // exceed 63, hence the masks with 0x3F in the comparisons.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7 + 3);
  vga.write_port(0x3C8, 0);
  for (uint8_t b : palette) vga.write_port(0x3C9, b);
  for (size_t i = 0; i < palette.size(); ++i) ASSERT_EQ(vga.dac()[i], palette[i] & 0x3F) << i;
  // Read back through 0x3C7/0x3C9, across the wrap from 255 to 0.
  vga.write_port(0x3C7, 255);
  EXPECT_EQ(vga.read_port(0x3C7, 0), 3);
  const std::vector<size_t> expect_at = {765, 766, 767, 0, 1, 2};
  for (size_t at : expect_at) EXPECT_EQ(vga.read_port(0x3C9, 0), palette[at] & 0x3F) << at;
}

TEST(VgaDac, SixBitComponentsScanOutAsEightBit) {
  struct Case {
    uint8_t six;
    uint8_t eight;
  };
  const std::vector<Case> cases = {{0, 0}, {1, 4}, {16, 65}, {32, 130}, {42, 170}, {63, 255}};
  for (const Case& c : cases) {
    Vga vga;
    vga.set_mode(0x13);
    vga.write_port(0x3C8, 9);
    for (int k = 0; k < 3; ++k) vga.write_port(0x3C9, c.six);
    // The first pixel is given colour 9, whose three components were just set alike, so one pixel
    // shows the widening of all three.
    vga.write_mem(0xA0000, 9);
    Image img;
    vga.scan_out(img, 0);
    EXPECT_EQ(pixel(img, 0, 0), (std::array<uint8_t, 3>{c.eight, c.eight, c.eight})) << int{c.six};
  }
}

// ---- sequencer map mask, chain-4 ----

TEST(VgaMemory, MapMaskSelectsChain4Planes) {
  const std::vector<uint8_t> masks = {0x0F, 0x01, 0x02, 0x04, 0x08, 0x05, 0x00};
  for (uint8_t mask : masks) {
    SCOPED_TRACE(::testing::Message() << "mask " << int{mask});
    Vga vga;
    vga.set_mode(0x13);
    // Index 2 at 0x3C4 selects the map mask, and the value then goes to 0x3C5. The index has to
    // come first, as the data port writes whichever register is selected.
    vga.write_port(0x3C4, 2);
    vga.write_port(0x3C5, mask);
    EXPECT_EQ(vga.map_mask(), mask);
    for (uint32_t a = 0; a < 16; ++a) vga.write_mem(0xA0000 + a, 0xAB);
    vga.write_mem(0xAF9FF, 0xAB);  // the last shown byte (63999): plane 3
    for (uint32_t a = 0; a < 16; ++a) {
      // In chain-4 the two low address bits choose the plane, and a clear mask bit drops the
      // write. Mask 0x05 therefore lets through addresses 0, 2, 4, 6 and so on, and leaves the odd
      // ones at the zero of the mode set.
      const bool writable = (mask >> (a & 3)) & 1;
      EXPECT_EQ(vga.read_mem(0xA0000 + a), writable ? 0xAB : 0x00) << a;
    }
    EXPECT_EQ(vga.read_mem(0xAF9FF), (mask & 8) ? 0xAB : 0x00);
  }
}

TEST(VgaMemory, BlockWritesEqualByteWrites) {
  for (uint8_t mode : {uint8_t{0x03}, uint8_t{0x13}, uint8_t{0x38}}) {
    for (uint8_t mask : {uint8_t{0x0F}, uint8_t{0x06}}) {
      SCOPED_TRACE(::testing::Message() << "mode " << int{mode} << " mask " << int{mask});
      Vga a, b;
      a.set_mode(mode);
      b.set_mode(mode);
      for (Vga* v : {&a, &b}) {
        v->write_port(0x3C4, 2);
        v->write_port(0x3C5, mask);
        v->write_port(0x3CD, 0x03);
      }
      // Longer than the 64K graphics window and the 32K text window, so the block write has to
      // treat the bytes beyond the end just as single writes do.
      std::vector<uint8_t> data(70000);
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
      const uint32_t base = mode == 0x03 ? 0xB8000 : 0xA0000;
      a.write_mem_block(base + 10, data.data(), data.size());  // runs past the window end
      for (size_t i = 0; i < data.size(); ++i) b.write_mem(base + 10 + static_cast<uint32_t>(i), data[i]);
      for (uint32_t off = 0; off < 0x10000; ++off) ASSERT_EQ(a.read_mem(base + off), b.read_mem(base + off)) << off;
    }
  }
}

TEST(VgaMemory, OnlyTheModesWindowAnswers) {
  struct Case {
    uint8_t mode;
    uint32_t linear;
    bool answers;
  };
  const std::vector<Case> cases = {
      {0x03, 0xB8000, true}, {0x03, 0xBFFFF, true}, {0x03, 0xA0000, false},
      {0x13, 0xA0000, true}, {0x13, 0xAFFFF, true}, {0x13, 0xB8000, false},
      {0x38, 0xA0000, true}, {0x38, 0xB8000, false},
  };
  for (const Case& c : cases) {
    Vga vga;
    vga.set_mode(c.mode);
    vga.write_mem(c.linear, 0x5A);
    // 0x5A differs from the blanks a mode set leaves, so reading it back means that the write was
    // taken. What an unanswered read returns is left open; it only must not be 0x5A.
    EXPECT_EQ(vga.read_mem(c.linear) == 0x5A, c.answers) << std::hex << c.linear;
  }
}

// ---- mode sets ----

TEST(VgaMode, ModeSetClearsMemoryAndResetsState) {
  struct Case {
    uint8_t mode;
    uint32_t probe;
    uint8_t cleared;  // byte at probe after the mode set
  };
  // Text memory is cleared to pairs, a space (0x20) at even addresses and the attribute 0x07 at
  // odd ones, up to the end of the 32K window. The graphics modes are cleared to zero.
  const std::vector<Case> cases = {{0x03, 0xB8000, 0x20}, {0x03, 0xB8001, 0x07}, {0x03, 0xBFFFF, 0x07},
                                   {0x13, 0xA0000, 0x00}, {0x13, 0xAFFFF, 0x00}, {0x38, 0xA0000, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "mode " << int{c.mode} << " probe " << c.probe);
    Vga vga;
    ASSERT_TRUE(vga.set_mode(c.mode));
    // The probe is dirtied before the mask and banks are changed. With mask 0x01 a write to
    // 0xAFFFF, which lies in plane 3, would be dropped, and the clearing would then prove nothing.
    vga.write_mem(c.probe, 0x99);
    vga.write_port(0x3C4, 2);
    vga.write_port(0x3C5, 0x01);
    vga.write_port(0x3CD, 0x35);
    vga.set_cursor(3, 4);
    ASSERT_TRUE(vga.set_mode(c.mode));
    EXPECT_EQ(vga.read_mem(c.probe), c.cleared);
    EXPECT_EQ(vga.map_mask(), 0x0F);
    EXPECT_EQ(vga.write_bank(), 0);
    EXPECT_EQ(vga.read_bank(), 0);
    EXPECT_EQ(vga.cursor_row(), 0);
    EXPECT_EQ(vga.cursor_col(), 0);
    EXPECT_EQ(vga.text_rows(), 25);
  }
}

TEST(VgaMode, Mode38ClearsEveryBank) {
  Vga vga;
  vga.set_mode(0x38);
  for (uint8_t bank = 0; bank < 16; ++bank) {
    // The low nibble of 0x3CD is the write bank and the high nibble the read bank, which is why
    // the loop after the mode set shifts by 4. Marking the last byte of each of the 16 banks shows
    // that the clearing covers the whole megabyte and not just the bank in the window.
    vga.write_port(0x3CD, bank);
    vga.write_mem(0xAFFFF, 0x77);
  }
  vga.set_mode(0x38);
  for (uint8_t bank = 0; bank < 16; ++bank) {
    vga.write_port(0x3CD, static_cast<uint8_t>(bank << 4));
    EXPECT_EQ(vga.read_mem(0xAFFFF), 0) << int{bank};
  }
}

TEST(VgaMode, ModeSetLoadsTheDefaultDac) {
  struct Case {
    uint8_t mode;
    int entry;
    std::array<uint8_t, 3> rgb;
  };
  // Text mode and mode 0x13 load different tables. Entry 6 is dark yellow (42, 42, 0) in text
  // mode, where brown sits at entry 20 and is reached through the attribute palette; in mode 0x13
  // entry 6 is brown itself.
  const std::vector<Case> cases = {
      {0x03, 0, {0, 0, 0}},      {0x03, 1, {0, 0, 42}},    {0x03, 20, {42, 21, 0}},
      {0x03, 7, {42, 42, 42}},   {0x03, 56, {21, 21, 21}}, {0x03, 63, {63, 63, 63}},
      {0x03, 6, {42, 42, 0}},    {0x13, 6, {42, 21, 0}},   {0x13, 15, {63, 63, 63}},
      {0x13, 16, {0, 0, 0}},     {0x13, 31, {63, 63, 63}}, {0x13, 32, {0, 0, 63}},
      {0x13, 40, {63, 0, 0}},    {0x13, 44, {63, 63, 0}},  {0x13, 48, {0, 63, 0}},
      {0x13, 52, {0, 63, 63}},   {0x13, 55, {0, 16, 63}},  {0x13, 56, {31, 31, 63}},
      {0x13, 104, {0, 0, 28}},   {0x13, 176, {0, 0, 16}},  {0x13, 247, {11, 12, 16}},
      {0x13, 248, {0, 0, 0}},    {0x38, 40, {63, 0, 0}},
  };
  for (const Case& c : cases) {
    Vga vga;
    vga.set_mode(c.mode);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(vga.dac()[static_cast<size_t>(c.entry * 3 + k)], c.rgb[static_cast<size_t>(k)])
          << "mode " << int{c.mode} << " entry " << c.entry << " component " << k;
  }
}

TEST(VgaMode, UnknownModesAreIgnored) {
  Vga vga;
  vga.set_mode(0x13);
  vga.write_mem(0xA0000, 0x42);
  // 0x93 is 0x13 with bit 7 set. It is refused like the others, not taken as mode 0x13, and a
  // refused call leaves both the mode and the memory as they were.
  for (uint8_t mode : {uint8_t{0x00}, uint8_t{0x12}, uint8_t{0x37}, uint8_t{0x93}}) {
    EXPECT_FALSE(vga.set_mode(mode));
    EXPECT_EQ(vga.mode(), 0x13);
    EXPECT_EQ(vga.read_mem(0xA0000), 0x42);
  }
}

// ---- ET4000 ----

TEST(VgaEt4000, KeySequenceUnlocks) {
  struct Case {
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    bool unlocked;
  };
  // The key is 0x03 at 0x3BF and then 0xA0 as the next write to 0x3D8. In the fifth case the 0x29
  // in between uses up that chance, so the 0xA0 after it no longer unlocks.
  const std::vector<Case> cases = {
      {{{0x3BF, 0x03}, {0x3D8, 0xA0}}, true},
      {{{0x3D8, 0xA0}}, false},
      {{{0x3BF, 0x03}}, false},
      {{{0x3D8, 0xA0}, {0x3BF, 0x03}}, false},
      {{{0x3BF, 0x03}, {0x3D8, 0x29}, {0x3D8, 0xA0}}, false},
      {{{0x3BF, 0x03}, {0x3D8, 0xA0}, {0x3D8, 0x29}}, true},   // a later 3D8 write keeps the key
      {{{0x3BF, 0x03}, {0x3D8, 0xA0}, {0x3BF, 0x01}}, false},  // relocked
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Vga vga;
    vga.set_mode(0x38);
    for (auto [port, value] : cases[i].writes) vga.write_port(port, value);
    EXPECT_EQ(vga.et4000_unlocked(), cases[i].unlocked) << "case " << i;
  }
}

TEST(VgaEt4000, BanksMapTheWindowOntoOneMegabyte) {
  struct Case {
    int x, y;  // a pixel of the 1024-wide picture, as hires_put_pixel addresses it
  };
  const std::vector<Case> cases = {{0, 0}, {1023, 63}, {5, 64}, {100, 700}, {1023, 767}, {7, 800}, {1023, 1023}};
  Vga vga;
  vga.set_mode(0x38);
  vga.write_port(0x3BF, 0x03);
  vga.write_port(0x3D8, 0xA0);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A bank is 64 rows of 1024 bytes, exactly 64K, so the row splits into bank y >> 6 and row y %
    // 64 within the window. Pixel (100, 700) falls in bank 10, row 60, at offset 60 * 1024 + 100 =
    // 61540.
    const uint8_t bank = static_cast<uint8_t>(c.y >> 6);
    vga.write_port(0x3CD, bank);  // write bank, read bank 0
    EXPECT_EQ(vga.write_bank(), bank);
    vga.write_mem(0xA0000 + static_cast<uint32_t>(c.x + (c.y % 64) * 1024), static_cast<uint8_t>(40 + i));
  }
  Image img;
  vga.scan_out(img, 0);
  ASSERT_EQ(img.width, 1024);
  ASSERT_EQ(img.height, 768);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const uint32_t off = static_cast<uint32_t>(c.x + (c.y % 64) * 1024);
    vga.write_port(0x3CD, static_cast<uint8_t>((c.y >> 6) << 4));  // read bank
    EXPECT_EQ(vga.read_mem(0xA0000 + off), 40 + i) << "read back " << i;
    // Flipping the lowest bank bit gives the neighbouring bank. No two cases share an offset in
    // such a pair of banks, so the byte there must still be zero; keep this true when adding a
    // case.
    vga.write_port(0x3CD, static_cast<uint8_t>(((c.y >> 6) ^ 1) << 4));  // another bank
    EXPECT_EQ(vga.read_mem(0xA0000 + off), 0) << "other bank " << i;
    // Rows 768 to 1023 exist in memory but not in the picture, so those cases are checked by
    // reading back alone.
    if (c.y < 768) {
      EXPECT_EQ(pixel(img, c.x, c.y), dac_rgb(vga, static_cast<int>(40 + i))) << "shown " << i;
    }
  }
}

TEST(VgaEt4000, SegmentSelectWorksWithoutTheKey) {
  Vga vga;
  vga.set_mode(0x38);
  ASSERT_FALSE(vga.et4000_unlocked());
  // 0x02 sends writes to bank 2 and 0x20 then turns reads to it, all with the key never written.
  vga.write_port(0x3CD, 0x02);
  vga.write_mem(0xA0010, 0x66);
  vga.write_port(0x3CD, 0x20);
  EXPECT_EQ(vga.read_mem(0xA0010), 0x66);
  EXPECT_EQ(vga.read_port(0x3CD, 0), 0x20);
}

// ---- refresh timing ----

TEST(VgaTiming, FramesFollowTheExactRefresh) {
  uint64_t previous = 0;
  for (uint64_t i = 0; i <= 2000; ++i) {
    const uint64_t start = VgaTiming::frame_start(i);
    ASSERT_EQ(start, exact_frame_start(i)) << i;
    // Frame 0 has no cycle before it: start - 1 would wrap round to the largest 64-bit number.
    if (i > 0) {
      ASSERT_GT(start, previous) << i;
      ASSERT_EQ(VgaTiming::frame_index(start - 1), i - 1) << i;
      ASSERT_FALSE(VgaTiming::in_retrace(start - 1)) << i;
    }
    ASSERT_EQ(VgaTiming::frame_index(start), i) << i;
    ASSERT_TRUE(VgaTiming::in_retrace(start)) << i;
    // The retrace opens the frame and its end is exclusive: end - 1 is still inside and end is
    // already outside. Each frame thus has two edges, this one and the start of the next frame.
    const uint64_t end = VgaTiming::retrace_end(i);
    ASSERT_GT(end, start);
    ASSERT_TRUE(VgaTiming::in_retrace(end - 1)) << i;
    ASSERT_FALSE(VgaTiming::in_retrace(end)) << i;
    ASSERT_EQ(VgaTiming::next_retrace_edge(start), end) << i;
    ASSERT_EQ(VgaTiming::next_retrace_edge(end), VgaTiming::frame_start(i + 1)) << i;
    previous = start;
  }
  // 1000 frames at 70.086 Hz: 1000 / 70.0863... s of PIT cycles, within one.
  const double exact = 1000.0 * 800.0 * 449.0 * static_cast<double>(pc::kPitHz) / 25'175'000.0;
  EXPECT_NEAR(static_cast<double>(VgaTiming::frame_start(1000)), exact, 1.0);
  EXPECT_NEAR(static_cast<double>(pc::kPitHz) * 1000.0 / static_cast<double>(VgaTiming::frame_start(1000)), 70.086,
              0.0005);
}

TEST(VgaTiming, NoDriftAfterHours) {
  // Frames around 10 hours, 10 days and near the end of 64-bit time.
  const std::vector<uint64_t> frames = {70086ull * 36000, 70086ull * 864000, (UINT64_MAX / 17025) - 2};
  // Even the first frame number makes the product of dots and PIT rate about 1.1e21, past 64 bits.
  // A frame lasts a little under 17025 cycles, so the last number, UINT64_MAX / 17025 less 2,
  // still has a start that fits in 64 bits.
  for (uint64_t i : frames) {
    SCOPED_TRACE(i);
    const uint64_t start = VgaTiming::frame_start(i);
    EXPECT_EQ(start, exact_frame_start(i));
    EXPECT_EQ(VgaTiming::frame_index(start), i);
    EXPECT_EQ(VgaTiming::frame_index(start - 1), i - 1);
    EXPECT_TRUE(VgaTiming::in_retrace(start));
    EXPECT_FALSE(VgaTiming::in_retrace(start - 1));
    EXPECT_EQ(VgaTiming::next_retrace_edge(start - 1), start);
  }
}

TEST(VgaTiming, NextRetraceEdgeIsTheNextChange) {
  uint64_t c = 0;
  for (int step = 0; step < 5000; ++step) {
    const uint64_t edge = VgaTiming::next_retrace_edge(c);
    ASSERT_GT(edge, c);
    ASSERT_EQ(VgaTiming::in_retrace(edge - 1), VgaTiming::in_retrace(c)) << c;
    ASSERT_NE(VgaTiming::in_retrace(edge), VgaTiming::in_retrace(c)) << c;
    // Every third step lands exactly on an edge, and the others move on by 1 to 9000 cycles. That
    // is less than a frame, so no frame is jumped over whole.
    c = (step % 3 == 0) ? edge : c + 1 + (c * 7919) % 9000;  // edges and points in between
  }
}

TEST(VgaTiming, NextStatusEdgeIsTheNextChangeOfPort3DA) {
  Vga vga;
  uint64_t c = VgaTiming::frame_start(5) - 3;
  int edges = 0;
  while (c < VgaTiming::frame_start(9)) {
    const uint64_t edge = VgaTiming::next_status_edge(c);
    ASSERT_GT(edge, c);
    const uint8_t now = vga.read_port(0x3DA, c);
    ASSERT_EQ(vga.read_port(0x3DA, edge - 1), now) << c;
    ASSERT_NE(vga.read_port(0x3DA, edge), now) << c;
    // From halfway the answer must be the same edge. This catches an edge that depends on where
    // the question was asked.
    if (edge - c > 1) {
      const uint64_t mid = c + (edge - c) / 2;
      ASSERT_EQ(VgaTiming::next_status_edge(mid), edge);
    }
    c = edge;
    ++edges;
  }
  // The walk starts three cycles before frame 5, so its first edge is that frame's start. Frames 5
  // to 8 then give four each, the last being the start of frame 9, which ends the loop: 17 in all.
  EXPECT_EQ(edges, 1 + 4 * 4);  // frame 5 starts; then per frame: retrace end, picture start and end, next frame
}

TEST(VgaTiming, InputStatusBits) {
  // Cycles counted from the start of frame 10; one line is 800 dots, about
  // 37.9 PIT cycles.
  const uint64_t f = VgaTiming::frame_start(10);
  // Converts a line number to a cycle and truncates, so 37.5 lines become 1421 cycles. Most cases
  // sit half a line, about 19 cycles, from a line's border, so the lost fraction cannot move them
  // into another state.
  auto at_line = [&](double line) {
    return f + static_cast<uint64_t>(line * 800.0 * static_cast<double>(pc::kPitHz) / 25'175'000.0);
  };
  struct Case {
    double line;
    uint8_t status;
  };
  const std::vector<Case> cases = {
      {0.0, 0x09}, {1.5, 0x09}, {2.5, 0x01}, {20.0, 0x01}, {37.5, 0x00}, {200.0, 0x00}, {436.5, 0x00}, {437.5, 0x01},
      {448.5, 0x01},
  };
  Vga vga;
  for (const Case& c : cases) EXPECT_EQ(vga.read_port(0x3DA, at_line(c.line)), c.status) << "line " << c.line;
}

// ---- text scan-out ----

struct TextFixture {
  // Tests that set no mode rely on a new device starting in text mode 0x03 with 25 rows.
  Vga vga;
  Image img;
  std::array<uint8_t, 3> colour(int text_colour) const {
    // Stands for the attribute palette: the 16 text colours do not use DAC entries 0 to 15 in
    // order. Colour 6 goes to entry 20, the brown, and colours 8 to 15 go to entries 56 to 63.
    static constexpr int kDac[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    return dac_rgb(vga, kDac[text_colour]);
  }
  // The 9x(cell height) dots of cell (row, col): true where foreground.
  std::vector<std::vector<bool>> cell(int row, int col, uint8_t attr) const {
    const int h = 400 / vga.text_rows();
    std::vector<std::vector<bool>> dots(static_cast<size_t>(h), std::vector<bool>(9));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 9; ++x) {
        const auto p = pixel(img, col * 9 + x, row * h + y);
        // Bits 4 to 6 of the attribute are the background; bit 7 is left out because it makes the
        // character blink. A dot of neither colour fails here. The two colours must differ, or
        // every dot would count as foreground.
        EXPECT_TRUE(p == colour(attr & 15) || p == colour((attr >> 4) & 7)) << x << "," << y;
        dots[static_cast<size_t>(y)][static_cast<size_t>(x)] = p == colour(attr & 15);
      }
    return dots;
  }
};

TEST(VgaText, GlyphsAndTheNinthColumn) {
  struct Case {
    int rows;
    uint8_t ch;
    int row, col;
    bool ninth_repeats;
  };
  // Codes 0xC0 to 0xDF repeat their eighth dot in the ninth column, so that lines and blocks join
  // up between cells. 0xDF and 0xE0 test the upper border of that range, and 0xB1 shows that
  // shading outside it gets a background gap.
  const std::vector<Case> cases = {
      {25, 'A', 0, 0, false},  {25, 0xC4, 0, 1, true},  {25, 0xDB, 24, 79, true}, {25, 0xB1, 3, 5, false},
      {25, 0xDF, 10, 40, true}, {25, 0xE0, 10, 41, false}, {50, 'A', 0, 0, false}, {50, 0xC4, 49, 79, true},
      {50, 0xB1, 30, 2, false}, {50, 0xDD, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rows " << c.rows << " char " << int{c.ch});
    TextFixture t;
    t.vga.set_mode(0x03);
    // The font comes before the cursor, because row 49 exists only once the small font has made 50
    // rows.
    if (c.rows == 50) t.vga.load_font_8x8();
    t.vga.set_cursor(c.rows - 1, 0);  // keep the cursor out of the way
    const uint8_t attr = 0x1E;        // yellow on blue
    t.vga.put_cell(c.row, c.col, c.ch, attr);
    t.vga.scan_out(t.img, 8);  // cursor off in frame 8
    ASSERT_EQ(t.img.width, 720);
    ASSERT_EQ(t.img.height, 400);
    EXPECT_EQ(t.img.aspect_w, 4);
    EXPECT_EQ(t.img.aspect_h, 3);
    const auto dots = t.cell(c.row, c.col, attr);
    const int h = 400 / c.rows;
    for (int y = 0; y < h; ++y) {
      const uint8_t bits = c.rows == 50 ? pc::kFont8x8[c.ch][y] : pc::kFont8x16[c.ch][y];
      for (int x = 0; x < 8; ++x) EXPECT_EQ(dots[static_cast<size_t>(y)][static_cast<size_t>(x)], ((bits >> (7 - x)) & 1) != 0) << x << "," << y;
      EXPECT_EQ(dots[static_cast<size_t>(y)][8], c.ninth_repeats && (bits & 1)) << "ninth, line " << y;
    }
  }
}

TEST(VgaText, ColoursGoThroughTheAttributePalette) {
  TextFixture t;
  t.vga.set_cursor(24, 79);
  // 0xDB is a solid block, so whichever dot is sampled shows the foreground. Attributes 0 to 15
  // keep the background black and the blink bit clear.
  for (int colour = 0; colour < 16; ++colour) t.vga.put_cell(0, colour, 0xDB, static_cast<uint8_t>(colour));
  t.vga.scan_out(t.img, 8);
  const std::vector<std::array<uint8_t, 3>> expect = {
      {0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170}, {170, 0, 0},     {170, 0, 170},
      {170, 85, 0},    {170, 170, 170}, {85, 85, 85},  {85, 85, 255}, {85, 255, 85},   {85, 255, 255},
      {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
  for (int colour = 0; colour < 16; ++colour) EXPECT_EQ(pixel(t.img, colour * 9 + 2, 5), expect[static_cast<size_t>(colour)]) << colour;
}

TEST(VgaText, BlinkingCharactersAndCursor) {
  struct Case {
    uint64_t frame;
    bool char_on;
    bool cursor_on;
  };
  // The cursor changes every 8 frames and blinking characters every 16, both starting lit. Frame
  // 24 is in the dark half of both, and 1000000 is a multiple of 32, so it looks like frame 0.
  const std::vector<Case> cases = {{0, true, true},    {7, true, true},    {8, true, false},  {15, true, false},
                                   {16, false, true},  {24, false, false}, {31, false, false}, {32, true, true},
                                   {1000000, true, true}};
  for (int rows : {25, 50}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "rows " << rows << " frame " << c.frame);
      TextFixture t;
      if (rows == 50) t.vga.load_font_8x8();
      const int h = 400 / rows;
      t.vga.put_cell(1, 1, 0xDB, 0x9C);  // blinking light red on blue
      t.vga.put_cell(2, 3, 0x20, 0x2E);  // cursor cell: yellow on green
      t.vga.set_cursor(2, 3);
      t.vga.scan_out(t.img, c.frame);
      // In its dark phase a blinking character shows its background, here blue, in place of its
      // foreground.
      EXPECT_EQ(pixel(t.img, 9 + 4, h + 1), c.char_on ? t.colour(12) : t.colour(1));
      // Cursor on scan lines 13-14 (16-line cells) or 6-7 (8-line cells), all 9 dots.
      const int first = rows == 25 ? 13 : 6;
      const int last = rows == 25 ? 14 : 7;
      for (int line = 0; line < h; ++line) {
        const bool lit = c.cursor_on && line >= first && line <= last;
        // First, middle and last dot of the cell, which starts at 3 * 9 = 27. The character is a
        // space, so light can come only from the cursor, and dot 8 shows that the cursor fills the
        // ninth column too.
        for (int x : {0, 4, 8})
          EXPECT_EQ(pixel(t.img, 27 + x, 2 * h + line), lit ? t.colour(14) : t.colour(2)) << "line " << line;
      }
    }
  }
}

TEST(VgaText, CellAccessAndCursor) {
  Vga vga;
  vga.put_cell(24, 79, 'z', 0x4F);
  EXPECT_EQ(vga.cell_char(24, 79), 'z');
  EXPECT_EQ(vga.cell_attr(24, 79), 0x4F);
  EXPECT_EQ(vga.read_mem(0xB8000 + (24 * 80 + 79) * 2), 'z');
  vga.put_cell(25, 0, 'q', 0x11);  // outside the 25 rows: ignored
  // Byte 4000 is the first one past the 25 rows. It still lies inside the text window, so a
  // missing row check would show up here as a 'q'.
  EXPECT_EQ(vga.read_mem(0xB8000 + 25 * 160), 0x20);
  vga.load_font_8x8();
  EXPECT_EQ(vga.text_rows(), 50);
  EXPECT_EQ(vga.mode(), 0x03);
  EXPECT_EQ(vga.cell_char(24, 79), 'z');  // the font load keeps the screen
  vga.put_cell(49, 0, 'q', 0x11);
  EXPECT_EQ(vga.read_mem(0xB8000 + 49 * 160), 'q');
  vga.set_cursor(49, 79);
  EXPECT_EQ(vga.cursor_row(), 49);
  EXPECT_EQ(vga.cursor_col(), 79);
  vga.write_port(0x3D4, 0x0E);
  // Register 0x0E is the high byte of the cursor's position counted in cells, not bytes: 49 * 80 +
  // 79 = 3999 = 0x0F9F, so 0x0F is read.
  EXPECT_EQ(vga.read_port(0x3D5, 0), (49 * 80 + 79) >> 8);
}

TEST(VgaScanOut, Mode13ShowsTheWindowBytesInOrder) {
  Vga vga;
  vga.set_mode(0x13);
  // The offsets lie on both sides of a row's end and at the corners: 319 is the last pixel of row
  // 0, 320 the first of row 1, and 63999 is pixel (319, 199).
  const std::vector<int> offsets = {0, 1, 319, 320, 32000, 63999};
  for (size_t i = 0; i < offsets.size(); ++i) vga.write_mem(0xA0000 + static_cast<uint32_t>(offsets[i]), static_cast<uint8_t>(32 + i * 4));
  Image img;
  vga.scan_out(img, 0);
  ASSERT_EQ(img.width, 320);
  ASSERT_EQ(img.height, 200);
  const uint8_t* buffer = img.rgb.data();
  for (size_t i = 0; i < offsets.size(); ++i)
    EXPECT_EQ(pixel(img, offsets[i] % 320, offsets[i] / 320), dac_rgb(vga, static_cast<int>(32 + i * 4))) << offsets[i];
  EXPECT_EQ(pixel(img, 2, 0), dac_rgb(vga, 0));
  vga.scan_out(img, 1);
  EXPECT_EQ(img.rgb.data(), buffer);  // the buffer is reused
}

// ---- fonts ----

TEST(VgaFont, BlanksAndBlockElementsAreExact) {
  for (int code : {0x00, 0x20, 0xFF}) {
    for (int y = 0; y < 16; ++y) EXPECT_EQ(pc::kFont8x16[code][y], 0) << code;
    for (int y = 0; y < 8; ++y) EXPECT_EQ(pc::kFont8x8[code][y], 0) << code;
  }
  for (int h : {8, 16}) {
    SCOPED_TRACE(h);
    auto glyph = [h](int code, int y) { return h == 8 ? pc::kFont8x8[code][y] : pc::kFont8x16[code][y]; };
    int light = 0, medium = 0, dark = 0;
    for (int y = 0; y < h; ++y) {
      EXPECT_EQ(glyph(0xDB, y), 0xFF);
      EXPECT_EQ(glyph(0xDC, y), y >= h / 2 ? 0xFF : 0x00);
      EXPECT_EQ(glyph(0xDF, y), y < h / 2 ? 0xFF : 0x00);
      EXPECT_EQ(glyph(0xDD, y), 0xF0);
      EXPECT_EQ(glyph(0xDE, y), 0x0F);
      // The dark shade is the light one inverted row by row, so the counts below must add up to
      // the 8 * h dots of a cell: 2 * h and 6 * h, with the medium shade at half.
      EXPECT_EQ(glyph(0xB2, y), static_cast<uint8_t>(~glyph(0xB0, y)));
      light += __builtin_popcount(glyph(0xB0, y));
      medium += __builtin_popcount(glyph(0xB1, y));
      dark += __builtin_popcount(glyph(0xB2, y));
    }
    EXPECT_EQ(light, 2 * h);
    EXPECT_EQ(medium, 4 * h);
    EXPECT_EQ(dark, 6 * h);
    // Every other code below 0xFF except the space has some dots.
    for (int code = 1; code < 255; ++code) {
      if (code == 0x20) continue;
      int dots = 0;
      // Adds the row bytes rather than counting dots. The sum is zero only for an empty glyph,
      // which is what the check needs.
      for (int y = 0; y < h; ++y) dots += glyph(code, y);
      EXPECT_GT(dots, 0) << code;
    }
  }
}

}  // namespace
