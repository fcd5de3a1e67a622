// sdf.cpp - signed distance functions.
#include "sdf.h"

namespace assetgen {

// Works in the segment's own frame, centred on its midpoint; a and b must differ, because the
// direction is divided by the length.
double sd_stroke(Vec2 p, Vec2 a, Vec2 b, double half, double extend) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = dm::sqrt(dx * dx + dy * dy);
  const double ux = dx / length, uy = dy / length;
  const double px = p.x - (a.x + b.x) * 0.5, py = p.y - (a.y + b.y) * 0.5;
  const double along = px * ux + py * uy;
  const double across = -px * uy + py * ux;
  const double qx = (along < 0 ? -along : along) - (length * 0.5 + extend);
  const double qy = (across < 0 ? -across : across) - half;
  const double ox = qx > 0 ? qx : 0, oy = qy > 0 ? qy : 0;
  const double inside = qx > qy ? qx : qy;
  // Outside, this is the distance to the nearest edge or corner: qx 3 and qy 4 give 5. Inside, the
  // larger negative value is the nearest edge.
  return dm::sqrt(ox * ox + oy * oy) + (inside < 0 ? inside : 0);
}

// Needs x0 <= x1 and y0 <= y1, or the half sizes turn negative.
double sd_box(Vec2 p, double x0, double y0, double x1, double y1) {
  const double cx = (x0 + x1) * 0.5, cy = (y0 + y1) * 0.5;
  const double hx = (x1 - x0) * 0.5, hy = (y1 - y0) * 0.5;
  const double qx = (p.x > cx ? p.x - cx : cx - p.x) - hx;
  const double qy = (p.y > cy ? p.y - cy : cy - p.y) - hy;
  const double ox = qx > 0 ? qx : 0, oy = qy > 0 ? qy : 0;
  const double inside = qx > qy ? qx : qy;
  return dm::sqrt(ox * ox + oy * oy) + (inside < 0 ? inside : 0);
}

// Scales to a unit circle and back by the smaller radius: with radii 10 and 5, a point 20 along x
// gives 5, not 10.
double sd_ellipse(Vec2 p, Vec2 c, double rx, double ry) {
  const double nx = (p.x - c.x) / rx, ny = (p.y - c.y) / ry;
  const double k = dm::sqrt(nx * nx + ny * ny);
  const double r = rx < ry ? rx : ry;
  return (k - 1.0) * r;
}

// Folding the ellipse distance inherits its scaling: radii 10 and 5 with half 1 span 8 to 12 along
// x but 4 to 6 along y.
double sd_ring(Vec2 p, Vec2 c, double rx, double ry, double half) {
  const double d = sd_ellipse(p, c, rx, ry);
  return (d < 0 ? -d : d) - half;
}

}  // namespace assetgen
