// The high-resolution point pattern on the ET4000: the divider, the point
// count and its time base, the colours, the erasing windows, the palette
// rotation, fades and regeneration, the request for scene 6, and the bank
// register writes of hires_put_pixel.
#include "scenes/hires_line.h"

#include <gtest/gtest.h>

#include <cmath>

#include "demo/scenes/scene2d_fixture.h"

namespace {

constexpr uint8_t kBackground = 0x77;

// One point: its offset from (500, 400) and its four colours.
struct Point {
  int x;
  int y;
  uint8_t colours[4];
};

// The points of a drawn frame at scene time st, worked out from the rules:
// count = st >> 2 (or 2000 after 1000), T = st - base, radius 2 cos(u) with
// the frame's sine term after 550, angle index (k + T) mod 255.
std::vector<Point> frame_points(int32_t st) {
  const int32_t base = st > 1000 ? 1000 : 0;
  const int16_t count = st > 1000 ? int16_t{2000} : static_cast<int16_t>(st >> 2);
  const int32_t t = st - base;
  const bool erasing = (st > 1000 && st < 1600) || (st > 2200 && st < 2800);
  std::vector<Point> points;
  for (int32_t k = 0; k < count; k += 4) {
    float r = static_cast<float>(2.0 * std::cos(static_cast<double>((k + t) >> 1)));
    if (st > 550) r = static_cast<float>(r + std::sin(0.00001 * (t - 550.0) * (t - 550.0)));
    int32_t idx = (k + t) % 255;
    if (idx < 0) idx += 255;
    Point p;
    p.x = static_cast<int>(std::trunc(wave_cos[idx] * static_cast<double>(r)));
    p.y = static_cast<int>(std::trunc(wave_sin[idx] * static_cast<double>(r)));
    const int colour = 244 - 2 * std::abs(p.x - p.y);
    for (int j = 0; j < 4; ++j) p.colours[j] = erasing ? 0 : static_cast<uint8_t>(colour + 15 * j);
    points.push_back(p);
  }
  return points;
}

uint32_t address_of(const Point& p, int j) {
  return static_cast<uint32_t>((p.y + 400) * 1024 + p.x + 500 + j);
}

class HiresLineTest : public scene2d::Scene2dTest {
 protected:
  void SetUp() override {
    set_video_mode(0x38);
    et4000_unlock();
    hires_bank = 0;
    hires_line_setup();
    scene = 5;
    et_fill(kBackground);
    outs.clear();
  }
  void hires_at(int32_t st) {
    outs.clear();
    draw(hires_line_frame, 10, st << 3, 0);
  }
  // The display memory after drawing `points` over memory `before`.
  static std::vector<uint8_t> painted(std::vector<uint8_t> before, const std::vector<Point>& points) {
    for (const Point& p : points)
      for (int j = 0; j < 4; ++j) before[address_of(p, j)] = p.colours[j];
    return before;
  }
  // The first coloured frame from `from` on with a point that satisfies
  // `wanted` and that no later point of the frame overdraws.
  static bool find_point(int32_t from, bool (*wanted)(const Point&), int32_t* st, Point* found) {
    for (int32_t s = from; s < from + 400; ++s) {
      const std::vector<Point> points = frame_points(s);
      for (size_t i = 0; i < points.size(); ++i) {
        if (!wanted(points[i])) continue;
        bool covered = false;
        for (size_t later = i + 1; later < points.size() && !covered; ++later)
          covered = points[later].y == points[i].y && std::abs(points[later].x - points[i].x) < 4;
        if (covered) continue;
        *st = s;
        *found = points[i];
        return true;
      }
    }
    return false;
  }
};

TEST_F(HiresLineTest, SetupFillsTheGradientWithoutUploading) {
  gradient_phase = 0;
  std::memset(cityfa_palette, 9, 768);
  hires_line_setup();
  EXPECT_EQ(gradient_phase, 1);
  EXPECT_EQ(cityfa_palette[0], 9);  // entry 0 is left alone
  for (int i = 3; i < 6; ++i) EXPECT_EQ(cityfa_palette[i], 0);
  EXPECT_TRUE(outs.empty());
}

TEST_F(HiresLineTest, CallsBelowTheDivisorOnlyCount) {
  const std::vector<uint8_t> palette(cityfa_palette, cityfa_palette + 768);
  for (int16_t divider : {0, 1, 5, 8}) {
    SCOPED_TRACE(divider);
    frame_divider = divider;
    scene_time = 12345;
    tick_count = 4000 << 3;
    hires_line_frame();
    EXPECT_EQ(frame_divider, divider + 1);
    EXPECT_EQ(scene_time, 12345);
    EXPECT_EQ(scene, 5);
    EXPECT_TRUE(outs.empty());
    EXPECT_EQ(std::vector<uint8_t>(cityfa_palette, cityfa_palette + 768), palette);
  }
  const std::vector<uint8_t> memory = et_memory();
  for (uint8_t byte : memory) ASSERT_EQ(byte, kBackground);
  frame_divider = 9;
  hires_line_frame();
  EXPECT_EQ(frame_divider, 0);
  EXPECT_EQ(scene_time, 4000);
}

// How many points a frame draws, where and in which colours: the display
// memory after the frame is the memory before with exactly those points.
TEST_F(HiresLineTest, PointsOfAFrame) {
  struct Case {
    int32_t st;
    size_t points;
    bool erasing;
    bool requests_scene_6;
  };
  const Case cases[] = {
      {0, 0, false, false},      {3, 0, false, false},      {4, 1, false, false},      {551, 35, false, false},
      {1000, 63, false, false},  {1001, 500, true, false},  {1599, 500, true, false},  {1600, 500, false, false},
      {2200, 500, false, false}, {2201, 500, true, false},  {2799, 500, true, false},  {2800, 500, false, false},
      {3000, 500, false, false}, {3001, 500, false, true},  {5000, 500, false, true},
      // Products that lie just short of a whole number: exact, -118 x
      // 1.24576271 (a y at 1609) truncates to -146 and 119 x 2.94117641 (an x
      // at 1960) to 349; rounded to a float first they would be -147 and 350.
      {1609, 500, false, false}, {1960, 500, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.st);
    et_fill(kBackground);
    scene = 5;
    scene_switch_pending = 0;
    const std::vector<uint8_t> palette(cityfa_palette, cityfa_palette + 768);
    const std::vector<Point> points = frame_points(c.st);
    ASSERT_EQ(points.size(), c.points);
    int coloured = 0;
    for (const Point& p : points)
      for (int j = 0; j < 4; ++j) coloured += p.colours[j] != 0 ? 1 : 0;
    if (c.erasing) {
      ASSERT_EQ(coloured, 0);
    } else if (c.points > 0) {
      ASSERT_GT(coloured, 0);
    }

    hires_at(c.st);
    EXPECT_EQ(scene_time, c.st);
    EXPECT_EQ(et_memory(), painted(std::vector<uint8_t>(1u << 20, kBackground), points));
    // The rotation runs on every drawn frame, points or not.
    std::vector<uint8_t> rotated = palette;
    std::rotate(rotated.begin() + 3, rotated.begin() + 6, rotated.end());
    if (c.st < 1500) {
      EXPECT_EQ(std::vector<uint8_t>(cityfa_palette, cityfa_palette + 768), rotated);
    }
    EXPECT_EQ(scene, c.requests_scene_6 ? 6 : 5);
    EXPECT_EQ(scene_switch_pending, c.requests_scene_6 ? 1 : 0);
  }
}

// colour = 244 - 2 |x - y| (mod 256), then +15, +30, +45 for the other three
// pixels: x = y gives 244, 3, 18, 33 and |x - y| = 122 gives 0, 15, 30, 45.
TEST_F(HiresLineTest, PointColours) {
  struct Case {
    const char* name;
    bool (*wanted)(const Point&);
    uint8_t colours[4];
  };
  const Case cases[] = {
      {"x = y", [](const Point& p) { return p.x == p.y && p.x != 0; }, {244, 3, 18, 33}},
      {"|x - y| = 122", [](const Point& p) { return std::abs(p.x - p.y) == 122; }, {0, 15, 30, 45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t st = 0;
    Point p{};
    ASSERT_TRUE(find_point(1605, c.wanted, &st, &p));
    et_fill(kBackground);
    hires_at(st);
    const std::vector<uint8_t> memory = et_memory();
    for (int j = 0; j < 4; ++j) EXPECT_EQ(memory[address_of(p, j)], c.colours[j]) << "pixel " << j;
  }
}

// Rotation on every drawn frame; a fade step strictly inside 1500..1600 and
// 2700..2800, after the rotation; the gradient regenerated strictly inside
// 1600..1605, after the upload, so the screen shows it only from the next
// frame's rotation.
TEST_F(HiresLineTest, PaletteWindows) {
  struct Case {
    int32_t st;
    bool fades;
    bool regenerates;
  };
  const Case cases[] = {{0, false, false},    {1500, false, false}, {1501, true, false},  {1599, true, false},
                        {1600, false, false}, {1601, false, true},  {1604, false, true},  {1605, false, false},
                        {2700, false, false}, {2701, true, false},  {2799, true, false},  {2800, false, false}};
  std::vector<uint8_t> start(768);
  for (int i = 0; i < 768; ++i) start[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.st);
    // What the palette operations make of the start palette, in the order
    // rotate, fade, regenerate.
    std::memcpy(cityfa_palette, start.data(), 768);
    gradient_phase = 7;
    palette_rotate(cityfa_palette);
    if (c.fades) palette_fade_step(cityfa_palette);
    const std::array<uint8_t, 768> shown = dac_of(cityfa_palette);
    if (c.regenerates) animated_gradient_palette();
    const std::vector<uint8_t> kept(cityfa_palette, cityfa_palette + 768);

    std::memcpy(cityfa_palette, start.data(), 768);
    gradient_phase = 7;
    hires_at(c.st);
    EXPECT_EQ(std::vector<uint8_t>(cityfa_palette, cityfa_palette + 768), kept);
    EXPECT_EQ(dac(), shown);
    EXPECT_EQ(uploads(), c.fades ? 2 : 1);
    EXPECT_EQ(gradient_phase, c.regenerates ? 8 : 7);
  }
}

// The bank register is written only when a pixel's row lies in another
// 64 KB bank than the last one written; the pixel lands at 1024 y + x.
TEST_F(HiresLineTest, PutPixelWritesTheBankOnlyOnAChange) {
  struct Step {
    int16_t x, y;
    int bank_written;  // -1: none
  };
  const Step steps[] = {{0, 0, -1},    {5, 63, -1},  {5, 64, 1},       {7, 127, -1}, {7, 128, 2},
                        {9, 0, 0},     {9, 1, -1},   {1023, 778, 12},  {1023, 767, 11}, {1023, 704, -1}};
  hires_bank = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.x << "," << s.y);
    outs.clear();
    hires_put_pixel(s.x, s.y, static_cast<uint8_t>(s.y + 1));
    if (s.bank_written < 0) {
      EXPECT_TRUE(outs.empty());
    } else {
      ASSERT_EQ(outs.size(), 1u);
      EXPECT_EQ(outs[0].first, 0x3CD);
      EXPECT_EQ(outs[0].second, s.bank_written);  // read bank 0
      EXPECT_EQ(hires_bank, s.bank_written);
    }
  }
  const std::vector<uint8_t> memory = et_memory();
  for (const Step& s : steps) EXPECT_EQ(memory[s.y * 1024u + static_cast<uint32_t>(s.x)], static_cast<uint8_t>(s.y + 1));
}

