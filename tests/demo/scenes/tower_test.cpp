// The tower scroll: the wipe over the animation, the strip window and its
// stop at the top, the palette rotation, the animation frame taken from the
// show's clock, and the end of the scene.
#include "scenes/tower.h"

#include <gtest/gtest.h>

#include "demo/scenes/scene2d_fixture.h"

namespace {

using scene2d::anim_pixel;
using scene2d::tower_byte;

class TowerTest : public scene2d::Scene2dTest {
 protected:
  void SetUp() override { scene = 4; }
  void tower_at(int32_t time) { draw_at(tower_frame, 60, 4, time); }

  // The screen a frame should show: the animation frame, with the strip
  // window's even columns over the first `rows` rows. `window` < 0 stands
  // for "the window is whatever scratch_image held".
  std::vector<uint8_t> expected(int frame, int rows, int32_t window, const std::vector<uint8_t>& scratch) const {
    std::vector<uint8_t> e(scene2d::kScreenBytes);
    for (uint32_t o = 0; o < scene2d::kScreenBytes; ++o) {
      const bool tower = static_cast<int>(o / 320) < rows && o % 2 == 0;
      if (!tower) {
        e[o] = anim_pixel(frame, o);
      } else {
        e[o] = window >= 0 ? tower_byte(static_cast<uint32_t>(window) + o) : scratch[o];
      }
    }
    return e;
  }
};

// limit = 256 scene_time, at most 64000; the rows whose offset lies below it
// get the tower on their even columns.
TEST_F(TowerTest, WipeLimits) {
  struct Case {
    int32_t time;
    int rows;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{248, 199}, Case{249, 200}, Case{250, 200}}) {
    SCOPED_TRACE(c.time);
    tower_at(c.time);
    const int frame = (c.time >> 2) % 100;  // tick = 16 time
    const int32_t window = 204160 - 320 * (c.time >> 1);
    EXPECT_EQ(screen_copy(), expected(frame, c.rows, window, {}));
  }
}

// Up to 600 the palette is uploaded as it is; from 601 it rotates one entry
// on every drawn frame (and is uploaded by the rotation).
TEST_F(TowerTest, PaletteRotatesFrom601) {
  for (int32_t time : {1, 600, 601, 1000}) {
    SCOPED_TRACE(time);
    std::vector<uint8_t> before(tower_palette, tower_palette + 768);
    std::vector<uint8_t> want = before;
    if (time > 600) {
      for (int i = 3; i < 765; ++i) want[static_cast<size_t>(i)] = before[static_cast<size_t>(i + 3)];
      for (int i = 0; i < 3; ++i) want[static_cast<size_t>(765 + i)] = before[static_cast<size_t>(3 + i)];
    }
    tower_at(time);
    EXPECT_EQ(std::vector<uint8_t>(tower_palette, tower_palette + 768), want);
    EXPECT_EQ(dac(), dac_of(want.data()));
    EXPECT_EQ(uploads(), 1);
  }
}

// The window starts at row 638 and climbs a row every 2 units; it reaches
// row 0 at 1276 and 1277. From 1278 its offset is negative: nothing is
// fetched and the last window stays.
TEST_F(TowerTest, WindowOffsets) {
  struct Case {
    int32_t time;
    int32_t window;  // -1: not fetched
  };
  std::vector<uint8_t> marker(scene2d::kScreenBytes);
  for (uint32_t o = 0; o < scene2d::kScreenBytes; ++o) marker[o] = static_cast<uint8_t>(0x5A ^ o);
  for (const Case c : {Case{250, 204160 - 320 * 125}, Case{1000, 44160}, Case{1275, 320}, Case{1276, 0},
                       Case{1277, 0}, Case{1278, -1}, Case{1400, -1}}) {
    SCOPED_TRACE(c.time);
    std::memcpy(scratch_image, marker.data(), marker.size());
    tower_at(c.time);
    EXPECT_EQ(screen_copy(), expected((c.time >> 2) % 100, 200, c.window, marker));
  }
}

TEST_F(TowerTest, EndsAfter1400AndStillPresents) {
  for (int32_t time : {1400, 1401}) {
    SCOPED_TRACE(time);
    scene = 4;
    scene_switch_pending = 0;
    tower_at(time);
    EXPECT_EQ(scene, time > 1400 ? 5 : 4);
    EXPECT_EQ(scene_switch_pending, time > 1400 ? 1 : 0);
    EXPECT_EQ(screen_copy(), buffer_copy());
    EXPECT_EQ(screen(1), anim_pixel((time >> 2) % 100, 1));
  }
}

// F = (tick_count >> 6) mod 100 whatever the scene's start; the odd columns
// always show it.
TEST_F(TowerTest, AnimationFrameFromTickCountAlone) {
  struct Case {
    int32_t tick;
    int32_t start;
    int frame;
  };
  const Case cases[] = {{0, 0, 0},         {63, 0, 0},          {64, 0, 1},       {6399, 6399, 99},
                        {6400, 6400, 0},   {6730, 6720, 5},     {6730, 0, 5},     {64 * 250, 64 * 250, 50},
                        {-64, -64, 99}};  // a clock past 2^31 ticks still gives a frame in 0..99
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    outs.clear();
    draw(tower_frame, 60, c.tick, c.start);
    for (uint32_t o = 1; o < scene2d::kScreenBytes; o += 2) ASSERT_EQ(screen(o), anim_pixel(c.frame, o)) << o;
  }
}

}  // namespace
