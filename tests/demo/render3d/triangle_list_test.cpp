// Tests of the triangle list, the transform into camera space and the
// projection.
#include "render3d/triangle_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr float kPi = 3.14159265f;
const float kZero[3] = {0.0f, 0.0f, 0.0f};

class TriangleListTest : public ::testing::Test {
 protected:
  TriangleListTest() { tri_list_reset(); }
  ~TriangleListTest() override { tri_list_reset(); }

  // Adds the triangle a, b, c of plain coordinates.
  static void add(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz,
                  uint8_t colour) {
    const float a[3] = {ax, ay, az};
    const float b[3] = {bx, by, bz};
    const float c[3] = {cx, cy, cz};
    tri_list_add(a, b, c, colour);
  }
};

TEST_F(TriangleListTest, AddStoresThreeSlotsWithTheColourAsAFloat) {
  add(1, 2, 3, 4, 5, 6, 7, 8, 9, 17);
  add(-1, -2, -3, 0.5f, 0.25f, 0.125f, 10, 20, 30, 255);
  EXPECT_EQ(tri_count, 6);
  const Triangle3 expected[6] = {
      {1, 2, 3, 17}, {4, 5, 6, 17}, {7, 8, 9, 17}, {-1, -2, -3, 255}, {0.5f, 0.25f, 0.125f, 255}, {10, 20, 30, 255}};
  for (int s = 0; s < 6; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(tri_list[s].x, expected[s].x);
    EXPECT_EQ(tri_list[s].y, expected[s].y);
    EXPECT_EQ(tri_list[s].z, expected[s].z);
    EXPECT_EQ(tri_list[s].colour, expected[s].colour);
  }
  tri_list_reset();
  EXPECT_EQ(tri_count, 0);
}

// The list takes 200 triangles; the ones after them are dropped and the
// count stays at 600 slots.
TEST_F(TriangleListTest, AFullListTakesNoMore) {
  for (int k = 0; k < 205; ++k) {
    const float f = static_cast<float>(k);
    add(f, f, f, f, f, f, f, f, f, static_cast<uint8_t>(k));
  }
  EXPECT_EQ(tri_count, TRI_LIST_SLOTS);
  EXPECT_EQ(tri_list[597].x, 199.0f);
  EXPECT_EQ(tri_list[599].colour, 199.0f);
  tri_list_reset();
  add(1, 1, 1, 1, 1, 1, 1, 1, 1, 7);
  EXPECT_EQ(tri_count, 3);
  EXPECT_EQ(tri_list[0].colour, 7.0f);
}

// With every vector zero only the projection acts: x' = 160 + 160 x / d,
// y' = 100 + 160 y / d with d = 1 + z / 2; z stays.
TEST_F(TriangleListTest, ProjectionOfPointsWithZeroVectors) {
  struct Case {
    float x, y, z;
    float sx, sy;
  };
  const Case cases[] = {
      {1, 1, 0, 320, 260},  {2, 0, 2, 320, 100},  {0, 0, 0, 160, 100},    {0, 0, 1, 160, 100},
      {0, 0, -1, 160, 100}, {0, 0, -3, 160, 100}, {0, 0, 1000, 160, 100}, {-1, -0.5f, 6, 120, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
    tri_list_reset();
    add(c.x, c.y, c.z, c.x, c.y, c.z, c.x, c.y, c.z, 1);
    transform_and_project(kZero, kZero, kZero, kZero);
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(tri_list[s].x, c.sx);
      EXPECT_EQ(tri_list[s].y, c.sy);
      EXPECT_EQ(tri_list[s].z, c.z);
      EXPECT_EQ(tri_list[s].colour, 1.0f);
    }
  }
}

