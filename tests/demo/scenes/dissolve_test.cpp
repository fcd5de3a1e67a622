// Tests of the picture dissolve scene (scene 1).
#include "scenes/dissolve.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/palettes.h"
#include "demo/scenes/scene_fixture.h"

namespace scene_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Steps by 11 from byte to byte and runs through all 256 values before it repeats, so a stray
// write or a shifted copy shows up as a mismatch.
uint8_t before_byte(uint32_t i) { return static_cast<uint8_t>(i * 11u + 3u); }

Bytes copy_of(const uint8_t* p, uint32_t n = kScreenBytes) { return Bytes(p, p + n); }

// The merge worked out here from the effect's description.
void model_merge(Bytes& dst, const Bytes& src, int32_t T) {
  // The parity of T picks both the rows and the columns, so one pass handles a quarter of the
  // screen: 100 rows of 160 points. T must be at least 50, or the table indices below go negative.
  const int p = T % 2;
  const int j = ((T - 50) >> 1) % 256;
  // The mod 32 matters once the table value reaches 30: a sum of 32 becomes shift 0, not a shift
  // that clears everything.
  const int n = (wave_chirp[(T - 50) >> 3] + 2) % 32;
  for (int y = p; y <= 199; y += 2) {
    const int w = wave_sin[(j + y) % 256];
    // The AND with y keeps h between 0 and y, so the upper rows are displaced by a few bytes at
    // most and the lower ones by up to 199. The source may run over into the next picture row.
    const int h = static_cast<int16_t>((w >> 2) & y);
    for (int x = p; x <= 319; x += 2) {
      const int from = 320 * y + h + x;
      // Only row 199 can get here: 63680 + 319 is the last byte, so at column 319 an h of 1 is
      // already outside. Row 198 ends at 63360 + 198 + 319 = 63877 at most.
      if (from >= 64000) continue;
      const int k = ((y + x) >> n) % 8;
      // The colour is compared as a signed byte: 200 counts as -56 and passes any k from 0 to 7,
      // while 100 stays above them all.
      const int b = static_cast<int8_t>(src[static_cast<uint32_t>(from)]);
      // The colour is ORed in, so the result depends on what dst held before; a colour of 0 passes
      // the test but changes nothing.
      if (b <= k) dst[static_cast<uint32_t>(320 * y + x)] |= static_cast<uint8_t>(b);
    }
  }
}

// Products and differences wrap to a byte at each cast. For t = 300, x = 3, y = 92: s = 259 mod
// 256 = 3, i1 = 300 >> 3 = 37, i2 = ((303 >> 1) + 300) >> 1 = 225, and the last operand is 97.
uint8_t model_pattern_pixel(int32_t t, int x, int y) {
  const int s = (x + y + 164) % 256;
  const int i1 = s >= 16 ? 0 : (t >> s) % 256;
  const int i2 = ((((x + t) >> 1) + t) >> 1) % 256;
  const uint8_t low = static_cast<uint8_t>(wave_chirp[i1] * y);
  return static_cast<uint8_t>(static_cast<uint8_t>(low - wave_sin[i2]) | static_cast<uint8_t>(x + y + 2));
}

// Fills whole even rows whatever the parity of t, unlike the merge, and leaves the odd rows of dst
// alone.
void model_pattern(Bytes& dst, int32_t t) {
  for (int y = 0; y <= 198; y += 2) {
    for (int x = 0; x <= 319; ++x) dst[static_cast<uint32_t>(320 * y + x)] = model_pattern_pixel(t, x, y);
  }
}

// Here the rows are always even and only the columns follow st. The row shift comes from the raw
// tick count, not from st, and non-zero bytes replace the pixel where the merge would OR them.
void model_masked_overlay(Bytes& dst, const uint8_t* src, int32_t st, int32_t ticks) {
  const int p = st % 2;
  for (int y = 0; y <= 198; y += 2) {
    // h is at most y, so the furthest read is 63360 + 198 + 319 = 63877 and no bounds check is
    // needed. With the ticks draw_at uses for st = 401, 140853 >> 3 = 17606, and in row 198 h
    // reaches the full 198.
    const int h = (ticks >> 3) & y;
    for (int x = p; x <= 319; x += 2) {
      const uint8_t b = src[320 * y + h + x];
      if (b != 0) dst[static_cast<uint32_t>(320 * y + x)] = b;
    }
  }
}

class DissolveTest : public SceneFixture {
 protected:
  DissolveTest() {
    scene = 1;
    set_video_mode(0x13);
    for (uint32_t i = 0; i < kScreenBytes; ++i) vga_buffer[i] = before_byte(i);
  }