// Over a whole frame: one 0x3CD write per change of bank between
// consecutive pixels, none while the rows stay in one bank.
TEST_F(HiresLineTest, FrameWritesTheBankOnlyOnChanges) {
  for (int32_t st : {1000, 2000}) {
    SCOPED_TRACE(st);
    const int16_t first_bank = hires_bank;
    int changes = 0;
    int bank = first_bank;
    for (const Point& p : frame_points(st)) {
      const int b = (p.y + 400) >> 6;
      changes += b != bank ? 1 : 0;
      bank = b;
    }
    hires_at(st);
    EXPECT_EQ(count_outs(0x3CD), changes);
    EXPECT_EQ(hires_bank, bank);
    EXPECT_GT(changes, 0);
  }
}

// A clock behind scene_start_tick by more than 131072 units makes the 16-bit
// count wrap positive while T is negative: the angle index is folded into
// 0..254 and the points are drawn from inside the tables.
TEST_F(HiresLineTest, NegativeAngleIndexStaysInsideTheTables) {
  const int32_t st = -160000;
  const std::vector<Point> points = frame_points(st);
  ASSERT_EQ(points.size(), 6384u);  // count = -40000 as 16 bits = 25536
  outs.clear();
  draw(hires_line_frame, 10, 0, 160000 << 3);
  EXPECT_EQ(scene_time, st);
  EXPECT_EQ(et_memory(), painted(std::vector<uint8_t>(1u << 20, kBackground), points));
}

}  // namespace
