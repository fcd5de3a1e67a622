// rasteriser.cpp - scan-line fills of the projected triangles.
//
// A triangle is ordered by screen y, its rows truncated to whole numbers, and
// split at the middle row: the upper half walks down from the top vertex to
// the middle row, the lower half up from the bottom vertex to the row below
// it. Each half starts both edge positions at its apex and adds a slope per
// row, every sum rounded to a float, so the pixels follow that accumulated
// rounding. Each formula is evaluated in double and rounded to a float when
// stored, as in the transform.
//
// Clipping is by stopping, not skipping: the upper half stops at its first
// row above row 0 or past row 199, so a triangle whose top lies above the
// screen draws no upper rows at all; the lower half stops at its first row
// above row 0 or past row 200 (row 200 itself is ignored by the span), so a
// bottom vertex below row 200 draws no lower rows.
//
// A half of zero height divides by zero (and a triangle on one row divides
// zero by zero for its split point). Floating point does not trap, and those
// results are never applied: a zero-height upper half draws only its one row
// from top.x to top.x, a zero-height lower half no row.
#include "render3d/rasteriser.h"

#include <cmath>
#include <cstring>

#include "gfx/float_to_int.h"
#include "gfx/screens.h"

// The first column past a span that walks from a column of 0..319 while the
// column is below hi and at most 319. A whole number c is below hi exactly
// when it is below ceil(hi), so the walk ends at ceil(hi), at 320 at most,
// and at once for a NaN hi.
static int32_t raster_span_end(float hi) {
  if (!(hi > 0.0f)) return 0;
  if (hi > 320.0f) return 320;
  return static_cast<int32_t>(std::ceil(hi));
}

// Stores colour into p[0..n). Spans are mostly a few pixels long: two
// overlapping stores of 8, 4 or 2 bytes cover any length up to 16 without a
// call (a plain byte loop here becomes a call to memset for every span).
static void raster_fill(uint8_t* p, int32_t n, uint8_t colour) {
  if (n > 16) {
    std::memset(p, colour, static_cast<size_t>(n));
    return;
  }
  const uint64_t wide = 0x0101010101010101ull * colour;
  if (n >= 8) {
    std::memcpy(p, &wide, 8);
    std::memcpy(p + n - 8, &wide, 8);
  } else if (n >= 4) {
    std::memcpy(p, &wide, 4);
    std::memcpy(p + n - 4, &wide, 4);
  } else if (n >= 2) {
    std::memcpy(p, &wide, 2);
    std::memcpy(p + n - 2, &wide, 2);
  } else if (n == 1) {
    p[0] = colour;
  }
}

void fill_span(float x1, float x2, float y, uint8_t colour) {
  if (y < 0.0f || y > 199.0f) return;
  if ((x1 < 0.0f && x2 < 0.0f) || (x1 > 319.0f && x2 > 319.0f)) return;

  float lo = x1;
  float hi = x2;
  if (x1 > x2) {
    lo = x2;
    hi = x1;
  }

  // The walk from trunc(lo) stores nothing before column 0, so it starts
  // there at once: the same pixels without thousands of idle steps for an
  // edge far off the left side.
  const int32_t row = ftoi16(y);
  int16_t column = ftoi16(lo);
  if (column < 0) column = 0;
  // The span's clipping keeps every store inside the buffer, on rows 0..199;
  // a NaN row (truncated to -32768) stores nothing.
  if (row < 0 || row >= SCREEN_BYTES / 320) return;
  uint8_t* const line = vga_buffer + row * 320;
  const int32_t end = raster_span_end(hi);
  if (end > column) raster_fill(line + column, end - column, colour);
}

// (u1 - u0) / (v1 - v0), rounded to a float.
static float raster_slope(float u0, float u1, float v0, float v1) {
  return static_cast<float>((static_cast<double>(u1) - static_cast<double>(u0)) /
                            (static_cast<double>(v1) - static_cast<double>(v0)));
}