  // Draws the pass of scene_time st; returns the tick count used.
  int32_t draw_at(int32_t st) {
    const int32_t start = 4000 * 32;
    // One step of scene_time is 32 ticks. The extra 21 is less than a step, so it must be dropped
    // by the division, yet it still counts in the overlay's ticks >> 3.
    const int32_t ticks = start + st * 32 + 21;
    EXPECT_EQ(60, draw(dissolve_frame, ticks, start));
    EXPECT_EQ(st, scene_time);
    return ticks;
  }

  bool screen_shows(const Bytes& want) const {
    for (uint32_t i = 0; i < kScreenBytes; ++i) {
      if (screen(i) != want[i]) return false;
    }
    return true;
  }

  // A failed ASSERT_EQ leaves only this helper: the first wrong pixel is reported once and the
  // calling test goes on.
  void expect_buffer(const Bytes& want) const {
    for (uint32_t i = 0; i < kScreenBytes; ++i)
      ASSERT_EQ(want[i], vga_buffer[i]) << "row " << i / 320 << " column " << i % 320;
  }
};

TEST_F(DissolveTest, NothingDrawnAtZeroAnd800AndTheSceneEndsAfter800) {
  struct Case {
    int32_t st;
    bool ends;
  };
  // 800 itself neither draws nor ends the scene; 801 is the first time that ends it. The buffer is
  // not refilled between cases because none of them may write to it.
  for (const Case c : {Case{0, false}, Case{800, false}, Case{801, true}, Case{5000, true}}) {
    SCOPED_TRACE(c.st);
    scene = 1;
    scene_switch_pending = 0;
    int outs = 0;
    machine().set_port_observer([&](uint16_t, uint8_t) { ++outs; });
    draw_at(c.st);
    // The observer holds a reference to outs, which dies with this pass of the loop, so it has to
    // be removed first.
    machine().set_port_observer(nullptr);
    EXPECT_EQ(0, outs);  // no palette, no mask
    EXPECT_EQ(c.ends ? 3 : 1, scene);
    EXPECT_EQ(c.ends ? 1 : 0, scene_switch_pending);
    Bytes before(kScreenBytes);
    for (uint32_t i = 0; i < kScreenBytes; ++i) before[i] = before_byte(i);
    expect_buffer(before);
    EXPECT_TRUE(screen_shows(Bytes(kScreenBytes, 0)));
  }
}

TEST_F(DissolveTest, TitleCopiedUpTo80ThenMerged) {
  struct Case {
    int32_t st;
    bool merges;
  };
  for (const Case c : {Case{1, false}, Case{80, false}, Case{81, true}, Case{150, true}, Case{299, true}}) {
    SCOPED_TRACE(c.st);
    for (uint32_t i = 0; i < kScreenBytes; ++i) vga_buffer[i] = before_byte(i);
    // The merge ORs into the old content, so the expected picture has to start from the buffer as
    // it is before the draw.
    Bytes want = copy_of(vga_buffer);
    if (c.merges) {
      model_merge(want, copy_of(title_image), c.st);
    } else {
      want = copy_of(title_image);
    }
    draw_at(c.st);
    expect_buffer(want);
    EXPECT_TRUE(screen_shows(want));
    EXPECT_TRUE(dac_shows(title_palette));
    EXPECT_TRUE(guards_intact());
  }
}

TEST_F(DissolveTest, MergeAt81HandlesOddRowsAndColumnsOnly) {
  // T = 81: P = 1, j = (31 >> 1) = 15, n = (wave_chirp[31 >> 3] + 2) mod 32.
  ASSERT_EQ(15, ((81 - 50) >> 1) % 256);
  ASSERT_EQ(3, (81 - 50) >> 3);
  ASSERT_EQ(0, wave_chirp[3]);  // so n = 2
  draw_at(81);
  int merged = 0;
  for (uint32_t i = 0; i < kScreenBytes; ++i) {
    const uint32_t y = i / 320, x = i % 320;
    if (y % 2 == 0 || x % 2 == 0) {
      ASSERT_EQ(before_byte(i), vga_buffer[i]) << y << "," << x;
    } else if (vga_buffer[i] != before_byte(i)) {
      // Counts changed bytes only; a merge of colour 0, or of bits already set, goes unnoticed
      // here.
      ++merged;
    }
  }
  EXPECT_GT(merged, 0);
  // Row 1, column 1: w = wave_sin[16], h = (w >> 2) AND 1, k = (2 >> 2) mod 8 = 0.
  const int h = (wave_sin[16] >> 2) & 1;
  // With k = 0 only colours that are 0 or negative as signed bytes merge. The source is column 1
  // or 2 of row 1, depending on h.
  const int8_t b = static_cast<int8_t>(title_image[320 + h + 1]);
  EXPECT_EQ(b <= 0 ? static_cast<uint8_t>(before_byte(321) | static_cast<uint8_t>(b)) : before_byte(321),
            vga_buffer[321]);
}

