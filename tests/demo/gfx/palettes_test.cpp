// Palette rotation and fading (with their uploads) and the two gradient
// fills of cityfa_palette.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "driver/startup.h"
#include "gfx/palettes.h"
#include "support/test_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Outs = std::vector<std::pair<uint16_t, uint8_t>>;

// Channels are ints, so a failed comparison prints plain numbers and not characters.
struct Rgb {
  int r, g, b;
};

// Entry n occupies bytes 3n to 3n + 2, so n must be 0 to 255 for a 768-byte palette; entry 255
// ends at byte 767.
Rgb entry(const Bytes& p, int n) { return {p[3 * n], p[3 * n + 1], p[3 * n + 2]}; }

// Records every OUT of the program, and points cityfa_palette at a buffer
// of the test's own for its length.
class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tm.machine.set_port_observer([this](uint16_t port, uint8_t value) { outs.emplace_back(port, value); });
    saved_cityfa = cityfa_palette;
    saved_phase = gradient_phase;
    // The 0xEE filling makes bytes that a fill leaves alone recognisable afterwards.
    cityfa.assign(768, 0xEE);
    cityfa_palette = cityfa.data();
  }
  void TearDown() override {
    // Both are globals that outlive the fixture; without this the palette pointer would lead into
    // a buffer freed with it.
    cityfa_palette = saved_cityfa;
    gradient_phase = saved_phase;
  }

  // 0 to 0x3C8, then the 768 bytes of `p` to 0x3C9, and nothing else.
  static Outs upload_of(const Bytes& p) {
    Outs o{{0x3C8, 0}};
    for (uint8_t v : p) o.emplace_back(0x3C9, v);
    return o;
  }

  test::TestMachine tm;
  Outs outs;
  Bytes cityfa;
  uint8_t* saved_cityfa = nullptr;
  int16_t saved_phase = 0;
};

// Entries 1 to 255 form a ring in which each takes the colour of the next and 255 takes that of 1;
// entry 0 stays. Red starts equal to the entry number, so after one step entry 1 holds 2 and entry
// 255 holds 1.
TEST_F(PaletteTest, RotateMovesEntriesDownAndUploads) {
  Bytes p(768);
  p[0] = 7, p[1] = 8, p[2] = 9;
  for (int n = 1; n < 256; ++n) {
    p[3 * n] = static_cast<uint8_t>(n);
    p[3 * n + 1] = static_cast<uint8_t>(255 - n);
    p[3 * n + 2] = static_cast<uint8_t>(n ^ 0x5A);
  }
  const Bytes original = p;
  palette_rotate(p.data());

  Bytes want = original;
  for (int n = 1; n < 256; ++n) {
    const int from = n == 255 ? 1 : n + 1;
    for (int c = 0; c < 3; ++c) want[3 * n + c] = original[3 * from + c];
  }
  EXPECT_EQ(p, want);
  EXPECT_EQ(entry(p, 1).r, 2);
  EXPECT_EQ(entry(p, 254).r, 255);
  EXPECT_EQ(entry(p, 255).r, 1);
  EXPECT_EQ(outs, upload_of(want));

  // One rotation is already done, so these 254 complete the ring of 255.
  for (int i = 1; i < 255; ++i) palette_rotate(p.data());
  EXPECT_EQ(p, original) << "255 rotations bring every entry back";
}

// The results fit a byte decrement followed by a clamp of negative values to 0. 128 is -128 as a
// signed byte and wraps to 127, which stays; 129 becomes 128, which is negative, and so ends at 0.
TEST_F(PaletteTest, FadeFollowsTheSignedByteRuleOnEntries1To254) {
  const std::pair<uint8_t, uint8_t> rule[] = {{0, 0},     {1, 0},     {2, 1},   {127, 126},
                                              {128, 127}, {129, 0},   {255, 0}};
  for (const auto& [before, after] : rule) {
    SCOPED_TRACE(int{before});
    // The observer keeps appending, so the list is emptied to hold just this step's upload.
    outs.clear();
    Bytes p(768, before);
    palette_fade_step(p.data());
    Bytes want(768, after);
    for (int c = 0; c < 3; ++c) want[c] = before, want[765 + c] = before;  // entries 0 and 255 stay
    EXPECT_EQ(p, want);
    EXPECT_EQ(outs, upload_of(want));
  }
}

