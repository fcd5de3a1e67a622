// Tests of the model flight scene (scene 6).
#include "scenes/model_flight.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "render3d/rasteriser.h"
#include "render3d/triangle_list.h"
#include "demo/scenes/model_flight_fixture.h"

namespace model_flight_test {
namespace {

class ModelFlightTest : public ModelFlightFixture {
 protected:
  // A column of 40 small triangles, one every 0.3 units from y = 3 down,
  // off the spin axis: each copy has triangles on the screen, and the
  // colour of a pixel names its copy (q = 10 (i - 1) + t / 4 is distinct
  // modulo 128 for the 40 triangles of 12 neighbouring copies).
  static std::vector<ModelTriangle> column_model() {
    std::vector<ModelTriangle> m;
    for (int t = 0; t < 40; ++t) {
      const float y = 3.0f - 0.3f * static_cast<float>(t);
      m.push_back({{0.7f, y, 0}, {1.3f, y, 0}, {1.0f, y - 0.3f, 0}});
    }
    return m;
  }

  // A grid of n small triangles around the model's origin.
  static std::vector<ModelTriangle> grid_model(int n) {
    std::vector<ModelTriangle> m;
    for (int t = 0; t < n; ++t) {
      const float x = -2.0f + 0.25f * static_cast<float>(t % 16);
      const float y = -2.0f + 0.25f * static_cast<float>(t / 16);
      m.push_back({{x, y, 0}, {x + 0.2f, y, 0}, {x, y + 0.2f, 0}});
    }
    return m;
  }

  // The copy that drew colour c, among the copies low .. low + 11: the
  // colour gives q modulo 128, and q = 10 (i - 1) + t / 4.
  static int copy_of_colour(uint8_t c, int low) {
    const int q_mod = (192 - c / 2) & 127;
    const int q_low = 10 * (low - 1);
    const int q = q_low + (((q_mod - q_low) % 128) + 128) % 128;
    const int tens = q >= 0 ? q / 10 : -((9 - q) / 10);  // rounded down
    return tens + 1;
  }

  static int drawn_pixels(const std::vector<uint8_t>& image) {
    int n = 0;
    for (uint8_t b : image) n += b != 0 ? 1 : 0;
    return n;
  }

  // The frame the scene should draw at scene time st: a cleared buffer and
  // the copies `first` down to `last`.
  std::vector<uint8_t> frame_of_copies(int32_t st, int first, int last) {
    scene_time = st;
    std::memset(vga_buffer, 0, kScreenBytes);
    for (int i = first; i >= last; --i) model_flight_copy(static_cast<int16_t>(i), static_cast<int16_t>(st >> 3));
    return buffer();
  }
};

TEST_F(ModelFlightTest, CallsBelowTheDivisorOnlyCount) {
  set_model(column_model());
  for (int16_t divider : {0, 1, 5, 8}) {
    SCOPED_TRACE(divider);
    frame_divider = divider;
    scene_time = 777;
    tick_count = 4000;
    outs.clear();
    model_flight_frame();
    EXPECT_EQ(frame_divider, divider + 1);
    EXPECT_EQ(scene_time, 777);
    EXPECT_EQ(gradient_phase, 0);
    EXPECT_EQ(tri_count, 0);
    EXPECT_TRUE(outs.empty());
    EXPECT_EQ(drawn_pixels(buffer()), 0);
  }
  frame_divider = 9;
  model_flight_frame();
  EXPECT_EQ(frame_divider, 0);
  EXPECT_EQ(scene_time, 500);
}

// scene_time 0..255 draws the copies 9 down to 0, 256..511 the copies 11
// down to 2, and so on, the smallest last and on top.
TEST_F(ModelFlightTest, CopiesFollowTheSceneTime) {
  struct Case {
    int32_t st;
    int first, last;
    bool all_visible;    // every copy has pixels on the screen
    bool below_visible;  // copy last - 1 would have pixels on the screen
  };
  const Case cases[] = {
      {0, 9, 0, true, true},     {128, 9, 0, true, true},    {255, 9, 0, false, false},  {256, 11, 2, true, true},
      {400, 11, 2, true, false}, {511, 11, 2, false, false}, {512, 13, 4, false, false},
  };
  set_model(column_model());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.st);
    draw_at(c.st);
    const std::vector<uint8_t> drawn = buffer();
    EXPECT_EQ(scene_time, c.st);