// Rotations and translations before the projection: the object rotation,
// then its position, then the camera rotation, then the camera position.
TEST_F(TriangleListTest, TransformOfOneVertex) {
  struct Case {
    const char* what;
    float p[3];
    float object_angles[3];
    float object_position[3];
    float camera_angles[3];
    float camera_position[3];
    float expected[3];
  };
  const Case cases[] = {
      {"x-z plane by pi/2", {1, 0, 0}, {kPi / 2, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
      {"x-y plane by pi", {1, 2, 3}, {0, 0, kPi}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {-1, -2, 3}},
      {"y-z plane by pi/2", {0, 1, 0}, {0, kPi / 2, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
      // Each step turns what the step before left: x-z gives (0, 0, 1),
      // y-z then gives (0, -1, 0).
      {"steps in turn", {1, 0, 0}, {kPi / 2, kPi / 2, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, -1, 0}},
      // The camera turns the moved object: (1, 0, 0) by pi/2 in x-y is
      // (0, 1, 0), then the camera position is added.
      {"camera after object", {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, kPi / 2}, {0, 0, 5}, {0, 1, 5}},
      {"object turned, then moved", {0, 0, 2}, {kPi / 2, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {-1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Triangle3 t[3];
    for (Triangle3& v : t) v = {c.p[0], c.p[1], c.p[2], 9.0f};
    transform_triangle(t, c.camera_position, c.object_angles, c.object_position, c.camera_angles);
    for (const Triangle3& v : t) {
      EXPECT_NEAR(v.x, c.expected[0], 1e-6);
      EXPECT_NEAR(v.y, c.expected[1], 1e-6);
      EXPECT_NEAR(v.z, c.expected[2], 1e-6);
      EXPECT_EQ(v.colour, 9.0f);
    }
  }
}

// The sines and cosines are rounded to floats before use: cos(pi/2) of the
// float pi/2 is -4.37e-8, which leaves its trace in x.
TEST_F(TriangleListTest, RotationUsesFloatSinesAndCosines) {
  const float angles[3] = {kPi / 2, 0, 0};
  Triangle3 v = {1, 0, 0, 0};
  rotate_xyz(&v, angles);
  EXPECT_EQ(v.x, static_cast<float>(std::cos(static_cast<double>(kPi / 2))));
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(v.z, 1.0f);
}

// transform_and_project visits every triangle once; the slots of the ones
// after the list's end stay as they are.
TEST_F(TriangleListTest, EveryTriangleOnceAndNothingAfterTheList) {
  add(1, 1, 0, 1, 1, 0, 1, 1, 0, 3);
  add(2, 0, 2, 2, 0, 2, 2, 0, 2, 4);
  tri_list[6] = {5, 6, 7, 8};
  transform_and_project(kZero, kZero, kZero, kZero);
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(tri_list[s].x, 320.0f);
    EXPECT_EQ(tri_list[s].y, 260.0f);
    EXPECT_EQ(tri_list[s + 3].x, 320.0f);
    EXPECT_EQ(tri_list[s + 3].y, 100.0f);
  }
  EXPECT_EQ(tri_list[6].x, 5.0f);
  EXPECT_EQ(tri_list[6].y, 6.0f);
}

TEST_F(TriangleListTest, AnEmptyListIsLeftUntouched) {
  for (int s = 0; s < 6; ++s) tri_list[s] = {1.5f, 2.5f, 3.5f, 4.0f};
  const float camera_position[3] = {1, 2, 3};
  const float object_angles[3] = {0.5f, 0.6f, 0.7f};
  const float object_position[3] = {-1, -2, -3};
  const float camera_angles[3] = {0.1f, 0.2f, 0.3f};
  transform_and_project(camera_position, object_angles, object_position, camera_angles);
  EXPECT_EQ(tri_count, 0);
  for (int s = 0; s < 6; ++s) {
    EXPECT_EQ(tri_list[s].x, 1.5f);
    EXPECT_EQ(tri_list[s].y, 2.5f);
    EXPECT_EQ(tri_list[s].z, 3.5f);
    EXPECT_EQ(tri_list[s].colour, 4.0f);
  }
}

// z = -2 makes d zero (and z below it negative): the divisions give
// infinities or NaN, the projection completes and the next triangle is
// projected as usual.
TEST_F(TriangleListTest, DepthMinusTwoCompletes) {
  add(0, 0, -2, 1, 1, -2, -1, 0, -2, 5);
  add(1, 0, -3, 1, 1, -5, 0, 0, -2.5f, 6);
  add(1, 1, 0, 1, 1, 0, 1, 1, 0, 7);
  transform_and_project(kZero, kZero, kZero, kZero);
  EXPECT_TRUE(std::isnan(tri_list[0].x));
  EXPECT_TRUE(std::isinf(tri_list[1].x));
  EXPECT_TRUE(std::isinf(tri_list[1].y));
  EXPECT_EQ(tri_list[2].x, -INFINITY);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(tri_list[s].z, -2.0f);
  EXPECT_EQ(tri_list[3].x, 160.0f - 320.0f);  // 1 / -0.5
  EXPECT_EQ(tri_list[4].z, -5.0f);
  for (int s = 6; s < 9; ++s) {
    EXPECT_EQ(tri_list[s].x, 320.0f);
    EXPECT_EQ(tri_list[s].y, 260.0f);
  }
}

}  // namespace