TEST_F(DissolveTest, Colour200AlwaysMergedColour100Never) {
  struct Case {
    uint8_t colour;
    int32_t st;
  };
  // The guard bytes past title_image hold 200: a read past the picture
  // would merge them.
  for (const Case c : {Case{200, 81}, Case{200, 150}, Case{200, 298}, Case{100, 81}, Case{100, 150}, Case{100, 298}}) {
    SCOPED_TRACE(testing::Message() << int{c.colour} << " at " << c.st);
    for (uint32_t i = 0; i < kScreenBytes; ++i) {
      title_image[i] = c.colour;
      vga_buffer[i] = before_byte(i);
    }
    Bytes want = copy_of(vga_buffer);
    if (c.colour == 200) {
      // Every point of the frame's parity whose source lies in the picture.
      const int p = c.st % 2;
      const int j = ((c.st - 50) >> 1) % 256;
      int handled = 0;
      for (int y = p; y <= 199; y += 2) {
        const int h = (wave_sin[(j + y) % 256] >> 2) & y;
        for (int x = p; x <= 319; x += 2) {
          if (320 * y + h + x >= 64000) continue;
          want[static_cast<uint32_t>(320 * y + x)] |= 200;
          ++handled;
        }
      }
      // A pass has 16000 points of its parity. Only row 199 can lose some to the bounds check, at
      // most 100 of them, so a lower count means the loop above is wrong.
      EXPECT_GT(handled, 15000);
    }
    draw_at(c.st);
    expect_buffer(want);
    EXPECT_TRUE(guards_intact());
  }
}

TEST_F(DissolveTest, PatternOnEvenRowsUnderTheF00Palette) {
  for (const int32_t st : {300, 399, 499}) {
    SCOPED_TRACE(st);
    for (uint32_t i = 0; i < kScreenBytes; ++i) vga_buffer[i] = before_byte(i);
    Bytes want = copy_of(vga_buffer);
    model_pattern(want, st);
    draw_at(st);
    expect_buffer(want);  // odd rows keep what was there
    EXPECT_TRUE(screen_shows(want));
    EXPECT_TRUE(dac_shows(f00_palette));
  }
  // t = 300, x = 0, y = 92: s = 256 mod 256 = 0, so i1 = 300 mod 256 = 44;
  // i2 = ((150 + 300) >> 1) mod 256 = 225.
  for (uint32_t i = 0; i < kScreenBytes; ++i) vga_buffer[i] = before_byte(i);
  draw_at(300);
  const uint8_t low = static_cast<uint8_t>(wave_chirp[44] * 92);
  EXPECT_EQ(static_cast<uint8_t>(static_cast<uint8_t>(low - wave_sin[225]) | 94), vga_buffer[320 * 92]);
  // Where s is 9 to 15, i1 is 0 because t is below 512: x = 101, y = 0
  // gives s = 265 mod 256 = 9.
  const uint8_t low0 = static_cast<uint8_t>(wave_chirp[0] * 0);
  // i2 = ((401 >> 1) + 300) >> 1 = 250. As y is 0 the product is 0 whatever the table holds, which
  // leaves the negated sine ORed with 103.
  const int i2 = ((((101 + 300) >> 1) + 300) >> 1) % 256;
  EXPECT_EQ(static_cast<uint8_t>(static_cast<uint8_t>(low0 - wave_sin[i2]) | 103), vga_buffer[101]);
}

TEST_F(DissolveTest, OverlayOnlyFrom401To479) {
  struct Case {
    int32_t st;
    bool overlay;
  };
  for (const Case c : {Case{400, false}, Case{401, true}, Case{440, true}, Case{479, true}, Case{480, false}}) {
    SCOPED_TRACE(c.st);
    for (uint32_t i = 0; i < kScreenBytes; ++i) vga_buffer[i] = before_byte(i);
    Bytes want = copy_of(vga_buffer);
    model_pattern(want, c.st);
    const Bytes pattern_only = want;
    // Has to match the tick count draw_at works out for the same st, since the overlay's row shift
    // is taken from it.
    const int32_t ticks = 4000 * 32 + c.st * 32 + 21;
    if (c.overlay) model_masked_overlay(want, f00_image, c.st, ticks);
    // Makes sure the overlay changes at least one pixel of the pattern; otherwise the case could
    // not tell the two apart.
    ASSERT_EQ(c.overlay, want != pattern_only);
    draw_at(c.st);
    expect_buffer(want);
    EXPECT_TRUE(screen_shows(want));
  }
}