TEST_F(PaletteTest, FixedGradientRampsWithoutUpload) {
  struct Row {
    int n;
    Rgb rgb;
  };
  // Rows sit at both ends of the four 64-entry ramps: red rises, red gives way to green, blue
  // rises with red at 255, then green and blue fall together.
  const Row table[] = {{0, {0, 0, 0}},      {1, {1, 0, 0}},       {63, {63, 0, 0}},    {64, {63, 0, 0}},
                       {65, {62, 1, 0}},    {127, {0, 63, 0}},    {128, {255, 63, 0}}, {191, {255, 63, 63}},
                       {192, {255, 63, 63}}, {193, {255, 62, 62}}, {255, {255, 0, 0}}};
  gradient_palette();
  for (const Row& row : table) {
    SCOPED_TRACE(row.n);
    const Rgb got = entry(cityfa, row.n);
    EXPECT_EQ(got.r, row.rgb.r);
    EXPECT_EQ(got.g, row.rgb.g);
    EXPECT_EQ(got.b, row.rgb.b);
  }
  EXPECT_TRUE(outs.empty());

  // Red of 255 is negative as a signed byte, so a single fade step takes it to 0 and not to 254,
  // while green goes from 63 to 62.
  palette_fade_step(cityfa_palette);
  const Rgb faded = entry(cityfa, 128);
  EXPECT_EQ(faded.r, 0);
  EXPECT_EQ(faded.g, 62);
  EXPECT_EQ(faded.b, 0);
}

TEST_F(PaletteTest, AnimatedGradientFollowsThePhase) {
  struct Row {
    int16_t phase;
    int n;
    Rgb rgb;
  };
  // Each value is the fixed gradient's entry n - 1 plus an offset, kept to 8 bits. Up to entry 64
  // the offsets are phase >> 2, phase >> 1 and phase; red takes twice the phase from 129 and phase
  // >> 1 from 193. For phase 5, entry 129 has red 255 + 10 = 265, stored as 9.
  const Row table[] = {
      {5, 1, {1, 2, 5}},        {5, 64, {64, 2, 5}},      {5, 65, {68, 0, 0}},      {5, 129, {9, 63, 0}},
      {5, 193, {1, 68, 68}},    {5, 255, {1, 6, 6}},
      // arithmetic shifts of a negative phase: -3 >> 2 = -1, -3 >> 1 = -2
      {-3, 1, {255, 254, 253}}, {-3, 64, {62, 254, 253}}, {-3, 65, {60, 0, 0}},     {-3, 128, {253, 63, 0}},
      {-3, 129, {249, 63, 0}},  {-3, 192, {249, 63, 63}}, {-3, 193, {253, 60, 60}}, {-3, 255, {253, 254, 254}},
      // only the low byte of 300 (44) is added; 300 >> 2 = 75, 300 >> 1 = 150
      {300, 1, {75, 150, 44}},  {300, 65, {107, 0, 0}},   {300, 129, {87, 63, 0}},  {300, 193, {149, 107, 107}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(testing::Message() << "phase " << row.phase << " entry " << row.n);
    gradient_phase = row.phase;
    animated_gradient_palette();
    const Rgb got = entry(cityfa, row.n);
    EXPECT_EQ(got.r, row.rgb.r);
    EXPECT_EQ(got.g, row.rgb.g);
    EXPECT_EQ(got.b, row.rgb.b);
    EXPECT_EQ(gradient_phase, static_cast<int16_t>(row.phase + 1));
  }
  EXPECT_TRUE(outs.empty());

  gradient_phase = 32767;
  animated_gradient_palette();
  EXPECT_EQ(gradient_phase, -32768) << "the 16-bit phase wraps";
}

// At phase 0 the offsets vanish, which leaves only the shift by one entry: bytes 3 to 767 equal
// the fixed gradient's bytes 0 to 764, and its entry 255 has no place.
TEST_F(PaletteTest, AnimatedGradientAtPhase0IsTheFixedOneMovedUp) {
  gradient_palette();
  const Bytes fixed = cityfa;
  cityfa.assign(768, 0xEE);
  gradient_phase = 0;
  animated_gradient_palette();
  EXPECT_EQ(gradient_phase, 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(cityfa[c], 0xEE) << "entry 0 is never written";
  EXPECT_EQ(Bytes(cityfa.begin() + 3, cityfa.end()), Bytes(fixed.begin(), fixed.end() - 3));
}

TEST_F(PaletteTest, AnimatedGradientCallsDifferOnlyByThePhase) {
  std::vector<Bytes> runs;
  gradient_phase = 41;
  for (int i = 0; i < 2; ++i) {
    animated_gradient_palette();
    runs.push_back(cityfa);
  }
  EXPECT_EQ(gradient_phase, 43);
  EXPECT_NE(runs[0], runs[1]);
  // The second call above ran over the first call's colours. Refilling the buffer and setting
  // phase 42 by hand shows that the old contents play no part; entry 0 is left out because it is
  // not written.
  cityfa.assign(768, 0xEE);
  gradient_phase = 42;
  animated_gradient_palette();
  EXPECT_EQ(Bytes(cityfa.begin() + 3, cityfa.end()), Bytes(runs[1].begin() + 3, runs[1].end()))
      << "the second call is the fill for phase 42, from whatever the buffer held";
}

}  // namespace
