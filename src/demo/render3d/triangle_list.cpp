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
#include <cstring>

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

// The sines and cosines of a set of angles (a, b, c), rounded to floats. Every
// vertex of one transform turns by the same angles, so they are taken once
// per transform; the values are the same whichever vertex asks.
struct Rotation {
  float cos_a;
  float sin_a;
  float cos_b;
  float sin_b;
  float cos_c;
  float sin_c;
};

static Rotation rotation_of(const float angles[3]) {
  Rotation r;
  r.cos_a = static_cast<float>(std::cos(static_cast<double>(angles[0])));
  r.sin_a = static_cast<float>(std::sin(static_cast<double>(angles[0])));
  r.cos_b = static_cast<float>(std::cos(static_cast<double>(angles[1])));
  r.sin_b = static_cast<float>(std::sin(static_cast<double>(angles[1])));
  r.cos_c = static_cast<float>(std::cos(static_cast<double>(angles[2])));
  r.sin_c = static_cast<float>(std::sin(static_cast<double>(angles[2])));
  return r;
}

static void rotate_by(Triangle3* v, const Rotation& r) {
  const double x = v->x;
  const double y = v->y;
  const double z = v->z;

  // In the x-z plane by a.
  const float x1 = static_cast<float>(x * r.cos_a - z * r.sin_a);
  const float z1 = static_cast<float>(z * r.cos_a + x * r.sin_a);
  // In the y-z plane by b.
  const float y2 = static_cast<float>(y * r.cos_b - static_cast<double>(z1) * r.sin_b);
  const float z2 = static_cast<float>(y * r.sin_b + static_cast<double>(z1) * r.cos_b);
  // In the x-y plane by c.
  const float x3 = static_cast<float>(static_cast<double>(x1) * r.cos_c - static_cast<double>(y2) * r.sin_c);
  const float y3 = static_cast<float>(static_cast<double>(y2) * r.cos_c + static_cast<double>(x1) * r.sin_c);

  v->x = x3;
  v->y = y3;
  v->z = z2;
}

void rotate_xyz(Triangle3* v, const float angles[3]) { rotate_by(v, rotation_of(angles)); }

static void translate(Triangle3* v, const float offset[3]) {
  v->x = v->x + offset[0];
  v->y = v->y + offset[1];
  v->z = v->z + offset[2];
}

// The model-to-camera transform of n slots from v.
static void transform_slots(Triangle3* v, int n, const float camera_position[3], const Rotation& object_rotation,
                            const float object_position[3], const Rotation& camera_rotation) {
  for (int k = 0; k < n; ++k) {
    rotate_by(&v[k], object_rotation);
    translate(&v[k], object_position);
    rotate_by(&v[k], camera_rotation);
    translate(&v[k], camera_position);
  }
}

void transform_triangle(Triangle3* t, const float camera_position[3], const float object_angles[3],
                        const float object_position[3], const float camera_angles[3]) {
  transform_slots(t, 3, camera_position, rotation_of(object_angles), object_position, rotation_of(camera_angles));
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
  const Rotation object_rotation = rotation_of(object_angles);
  const Rotation camera_rotation = rotation_of(camera_angles);
  // Whole triangles: the walk by threes takes the last one whole.
  const int slots = (used + 2) / 3 * 3;
  transform_slots(tri_list, slots, camera_position, object_rotation, object_position, camera_rotation);
  for (int16_t s = 0; s < used; s = static_cast<int16_t>(s + 3)) project_triangle(&tri_list[s]);
}

void triangle_list_state_reset() {
  std::memset(tri_list, 0, sizeof tri_list);
  tri_count = 0;
}