    // The copies seen on the screen.
    std::set<int> seen;
    for (uint8_t b : drawn) {
      if (b != 0) seen.insert(copy_of_colour(b, c.last - 1));
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(*seen.rbegin(), c.first);
    EXPECT_GE(*seen.begin(), c.last);
    if (c.all_visible) {
      EXPECT_EQ(seen.size(), 10u);
    }

    // The list keeps the copy drawn last.
    ASSERT_EQ(tri_count, 120);
    for (int t = 0; t < 40; ++t)
      ASSERT_EQ(tri_list[3 * t].colour, model_flight_colour(static_cast<int16_t>(c.last), t));

    // The whole frame is those copies in that order.
    EXPECT_EQ(drawn, frame_of_copies(c.st, c.first, c.last));

    // The neighbours would show if they were drawn.
    EXPECT_GT(drawn_pixels(frame_of_copies(c.st, c.first + 1, c.first + 1)), 0);
    if (c.below_visible) {
      EXPECT_GT(drawn_pixels(frame_of_copies(c.st, c.last - 1, c.last - 1)), 0);
    }
  }
}

TEST_F(ModelFlightTest, Colours) {
  struct Case {
    int16_t i;
    int32_t t;
    uint8_t colour;
  };
  const Case cases[] = {
      {1, 0, 128},   {1, 3, 128},   {1, 4, 126}, {2, 0, 108},  // q = 0, 0, 1, 10
      {0, 0, 148},   {0, 1, 148},   {0, 4, 146},               // q = -10, -10 (shifted, not divided), -9
      {11, 39, 166}, {9, 605, 178},                            // q = 109, 231
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "i " << c.i << " t " << c.t);
    EXPECT_EQ(model_flight_colour(c.i, c.t), c.colour);
  }

  // The copy's list carries them, in all three slots of each triangle.
  set_model(grid_model(5));
  scene_time = 0;
  model_flight_copy(1, 0);
  ASSERT_EQ(tri_count, 15);
  const float expected[5] = {128, 128, 128, 128, 126};
  for (int s = 0; s < 15; ++s) EXPECT_EQ(tri_list[s].colour, expected[s / 3]) << "slot " << s;
}

// One copy: the model raised by 1.2 i, moved with the copy's four vectors,
// projected and drawn.
TEST_F(ModelFlightTest, CopyUsesItsVectors) {
  struct Case {
    int32_t st;
    int16_t i;
  };
  // The wave index 10 i + w is taken modulo 256: 260 gives 4 at (480, 20),
  // -15 gives 241 at (-200, 1).
  const Case cases[] = {{0, 0}, {0, 9}, {300, 5}, {137, 2}, {1000, 12}, {-45, 3}, {480, 20}, {-200, 1}};
  const std::vector<ModelTriangle> model = grid_model(120);
  set_model(model);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "st " << c.st << " i " << c.i);
    const int16_t w = static_cast<int16_t>(c.st >> 3);
    scene_time = c.st;
    std::memset(vga_buffer, 0, kScreenBytes);
    model_flight_copy(c.i, w);
    const std::vector<uint8_t> drawn = buffer();
    const std::vector<Triangle3> list(tri_list, tri_list + tri_count);

    // The same copy built here from the formulas.
    const double s = wave_sin[(10 * c.i + w) & 255];
    const double st = c.st;
    const float camera_position[3] = {static_cast<float>(s * static_cast<double>(0.02f)),
                                      static_cast<float>(w * static_cast<double>(0.08f) + 2.0), 0.0f};
    const float object_angles[3] = {
        static_cast<float>(st * 0.01 + c.i * 0.5), 0.2f,
        static_cast<float>(s * static_cast<double>(0.0002f) + static_cast<double>(3.1415927f))};
    const float object_position[3] = {-1.5f, 2.0f, static_cast<float>(10.0 - st * 0.01)};
    const float camera_angles[3] = {0.0f, 0.0f, 0.2f};
    tri_list_reset();
    for (size_t t = 0; t < model.size(); ++t) {
      const auto lift = [&](const std::array<float, 3>& p) {
        return std::array<float, 3>{p[0], static_cast<float>(p[1] + c.i * static_cast<double>(1.2f)), p[2]};
      };
      const auto a = lift(model[t].p0), b = lift(model[t].p1), d = lift(model[t].p2);
      tri_list_add(a.data(), b.data(), d.data(), model_flight_colour(c.i, static_cast<int32_t>(t)));
    }
    transform_and_project(camera_position, object_angles, object_position, camera_angles);
    std::memset(vga_buffer, 0, kScreenBytes);
    draw_tri_list();

    EXPECT_EQ(drawn, buffer());
    ASSERT_EQ(list.size(), static_cast<size_t>(tri_count));
    for (size_t k = 0; k < list.size(); ++k) {
      ASSERT_EQ(list[k].x, tri_list[k].x) << "slot " << k;
      ASSERT_EQ(list[k].y, tri_list[k].y) << "slot " << k;
      ASSERT_EQ(list[k].z, tri_list[k].z) << "slot " << k;
    }
    if (c.st == 0) {
      EXPECT_GT(drawn_pixels(drawn), 0);
    }
  }
}

