// triangle_list.cpp - the triangle list, the rotation and translation into
// camera space, and the perspective projection.
//
// Numbers: every coordinate, sine, cosine and projection value that the
// renderer keeps is a 32-bit float. Each formula is evaluated in double (the
// product of two floats is exact there, as in the FPU's registers) and
// rounded to a float once, when its result is stored. Sines and cosines are
// taken in double from the float angles and rounded to floats before use.
//
// The projection divides by d = 1 + z / 2, which is 0 for z = -2 and negative
// behind that plane. Floating point does not trap, so such a division gives
// an infinity or NaN that is stored and never drawn: the rasteriser skips
// every triangle with a vertex nearer than z = 0.2.
#include "render3d/triangle_list.h"

#include <cmath>

Triangle3 tri_list[TRI_LIST_SLOTS];
int16_t tri_count = 0;

// Slots the walks visit: tri_count kept within the list.
static int16_t tri_list_used() {
  if (tri_count < 0) return 0;
  if (tri_count > TRI_LIST_SLOTS) return TRI_LIST_SLOTS;
  return tri_count;
}

static void tri_list_set(Triangle3* slot, const float p[3], float colour) {
  slot->x = p[0];
  slot->y = p[1];
  slot->z = p[2];
  slot->colour = colour;
}

void tri_list_reset() { tri_count = 0; }

void tri_list_add(const float a[3], const float b[3], const float c[3], uint8_t colour) {
  if (tri_count < 0 || tri_count > TRI_LIST_SLOTS - 3) return;
  const float value = static_cast<float>(colour);
  Triangle3* slot = &tri_list[tri_count];
  tri_list_set(&slot[0], a, value);
  tri_list_set(&slot[1], b, value);
  tri_list_set(&slot[2], c, value);
  tri_count = static_cast<int16_t>(tri_count + 3);
}

void rotate_xyz(Triangle3* v, const float angles[3]) {
  const float cos_a = static_cast<float>(std::cos(static_cast<double>(angles[0])));
  const float sin_a = static_cast<float>(std::sin(static_cast<double>(angles[0])));
  const float cos_b = static_cast<float>(std::cos(static_cast<double>(angles[1])));
  const float sin_b = static_cast<float>(std::sin(static_cast<double>(angles[1])));
  const float cos_c = static_cast<float>(std::cos(static_cast<double>(angles[2])));
  const float sin_c = static_cast<float>(std::sin(static_cast<double>(angles[2])));
  const double x = v->x;
  const double y = v->y;
  const double z = v->z;

  // In the x-z plane by a.
  const float x1 = static_cast<float>(x * cos_a - z * sin_a);
  const float z1 = static_cast<float>(z * cos_a + x * sin_a);
  // In the y-z plane by b.
  const float y2 = static_cast<float>(y * cos_b - static_cast<double>(z1) * sin_b);
  const float z2 = static_cast<float>(y * sin_b + static_cast<double>(z1) * cos_b);
  // In the x-y plane by c.
  const float x3 = static_cast<float>(static_cast<double>(x1) * cos_c - static_cast<double>(y2) * sin_c);
  const float y3 = static_cast<float>(static_cast<double>(y2) * cos_c + static_cast<double>(x1) * sin_c);

  v->x = x3;
  v->y = y3;
  v->z = z2;
}

static void translate(Triangle3* v, const float offset[3]) {
  v->x = v->x + offset[0];
  v->y = v->y + offset[1];
  v->z = v->z + offset[2];
}

void transform_triangle(Triangle3* t, const float camera_position[3], const float object_angles[3],
                        const float object_position[3], const float camera_angles[3]) {
  for (int k = 0; k < 3; ++k) {
    rotate_xyz(&t[k], object_angles);
    translate(&t[k], object_position);
    rotate_xyz(&t[k], camera_angles);
    translate(&t[k], camera_position);
  }
}

void project_triangle(Triangle3* t) {
  for (int k = 0; k < 3; ++k) {
    Triangle3* v = &t[k];
    const float d = static_cast<float>(static_cast<double>(v->z) * 90.0 / 180.0 + 1.0);
    float sx = static_cast<float>(static_cast<double>(v->x) / static_cast<double>(d));
    float sy = static_cast<float>(static_cast<double>(v->y) / static_cast<double>(d));
    sx = 160.0f * sx;
    sy = 160.0f * sy;
    sx = 160.0f + sx;
    sy = 100.0f + sy;
    v->x = sx;
    v->y = sy;
  }
}

void transform_and_project(const float camera_position[3], const float object_angles[3], const float object_position[3],
                           const float camera_angles[3]) {
  const int16_t used = tri_list_used();
  for (int16_t s = 0; s < used; s = static_cast<int16_t>(s + 3)) {
    transform_triangle(&tri_list[s], camera_position, object_angles, object_position, camera_angles);
  }
  for (int16_t s = 0; s < used; s = static_cast<int16_t>(s + 3)) project_triangle(&tri_list[s]);
}
