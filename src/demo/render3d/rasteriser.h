// rasteriser.h - the back half of the 3D renderer: flat-coloured scan-line
// fills of the projected tri_list into vga_buffer.
//
// No depth buffer and no sorting: the triangles are painted from the last of
// the list to the first, so earlier triangles end up on top. A triangle with
// a vertex nearer than z = 0.2 is not drawn at all. Drawing rewrites the
// list: each drawn triangle's slots end up in top, middle, bottom order with
// whole-number y.
#pragma once

#include <cstdint>

#include "render3d/triangle_list.h"

// Draws every triangle of tri_list, the last first, each in the colour of
// its first slot.
void draw_tri_list();

// One triangle: near test, ordering by y, rows truncated and written back
// into the three slots, split at the middle row, then both halves.
void draw_triangle(Triangle3* v1, Triangle3* v2, Triangle3* v3, uint8_t colour);

// Rows from the top vertex a down to the middle row b.y inclusive, between
// the edges a-b and a-m (m: the split point on the long edge).
void fill_upper_half(const Triangle3* a, const Triangle3* b, const Triangle3* m, uint8_t colour);

// Rows from the bottom vertex r up to the row below the middle vertex p,
// between the edges r-p and r-q (q: the split point).
void fill_lower_half(const Triangle3* p, const Triangle3* q, const Triangle3* r, uint8_t colour);

// Row y from column trunc(min(x1, x2)) to the last integer below
// max(x1, x2), clipped to columns 0..319 and rows 0..199.
void fill_span(float x1, float x2, float y, uint8_t colour);