TEST_F(DissolveTest, AnimationFramesAndPalettes) {
  struct Case {
    int32_t t;  // scene_time - 500
    uint32_t frame;
    bool loads_palette;  // else the last palette fades a step
  };
  put_anim_frame(0);
  put_anim_frame(99);
  // Each frame lasts two steps and the count wraps at 100: t = 199 gives 99, t = 200 gives 100 mod
  // 100 = 0, t = 299 gives 149 mod 100 = 49. The palette is still loaded at 200 and fades from 201
  // on.
  for (const Case c :
       {Case{0, 0, true}, Case{199, 99, true}, Case{200, 0, true}, Case{201, 0, false}, Case{299, 49, false}}) {
    SCOPED_TRACE(c.t);
    if (c.frame == 49) put_anim_frame(49);
    for (uint32_t n = 0; n < kPaletteBytes; ++n) anim_palette[n] = palette_byte(20, n);
    Bytes palette(kPaletteBytes);
    if (c.loads_palette) {
      for (uint32_t n = 0; n < kPaletteBytes; ++n) palette[n] = anim_palette_byte(c.frame, n);
    } else {
      // Must be worked out before the draw, which fades anim_palette in place.
      palette = faded(anim_palette);
    }
    Bytes image(kScreenBytes);
    for (uint32_t i = 0; i < kScreenBytes; ++i) image[i] = anim_byte(c.frame, i);

    draw_at(500 + c.t);
    expect_buffer(image);
    EXPECT_TRUE(screen_shows(image));
    for (uint32_t n = 0; n < kPaletteBytes; ++n) ASSERT_EQ(palette[n], anim_palette[n]) << n;
    EXPECT_TRUE(dac_shows(palette.data()));
    EXPECT_TRUE(guards_intact());
  }
}

TEST_F(DissolveTest, AnimationStagePutsTheFrameOnScreenWaitingForRetraceOnlyWhenLoading) {
  struct Case {
    int32_t st;
    bool waits;
  };
  // The frames the four cases need: st = 600 shows 50, 700 and 701 show 0, and 750 shows 125 mod
  // 100 = 25.
  for (const uint32_t f : {0u, 25u, 50u}) put_anim_frame(f);
  for (const Case c : {Case{600, true}, Case{700, true}, Case{701, false}, Case{750, false}}) {
    SCOPED_TRACE(c.st);
    scene_time = c.st;
    move_into_shown_lines();
    const uint64_t start = machine().clock().cycles();
    const uint64_t start_refreshes = refreshes();
    uint64_t first_out = 0;
    bool seen = false;
    machine().set_port_observer([&](uint16_t port, uint8_t) {
      // Port 0x3C8 takes the DAC write index, so the first write to it marks the moment the
      // palette upload begins.
      if (port == 0x3C8 && !seen) {
        first_out = machine().clock().cycles();
        seen = true;
      }
    });
    anim_stage(c.st - 500);
    machine().set_port_observer(nullptr);
    ASSERT_TRUE(seen);  // the palette upload
    if (c.waits) {
      EXPECT_GT(refreshes(), start_refreshes);
      EXPECT_GT(pc::VgaTiming::frame_index(first_out), pc::VgaTiming::frame_index(start));
    } else {
      // No retrace wait anywhere: the upload starts at once and the whole
      // stage ends within the frame it began in.
      EXPECT_EQ(start, first_out);
      EXPECT_EQ(start_refreshes, refreshes());
    }
    // The stage copied the frame to the screen itself.
    const uint32_t frame = static_cast<uint32_t>(((c.st - 500) >> 1) % 100);
    Bytes image(kScreenBytes);
    for (uint32_t i = 0; i < kScreenBytes; ++i) image[i] = anim_byte(frame, i);
    EXPECT_TRUE(screen_shows(image));
    // 700 and 701 show the same frame, so a picture left on the screen would let the second case
    // pass without a copy.
    set_video_mode(0x13);
  }
}

TEST_F(DissolveTest, TitleStageUsesCopyOrMergeByItsArgument) {
  // title_stage copies for t up to 80 and from 600 on, merges in between;
  // the merge takes its parameters from scene_time.
  struct Case {
    int32_t t;
    bool merges;
  };
  for (const Case c : {Case{80, false}, Case{81, true}, Case{599, true}, Case{600, false}}) {
    SCOPED_TRACE(c.t);
    // Kept apart from t so that the source of the merge's parameters shows: 151 gives j = 101 >> 1
    // = 50, whereas t = 599 would give 274 mod 256 = 18.
    scene_time = 151;
    for (uint32_t i = 0; i < kScreenBytes; ++i) vga_buffer[i] = before_byte(i);
    Bytes want = copy_of(vga_buffer);
    if (c.merges) {
      model_merge(want, copy_of(title_image), 151);
    } else {
      want = copy_of(title_image);
    }
    title_stage(c.t);
    expect_buffer(want);
    EXPECT_TRUE(dac_shows(title_palette));
  }
}

}  // namespace
}  // namespace scene_test