// Worked by hand: at scene time 0 the model's origin in copy 0 goes to
// (-1.5, 2, 10), is rolled by 0.2 to (-1.867, 1.662, 10) and shifted by
// (0, 2, 0): screen (110.20, 197.66), depth 10.
TEST_F(ModelFlightTest, OriginOfTheFirstCopy) {
  set_model({{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}});
  scene_time = 0;
  model_flight_copy(0, 0);
  ASSERT_EQ(tri_count, 3);
  EXPECT_NEAR(tri_list[0].x, 110.2016, 1e-3);
  EXPECT_EQ(tri_list[0].y, 197.0f);  // the rasteriser truncated the row
  EXPECT_NEAR(tri_list[0].z, 10.0, 1e-5);
}

// The gradient is regenerated on the frames before scene time 5 only; the
// palette is uploaded once on every drawn frame.
TEST_F(ModelFlightTest, GradientBeforeTimeFiveOnly) {
  struct Case {
    int32_t st;
    bool regenerated;
  };
  const Case cases[] = {{-3, true}, {0, true}, {4, true}, {5, false}, {6, false}, {1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.st);
    gradient_phase = 7;
    for (int n = 0; n < 768; ++n) cityfa_palette[n] = static_cast<uint8_t>(n * 5 + 1);
    const std::vector<uint8_t> before(cityfa_palette, cityfa_palette + 768);
    draw_at(c.st);
    EXPECT_EQ(gradient_phase, c.regenerated ? 8 : 7);
    const std::vector<uint8_t> after(cityfa_palette, cityfa_palette + 768);
    EXPECT_EQ(after != before, c.regenerated);
    if (c.regenerated) {
      EXPECT_EQ(cityfa_palette[3], 7 >> 2);  // entry 1: (P >> 2, P >> 1, P)
      EXPECT_EQ(cityfa_palette[4], 7 >> 1);
      EXPECT_EQ(cityfa_palette[5], 7);
      EXPECT_EQ(cityfa_palette[0], before[0]);  // entry 0 is left alone
    }
    EXPECT_EQ(uploads(), 1);
    for (int n = 0; n < 768; ++n) ASSERT_EQ(dac()[static_cast<size_t>(n)], cityfa_palette[n] & 63) << n;
  }
}

// A model without triangles, or copies that have all passed the near limit,
// leave a cleared screen.
TEST_F(ModelFlightTest, ClearedScreens) {
  struct Case {
    const char* what;
    bool with_model;
    int32_t st;
  };
  const Case cases[] = {
      {"no triangles", false, 0},
      {"no triangles, later", false, 700},
      {"copies passed", true, 3000},
      {"long after", true, 500000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_model(c.with_model ? column_model() : std::vector<ModelTriangle>{});
    std::memset(vga_buffer, 0x33, kScreenBytes);
    draw_at(c.st);
    EXPECT_EQ(drawn_pixels(buffer()), 0);
    EXPECT_EQ(drawn_pixels(screen()), 0);
    EXPECT_TRUE(guards_intact());
    EXPECT_EQ(scene, 6);
    EXPECT_EQ(scene_switch_pending, 0);
  }
}

// A drawn frame ends on the screen, with the palette.
TEST_F(ModelFlightTest, FrameIsPresented) {
  set_model(column_model());
  draw_at(40);
  EXPECT_GT(drawn_pixels(buffer()), 0);
  EXPECT_EQ(screen(), buffer());
  EXPECT_EQ(scene, 6);
  EXPECT_EQ(scene_switch_pending, 0);
}

// More triangles than the list holds: each copy shows the first 200, and
// the list never goes past its 600 slots.
TEST_F(ModelFlightTest, ModelOfMoreThanTwoHundredTriangles) {
  const std::vector<ModelTriangle> big = grid_model(256);
  set_model(std::vector<ModelTriangle>(big.begin(), big.begin() + 200));
  draw_at(0);
  const std::vector<uint8_t> first_200 = buffer();
  EXPECT_GT(drawn_pixels(first_200), 0);

  set_model(big);
  draw_at(0);
  EXPECT_EQ(tri_count, TRI_LIST_SLOTS);
  EXPECT_EQ(buffer(), first_200);
  EXPECT_TRUE(guards_intact());
}

}  // namespace
}  // namespace model_flight_test
