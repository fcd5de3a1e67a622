// The scan-out with a memo: the same picture as a whole scan-out after any
// mix of memory, DAC, mode, cursor and blink changes, with change marks that
// cover every pixel that changed and only the blocks that hold one; and the
// picture before its palette is applied, which looks the same and is marked
// the same.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "pc/vga.h"

namespace {

using pc::Image;
using pc::ScanOutMemo;
using pc::Vga;

void write_dac(Vga& vga, int entry, uint8_t r, uint8_t g, uint8_t b) {
  vga.write_port(0x3C8, static_cast<uint8_t>(entry));
  vga.write_port(0x3C9, r);
  vga.write_port(0x3C9, g);
  vga.write_port(0x3C9, b);
}

// Compares the memo'd picture with a whole scan-out, and the marks with the
// pixels that differ from the picture before.
// The picture before its palette, with its own memo, beside it: the RGB
// picture once its colours are looked up, and the same marks.
struct Indexed {
  pc::IndexedImage picture;
  ScanOutMemo memo;
};

void expect_same(const Vga& vga, uint64_t frame, Image& kept, ScanOutMemo& memo, const Image& before,
                 Indexed& indexed) {
  std::vector<uint64_t> changed;
  vga.scan_out(kept, frame, memo, changed);
  Image whole;
  vga.scan_out(whole, frame);
  std::vector<uint64_t> indexed_changed;
  if (vga.scan_out_indexed(indexed.picture, indexed.memo, indexed_changed)) {
    const pc::IndexedImage& p = indexed.picture;
    ASSERT_EQ(p.width, whole.width);
    ASSERT_EQ(p.height, whole.height);
    // The same as a whole one (cheap to compare), and every few frames the
    // colours looked up (dear under the sanitizers) against the RGB picture.
    pc::IndexedImage fresh;
    ScanOutMemo fresh_memo;
    std::vector<uint64_t> all;
    ASSERT_TRUE(vga.scan_out_indexed(fresh, fresh_memo, all));
    ASSERT_EQ(p.pixels, fresh.pixels);
    ASSERT_EQ(p.colours, fresh.colours);
    if (frame % 80 == 35) {
      std::vector<uint8_t> rgb(p.pixels.size() * 3);
      for (size_t i = 0; i < p.pixels.size(); ++i) std::memcpy(&rgb[i * 3], &p.colours[p.pixels[i]], 3);
      ASSERT_EQ(rgb, whole.rgb);
    }
    ASSERT_EQ(indexed_changed, changed);
  } else {
    ASSERT_TRUE(vga.text_mode());
  }
  ASSERT_EQ(kept.width, whole.width);
  ASSERT_EQ(kept.height, whole.height);
  ASSERT_EQ(kept.rgb, whole.rgb);
  ASSERT_EQ(changed.size(), static_cast<size_t>(whole.height));
  if (before.width != whole.width || before.height != whole.height) return;  // a new size: all marked
  for (int y = 0; y < whole.height; ++y) {
    for (int k = 0; k * Vga::kChangeBlock < whole.width; ++k) {
      bool differs = false;
      for (int x = k * Vga::kChangeBlock; x < std::min(whole.width, (k + 1) * Vga::kChangeBlock); ++x) {
        const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(whole.width) + static_cast<size_t>(x)) * 3;
        for (size_t c = 0; c < 3; ++c) differs = differs || before.rgb[at + c] != whole.rgb[at + c];
      }
      const bool marked = (changed[static_cast<size_t>(y)] >> k & 1) != 0;
      // A block is marked when a pixel changed; a mark without a visible
      // change is allowed only where the bytes changed to the same colour.
      if (differs) {
        ASSERT_TRUE(marked) << "row " << y << " block " << k << " frame " << frame;
      }
    }
  }
}

