// triangle_list.h - the front half of the 3D renderer: the per-object list of
// triangles and its transform from model space to the screen.
//
// A caller fills tri_list with the triangles of one object (tri_list_reset,
// then tri_list_add for each), turns every vertex in place into camera space
// and on to screen coordinates with one transform_and_project, and draws the
// list with draw_tri_list (rasteriser.h). The drawing rewrites the slots, so
// the list is rebuilt before every transform.
//
// Camera space has z as depth, larger farther. After the projection a slot
// holds screen x (column, centre 160), screen y (row, downward, centre 100),
// the camera-space z and the colour; x and y stay floats.
#pragma once

#include <cstdint>

// One vertex slot: position and the triangle's palette index held as a float.
struct Triangle3 {
  float x;
  float y;
  float z;
  float colour;
};

enum { TRI_LIST_SLOTS = 600, TRI_LIST_MAX_TRIS = 200 };

// Triangle k occupies slots 3k, 3k + 1, 3k + 2; all three carry its colour.
extern Triangle3 tri_list[TRI_LIST_SLOTS];
// Slots in use, a multiple of 3, at most TRI_LIST_SLOTS.
extern int16_t tri_count;

// Empties the list.
void tri_list_reset();

// Appends the triangle a, b, c (x, y, z each) with its colour. A full list
// (200 triangles) takes no more: the triangle is dropped and tri_count stays,
// so an object of more triangles shows its first 200.
void tri_list_add(const float a[3], const float b[3], const float c[3], uint8_t colour);

// Moves every vertex of the list in place: rotation by object_angles, plus
// object_position, rotation by camera_angles, plus camera_position, then the
// perspective projection. Angles are radians; the vectors are not changed.
void transform_and_project(const float camera_position[3], const float object_angles[3], const float object_position[3],
                           const float camera_angles[3]);

// The steps of transform_and_project.

// Turns one vertex by the angles (a, b, c): in the x-z plane by a, then in the
// y-z plane by b, then in the x-y plane by c, each step using the values the
// one before stored.
void rotate_xyz(Triangle3* v, const float angles[3]);
// The model-to-camera transform of the three slots t[0], t[1], t[2]; their
// colours are not touched.
void transform_triangle(Triangle3* t, const float camera_position[3], const float object_angles[3],
                        const float object_position[3], const float camera_angles[3]);
// The projection of the three slots t[0], t[1], t[2]: x and y become screen
// coordinates, z keeps the depth.
void project_triangle(Triangle3* t);

// Back to the values the program is loaded with (demo_state_reset).
void triangle_list_state_reset();
