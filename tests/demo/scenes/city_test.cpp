// The city parallax: time windows, the sink value, the three layers'
// transparency, shifts and copies, the skipped writes outside vga_buffer,
// and the title merge over the city.
#include "scenes/city.h"

#include <gtest/gtest.h>

#include "demo/scenes/scene2d_fixture.h"

namespace {

using scene2d::Picture;

constexpr uint32_t kFarSlot = 64000;
constexpr uint32_t kMiddleSlot = 128000;
constexpr uint32_t kFrontSlot = 192000;

class CityTest : public scene2d::Scene2dTest {
 protected:
  void city_at(int32_t time) { draw_at(city_frame, 60, 4, time); }
  // Puts a known pattern into vga_buffer (the rows the scene does not
  // refresh keep it).
  void fill_buffer() {
    for (uint32_t i = 0; i < scene2d::kScreenBytes; ++i) vga_buffer[i] = static_cast<uint8_t>(i * 11 + 3);
  }
  // Where layer pixel (x, y) lands: 320 (y + row offset) + x - shift + extra.
  static int32_t landing(int y, int row_offset, int x, int shift, int extra) {
    return 320 * (y + row_offset) + x - shift + extra;
  }
};

TEST_F(CityTest, WindowsDrawPresentAndEnd) {
  struct Case {
    int32_t time;
    bool draws;
    bool ends;
  };
  const Case cases[] = {{0, false, false},   {1, true, false},     {399, true, false}, {700, true, false},
                        {1399, true, false}, {1400, false, false}, {1401, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    fill_buffer();
    scene = 3;
    scene_switch_pending = 0;
    const std::vector<uint8_t> before = buffer_copy();
    city_at(c.time);
    EXPECT_EQ(scene_time, c.time);
    EXPECT_EQ(uploads(), c.draws ? 1 : 0);
    if (!c.draws) {
      EXPECT_EQ(buffer_copy(), before);
    }
    EXPECT_EQ(screen_copy(), buffer_copy()) << "every drawing pass presents";
    EXPECT_EQ(scene, c.ends ? 4 : 3);
    EXPECT_EQ(scene_switch_pending, c.ends ? 1 : 0);
  }
  EXPECT_TRUE(guards_intact());
}

// b = (scene_time - 400) >> 4 from 400 on. The layers sink by b >> 3 (far),
// b >> 2 (middle) and b >> 1 (front) rows, so b = 1 (416..431) still draws
// like b = 0; 432 is the first frame that shows the front layer one row down.
TEST_F(CityTest, SinkValueFollowsTheWindows) {
  Picture far(213, 142, 0), middle(272, 150, 0), front(272, 104, 16);
  far.set(20, 2, 9);
  middle.set(30, 3, 8);
  front.set(100, 10, 7);
  put_city(kFarSlot, far);
  put_city(kMiddleSlot, middle);
  put_city(kFrontSlot, front);

  struct Case {
    int32_t time;
    int16_t b;
  };
  const Case cases[] = {{1, 0},    {399, 0},  {400, 0},  {415, 0},  {416, 1},   {431, 1},
                        {432, 2},  {464, 4},  {528, 8},  {699, 18}, {700, 18},  {1399, 62}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    fill_buffer();
    city_at(c.time);
    const std::vector<uint8_t> drawn = buffer_copy();

    fill_buffer();
    scene_time = c.time;
    city_layers_draw(c.b, c.time);
    if (c.time >= 700) title_merge(title_image, vga_buffer);  // all 0: merges nothing
    EXPECT_EQ(drawn, buffer_copy()) << "drawn with b = " << c.b;

    const int t = c.time;
    EXPECT_EQ(drawn[static_cast<size_t>(landing(10, c.b >> 1, 100, t, 24000))], 7);
    EXPECT_EQ(drawn[static_cast<size_t>(landing(3, c.b >> 2, 30, t >> 1, 4800))], 8);
    EXPECT_EQ(drawn[static_cast<size_t>(landing(2, c.b >> 3, 20, t >> 2, 4800))], 0);
  }
}

// One pixel at a time at scene time 0 (no shift) and b = 0: which values are
// drawn, as what, and which columns get the second copy.
TEST_F(CityTest, LayerTransparencyValuesAndSecondCopies) {
  enum Layer { kFar, kMiddle, kFront };
  struct Case {
    Layer layer;
    int x, y;
    uint8_t pixel;
    bool drawn;
    uint8_t shown;  // the value written when drawn
    bool twice;
  };
  const Case cases[] = {
      {kFront, 10, 0, 0, true, 0, true},        // 0 is a colour in the front layer
      {kFront, 10, 0, 16, false, 0, false},     // 16 is its transparent value
      {kFront, 80, 5, 200, true, 200, true},    // last column drawn twice
      {kFront, 81, 5, 200, true, 200, false},
      {kMiddle, 48, 0, 5, true, 5, true},
      {kMiddle, 49, 0, 5, true, 5, false},
      {kMiddle, 7, 0, 0, false, 0, false},
      {kMiddle, 3, 149, 77, true, 77, true},    // the last rows come from the 40800 bytes fetched
      {kFar, 5, 3, 7, true, 0, true},           // any non-zero far pixel is a silhouette in 0
      {kFar, 127, 3, 255, true, 0, true},
      {kFar, 128, 3, 255, true, 0, false},
      {kFar, 5, 3, 0, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "layer " << c.layer << " x " << c.x << " y " << c.y << " pixel "
                                      << int(c.pixel));
    Picture far(213, 142, 0), middle(272, 150, 0), front(272, 104, 16);
    Picture* pictures[] = {&far, &middle, &front};
    pictures[c.layer]->set(c.x, c.y, c.pixel);
    put_city(kFarSlot, far);
    put_city(kMiddleSlot, middle);
    put_city(kFrontSlot, front);
    const int32_t extra[] = {4800, 4800, 24000};
    const int32_t second[] = {193, 272, 240};

    fill_buffer();
    const std::vector<uint8_t> before = buffer_copy();
    city_layers_draw(0, 0);
    const int32_t at = landing(c.y, 0, c.x, 0, extra[c.layer]);
    const int32_t copy = at + second[c.layer];
    // The untouched value at a landing place: the background in rows 0..124,
    // the earlier content in rows 125..169.
    auto untouched = [&](int32_t o) {
      return o < 40000 ? static_cast<uint8_t>(o * 3 + o / 320 + 1) : before[static_cast<size_t>(o)];
    };
    ASSERT_NE(untouched(at), c.shown) << "the fixture must make a write visible";
    EXPECT_EQ(vga_buffer[at], c.drawn ? c.shown : untouched(at));
    EXPECT_EQ(vga_buffer[copy], c.twice ? c.shown : untouched(copy));
  }
}

// At scene time 1000 the far layer is shifted left by 250 and sunk by
// b >> 3 = 37 >> 3 = 4 rows: its row 0 belongs on screen row 19, and its
// column 0 lands 250 columns left of that row's start, at column 70 of row 18.
TEST_F(CityTest, FarShiftAt1000LandsOnTheRowAbove) {
  Picture far(213, 142, 0);
  far.set(0, 0, 3);
  put_city(kFarSlot, far);
  city_at(1000);
  const uint32_t at = 18 * 320 + 70;
  EXPECT_EQ(vga_buffer[at], 0);
  EXPECT_EQ(screen(at), 0);
  EXPECT_EQ(vga_buffer[at + 193], 0);  // the second copy, column 263 of row 18
  // The background around it is untouched.
  EXPECT_EQ(vga_buffer[at - 1], static_cast<uint8_t>((at - 1) * 3 + (at - 1) / 320 + 1));
  EXPECT_EQ(vga_buffer[at + 1], static_cast<uint8_t>((at + 1) * 3 + (at + 1) / 320 + 1));
}

// At scene time 1399 (b = 62) the front layer sinks 31 rows: from its row 98
// column 119 on, its pixels fall at offset 64000 or beyond and are skipped.
TEST_F(CityTest, FrontRowsPast63999AreSkippedAt1399) {
  put_city(kFrontSlot, Picture(272, 104, 200));
  city_at(1399);
  EXPECT_TRUE(guards_intact());
  EXPECT_EQ(landing(98, 31, 118, 1399, 24000), 63999);
  for (uint32_t o = 63680; o < 64000; ++o) EXPECT_EQ(vga_buffer[o], 200) << o;  // row 199, all from the layer
  EXPECT_EQ(screen(63999), 200);
}

// A horizontal shift larger than the extra offset would put the first rows
// before the buffer: those writes are skipped as well.
TEST_F(CityTest, WritesBeforeTheBufferAreSkipped) {
  put_city(kFrontSlot, Picture(272, 104, 200));
  city_layers_draw(0, 30000);
  EXPECT_TRUE(guards_intact());
  EXPECT_EQ(vga_buffer[landing(30, 0, 0, 30000, 24000)], 200);  // offset 3600, inside
}

// The merge's threshold shift n = (wave_chirp[(T - 50) >> 3] + 2) mod 32:
// 31 at 1297, so only colours up to 0 merge; 32 wraps to 0 at 1298, so the
// low colours merge where (x + y) mod 8 reaches them.
TEST_F(CityTest, TitleMergeThresholdShiftWrapsFrom1298) {
  ASSERT_EQ(wave_chirp[(1297 - 50) >> 3] + 2, 31);
  ASSERT_EQ(wave_chirp[(1298 - 50) >> 3] + 2, 32);
  put_city(0, Picture(272, 160, 0));
  std::memset(title_image, 5, scene2d::kScreenBytes);

  struct Case {
    int32_t time;
    bool wraps;
  };
  for (const Case c : {Case{1297, false}, Case{1298, true}, Case{1300, true}}) {
    SCOPED_TRACE(c.time);
    std::memset(vga_buffer, 0, scene2d::kScreenBytes);
    city_at(c.time);
    const int p = c.time % 2;
    int merged = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        // Colour 5 merges where k = (x + y) mod 8 is 5 or more; x + y is
        // even on the handled pixels, so that is k = 6.
        const bool expect = c.wraps && y % 2 == p && x % 2 == p && (x + y) % 8 == 6;
        ASSERT_EQ(vga_buffer[320 * y + x], expect ? 5 : 0) << x << "," << y;
        merged += expect ? 1 : 0;
      }
    }
    EXPECT_EQ(merged, c.wraps ? 4000 : 0);
    EXPECT_EQ(screen_copy(), buffer_copy());
  }
}

}  // namespace
