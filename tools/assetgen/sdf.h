// sdf.h - signed distances of simple shapes (negative inside), for
// lettering and outlines.
#pragma once

#include "art.h"

namespace assetgen {

struct Vec2 {
  double x = 0, y = 0;
};

// A box of half-width `half` along the segment a-b, reaching `extend`
// beyond both ends.
double sd_stroke(Vec2 p, Vec2 a, Vec2 b, double half, double extend);
// An axis-aligned box from (x0, y0) to (x1, y1).
double sd_box(Vec2 p, double x0, double y0, double x1, double y1);
// A ring round an ellipse with radii rx, ry, `half` thick on each side.
double sd_ring(Vec2 p, Vec2 c, double rx, double ry, double half);
// An ellipse with radii rx, ry (approximate distance, exact sign).
double sd_ellipse(Vec2 p, Vec2 c, double rx, double ry);

inline double sd_union(double a, double b) { return a < b ? a : b; }
inline double sd_intersect(double a, double b) { return a > b ? a : b; }
inline double sd_subtract(double a, double b) { return a > -b ? a : -b; }

}  // namespace assetgen