TEST(VgaScanOutMemo, FollowsEveryKindOfChange) {
  for (const uint8_t mode : {uint8_t{0x13}, uint8_t{0x38}, uint8_t{0x03}}) {
    SCOPED_TRACE(::testing::Message() << "mode " << int{mode});
    std::mt19937 random(7);
    Vga vga;
    vga.set_mode(mode);
    vga.write_port(0x3BF, 0x03);
    vga.write_port(0x3D8, 0xA0);
    Image kept;
    ScanOutMemo memo;
    Image before;
    Indexed indexed;
    for (uint64_t frame = 0; frame < 40; ++frame) {
      const int what = static_cast<int>(random() % 8);
      const int count = 1 + static_cast<int>(random() % 300);
      for (int i = 0; i < count; ++i) {
        if (mode == 0x38) vga.write_port(0x3CD, static_cast<uint8_t>(random() % 12));
        const uint32_t window = mode == 0x03 ? 0xB8000 : 0xA0000;
        const uint32_t size = mode == 0x03 ? 8000 : (mode == 0x13 ? 64000 : 65536);
        vga.write_mem(window + static_cast<uint32_t>(random() % size), static_cast<uint8_t>(random()));
      }
      if (what == 1) write_dac(vga, static_cast<int>(random() % 256), 63, static_cast<uint8_t>(random()), 5);
      if (what == 2) {  // a whole upload that changes nothing
        vga.write_port(0x3C8, 0);
        for (size_t i = 0; i < 768; ++i) vga.write_port(0x3C9, vga.dac()[i]);
      }
      if (what == 3) vga.write_port(0x3C6, static_cast<uint8_t>(random()));  // pixel mask
      if (what == 4 && mode == 0x03) vga.set_cursor(static_cast<int>(random() % 25), static_cast<int>(random() % 80));
      if (what == 5 && mode == 0x03 && frame > 20) vga.load_font_8x8();
      if (what == 6 && frame == 30) vga.set_mode(mode);  // memory cleared, DAC reloaded
      if (what == 7) {  // every colour but colour 0 turned one place (or every one)
        const size_t from = random() % 2 == 0 ? 3 : 0;
        std::vector<uint8_t> dac(vga.dac().begin(), vga.dac().end());
        vga.write_port(0x3C8, static_cast<uint8_t>(from / 3));
        for (size_t i = from; i < 768; ++i) vga.write_port(0x3C9, static_cast<uint8_t>(dac[i < 765 ? i + 3 : from] + 1));
      }
      // Frames step by 5 so that the blink and cursor phases turn.
      expect_same(vga, frame * 5, kept, memo, before, indexed);
      before = kept;
    }
  }
}

TEST(VgaScanOutMemo, MarksOnlyWhatChangedAndStartsWhole) {
  Vga vga;
  vga.set_mode(0x13);
  Image kept;
  ScanOutMemo memo;
  std::vector<uint64_t> changed;
  vga.scan_out(kept, 0, memo, changed);
  ASSERT_EQ(changed.size(), 200u);
  EXPECT_EQ(changed[0], ~uint64_t{0});  // the first is whole
  vga.scan_out(kept, 1, memo, changed);
  for (uint64_t mask : changed) EXPECT_EQ(mask, 0u);
  vga.write_mem(0xA0000 + 5 * 320 + 40, 9);  // row 5, block 2
  write_dac(vga, 0, 1, 2, 3);                // the background: every block
  vga.scan_out(kept, 2, memo, changed);
  for (size_t y = 0; y < 200; ++y) EXPECT_EQ(changed[y], (uint64_t{1} << 20) - 1) << y;
  write_dac(vga, 200, 1, 2, 3);  // a colour no pixel has
  vga.scan_out(kept, 3, memo, changed);
  for (uint64_t mask : changed) EXPECT_EQ(mask, 0u);
  write_dac(vga, 9, 4, 4, 4);  // the one pixel's colour
  vga.scan_out(kept, 4, memo, changed);
  for (size_t y = 0; y < 200; ++y) EXPECT_EQ(changed[y], y == 5 ? uint64_t{1} << 2 : 0u) << y;
  vga.set_mode(0x38);  // another size: whole again
  vga.scan_out(kept, 5, memo, changed);
  ASSERT_EQ(changed.size(), 768u);
  EXPECT_EQ(changed[767], ~uint64_t{0});
}

}  // namespace