void fill_upper_half(const Triangle3* a, const Triangle3* b, const Triangle3* m, uint8_t colour) {
  const float s1 = raster_slope(a->x, b->x, a->y, b->y);
  const float s2 = raster_slope(a->x, m->x, a->y, m->y);
  float xa = a->x;
  float xb = a->x;
  float y = a->y;
  while (y <= b->y) {
    if (y < 0.0f) return;
    if (y > 199.0f) return;
    fill_span(xa, xb, y, colour);
    xa = xa + s1;
    xb = xb + s2;
    y = y + 1.0f;
  }
}

void fill_lower_half(const Triangle3* p, const Triangle3* q, const Triangle3* r, uint8_t colour) {
  const float s1 = raster_slope(p->x, r->x, p->y, r->y);
  const float s2 = raster_slope(q->x, r->x, q->y, r->y);
  float xa = r->x;
  float xb = r->x;
  float y = r->y;
  while (y > p->y) {
    if (y < 0.0f) return;
    if (y > 200.0f) return;
    fill_span(xa, xb, y, colour);
    xa = xa - s1;
    xb = xb - s2;
    y = y - 1.0f;
  }
}

// A slot's y truncated toward zero to a whole row, as a float.
static float raster_row(float y) { return static_cast<float>(ftoi16(y)); }

void draw_triangle(Triangle3* v1, Triangle3* v2, Triangle3* v3, uint8_t colour) {
  // Near test; a NaN depth fails it too.
  if (!(v1->z >= 0.2f) || !(v2->z >= 0.2f) || !(v3->z >= 0.2f)) return;

  // Top, middle and bottom by this exact sequence of comparisons; its
  // tie-breaks decide which slot a shared row comes from.
  const Triangle3* top;
  const Triangle3* middle;
  const Triangle3* bottom;
  if (v3->y >= v2->y && v3->y > v1->y) {
    bottom = v3;
    if (v2->y > v1->y) {
      middle = v2;
      top = v1;
    } else {
      middle = v1;
      top = v2;
    }
  } else if (v2->y > v1->y && v2->y > v3->y) {
    bottom = v2;
    if (v3->y > v1->y) {
      middle = v3;
      top = v1;
    } else {
      middle = v1;
      top = v3;
    }
  } else {
    bottom = v1;
    if (v3->y > v2->y) {
      middle = v3;
      top = v2;
    } else {
      middle = v2;
      top = v3;
    }
  }

  // The ordered vertices go back into the slots, first top, then middle,
  // then bottom; the slots are the vertices, so read all of them first. z
  // and colour stay in their slots.
  const float top_x = top->x;
  const float top_y = raster_row(top->y);
  const float middle_x = middle->x;
  const float middle_y = raster_row(middle->y);
  const float bottom_x = bottom->x;
  const float bottom_y = raster_row(bottom->y);
  v1->x = top_x;
  v1->y = top_y;
  v2->x = middle_x;
  v2->y = middle_y;
  v3->x = bottom_x;
  v3->y = bottom_y;

  // The split point: where the middle row meets the long edge top-bottom.
  Triangle3 split = {0.0f, 0.0f, 0.0f, 0.0f};
  split.y = v2->y;
  const double ratio = (static_cast<double>(v2->y) - static_cast<double>(v1->y)) /
                       (static_cast<double>(v3->y) - static_cast<double>(v1->y));
  split.x = static_cast<float>(static_cast<double>(v1->x) +
                               ratio * (static_cast<double>(v3->x) - static_cast<double>(v1->x)));

  fill_upper_half(v1, v2, &split, colour);
  fill_lower_half(v2, &split, v3, colour);
}

void draw_tri_list() {
  int16_t used = tri_count;
  if (used > TRI_LIST_SLOTS) used = TRI_LIST_SLOTS;
  for (int32_t s = used - 3; s >= 0; s -= 3) {
    Triangle3* t = &tri_list[s];
    if (!(static_cast<double>(t[0].z) > 0.1 && static_cast<double>(t[1].z) > 0.1 &&
          static_cast<double>(t[2].z) > 0.1)) {
      continue;
    }
    const uint8_t colour = static_cast<uint8_t>(ftoi16(t[0].colour));
    draw_triangle(&t[0], &t[1], &t[2], colour);
  }
}
