// tower.cpp - toti0.pcx .. toti4.pcx: a lighthouse-like tower on a rock,
// 320x834 as one picture, cut into the five strips the tower scene stacks.
//
// The strips share tower_palette(): fifteen hue groups of seventeen
// lighting phases. Every surface is shaded by the direction it faces: the
// phase of a pixel grows steadily with the azimuth of its surface, from the
// left rim (phase 0) to the right rim (phase 16), and the palette's
// brightness over the phases is one smooth bump (brightest at phase 6, so
// the light comes from the left). When the scene rotates entries 1..255,
// every pixel moves on one phase: the bright band sweeps across each round
// surface as if the tower turned in the light, and after seventeen steps
// each group has taken the next group's hue. Lit windows, the beacon and
// the stars sit at the bright phases and twinkle as the palette turns.
#include <algorithm>
#include <string>
#include <vector>

#include "pictures.h"

namespace assetgen {

namespace {

// Hue groups (index into tower_palette).
constexpr int kSteel = 0, kTeal = 2, kGold = 5, kAmber = 6, kRed = 8, kRock = 11, kViolet = 13;
constexpr int kCx = 160;
constexpr double kAspect = 1.2;

// The peak colour of each hue group, round the colour wheel and back.
const uint32_t kGroupColour[kTowerGroups] = {
    0x7090E0, 0x5AAAE8, 0x4CCAC4, 0x64D890, 0xB8D866, 0xF4CC58, 0xFAA24A, 0xF07A50,
    0xE85464, 0xE0529A, 0xC858CC, 0x9C60E4, 0x7866EC, 0x6470E6, 0x6880E2,
};

double phase_brightness(int phase) {
  const double c = dm::cos(dm::kTau * (phase - 6) / static_cast<double>(kTowerPhases));
  return 0.06 + 0.94 * dm::pow(0.5 + 0.5 * c, 2.0);
}

// Phase of a surface point at horizontal offset u (-1 left rim .. 1 right rim).
int phase_of(double u) {
  u = clampd(u, -0.999, 0.999);
  const double azimuth = dm::atan2(u, dm::sqrt(1.0 - u * u));  // -pi/2 .. pi/2
  return clampi(static_cast<int>((azimuth / dm::kPi + 0.5) * kTowerPhases), 0, kTowerPhases - 1);
}

// Phase of facet f of n facets across the visible half.
int facet_phase(double u, int n, int* facet) {
  u = clampd(u, -0.999, 0.999);
  const double azimuth = dm::atan2(u, dm::sqrt(1.0 - u * u));
  const int f = clampi(static_cast<int>((azimuth / dm::kPi + 0.5) * n), 0, n - 1);
  if (facet) *facet = f;
  return clampi(static_cast<int>((f + 0.5) / n * kTowerPhases), 0, kTowerPhases - 1);
}

constexpr int kDark = 14;   // a phase in the palette's trough
constexpr int kBright = 6;  // the peak

struct Canvas {
  Picture& pic;
  void put(int x, int y, int group, int phase) {
    if (x < 0 || x >= pic.width || y < 0 || y >= pic.height) return;
    pic.at(x, y) = static_cast<uint8_t>(tower_index(group, imod(phase, kTowerPhases)));
  }
};

// A round section: rows [y0, y1), radius from r0 at y0 to r1 at y1.
void cylinder(Canvas& c, int y0, int y1, double r0, double r1, int group) {
  for (int y = y0; y < y1; ++y) {
    const double r = mix(r0, r1, (y - y0) / static_cast<double>(y1 - y0 > 1 ? y1 - y0 - 1 : 1));
    for (int x = kCx - static_cast<int>(r) - 1; x <= kCx + static_cast<int>(r) + 1; ++x) {
      const double u = (x + 0.5 - kCx) / r;
      if (u <= -1.0 || u >= 1.0) continue;
      c.put(x, y, group, phase_of(u));
    }
  }
}

// A ring moulding: a short wide cylinder lit on top, with a shadow under it.
void moulding(Canvas& c, int y, int height, double r, int group) {
  cylinder(c, y, y + height, r, r, group);
  for (int x = kCx - static_cast<int>(r); x <= kCx + static_cast<int>(r); ++x) {
    const double u = (x + 0.5 - kCx) / r;
    if (u <= -1.0 || u >= 1.0) continue;
    c.put(x, y, group, clampi(phase_of(u) - 2, 2, 10));  // the lit top edge leans to the peak
  }
}

// Window slits on a round section between rows y0 and y1.
void windows(Canvas& c, int y0, int y1, double r, int facets, int height, int spacing, uint32_t seed, int lit_group) {
  for (int wy = y0; wy + height <= y1; wy += spacing) {
    for (int f = 0; f < facets; ++f) {
      const double a0 = -dm::kPi / 2 + (f + 0.30) * dm::kPi / facets;
      const double a1 = -dm::kPi / 2 + (f + 0.70) * dm::kPi / facets;
      const int x0 = kCx + static_cast<int>(dm::floor(dm::sin(a0) * r + 0.5));
      const int x1 = kCx + static_cast<int>(dm::floor(dm::sin(a1) * r + 0.5));
      if (x1 - x0 < 2) continue;
      const double roll = hash01(f, wy, seed);
      const bool lit = roll < 0.62;
      const int group = roll < 0.08 ? kTeal : (roll < 0.30 ? kAmber : lit_group);
      for (int y = wy; y < wy + height; ++y) {
        for (int x = x0; x < x1; ++x) {
          if (lit) {
            c.put(x, y, group, y == wy ? kBright + 1 : kBright);
          } else {
            c.put(x, y, kSteel, kDark);
          }
        }
      }
      // A sill under each window catches the light.
      for (int x = x0 - 1; x <= x1; ++x) c.put(x, wy + height, kSteel, kBright - 1);
    }
  }
}

}  // namespace

Palette6 tower_palette() {
  Palette6 pal{};
  for (int g = 0; g < kTowerGroups; ++g) {
    const Colour base = hex(kGroupColour[g]);
    for (int s = 0; s < kTowerPhases; ++s) {
      const double b = phase_brightness(s);
      Colour c = scale(base, b);
      c = lerp(c, hex(0xFFFFFF), 0.35 * smoothstep(0.75, 1.0, b));  // white-hot at the peak
      pal[static_cast<size_t>(tower_index(g, s))] = to6(c);
    }
  }
  return pal;
}

std::vector<Picture> make_tower() {
  Picture tall("tower", 320, kTowerHeight);
  Canvas c{tall};

  // Night sky: black (never cycled) with stars that twinkle as it turns.
  Rng rng(834);
  for (int i = 0; i < 400; ++i) {
    const int x = rng.range(0, 159) * 2, y = rng.range(0, 800);
    const int group = rng.uniform() < 0.7 ? rng.range(0, 1) : rng.range(0, kTowerGroups - 1);
    const int phase = kBright + rng.range(-2, 2);
    c.put(x, y, group, phase);
    c.put(x + 1, y, group, phase);
    if (rng.uniform() < 0.12) {  // a few larger ones, a small cross
      c.put(x, y - 1, group, phase + 3);
      c.put(x + 1, y + 1, group, phase + 3);
      c.put(x - 2, y, group, phase + 3);
      c.put(x + 3, y, group, phase + 3);
    }
  }

  // The moon beside the spire: a sphere whose terminator sweeps as the
  // palette turns, like the moon's phases.
  {
    const double mx = 250.0, my = 112.0, mr = 32.0;
    for (int y = 70; y < 160; ++y) {
      for (int x = 210; x < 300; ++x) {
        const double u = (x + 0.5 - mx) / mr, v = (y + 0.5 - my) * kAspect / mr;
        if (u * u + v * v >= 1.0) continue;
        // Phase by the azimuth of the sphere's surface.
        const int phase = phase_of(u / dm::sqrt(1.0 - v * v));
        c.put(x, y, kGold, phase);
      }
    }
  }

  // Beacon and mast.
  for (int y = 0; y < 14; ++y) {
    for (int x = kCx - 6; x < kCx + 6; ++x) {
      const double dx = x + 0.5 - kCx, dy = (y + 0.5 - 7.0) * kAspect;
      if (dx * dx + dy * dy < 30.0) c.put(x, y, kRed, phase_of(dx / 5.5));
    }
  }
  for (int y = 14; y < 44; ++y) {
    for (int x = kCx - 2; x < kCx + 2; ++x) c.put(x, y, kSteel, x < kCx ? 5 : 9);
    if (y % 8 == 0) {
      for (int x = kCx - 4; x < kCx + 4; ++x) c.put(x, y, kSteel, kBright);
    }
  }

  // The spire: a cone with banded rings.
  cylinder(c, 44, 160, 3.0, 24.0, kSteel);
  for (int y = 60; y < 160; y += 20) {
    const double r = mix(3.0, 24.0, (y - 44) / 115.0) + 2.0;
    moulding(c, y, 3, r, kTeal);
  }

  // The lantern: galleries round a glass room full of light.
  moulding(c, 160, 8, 31.0, kSteel);
  for (int y = 168; y < 226; ++y) {
    for (int x = kCx - 34; x <= kCx + 34; ++x) {
      const double u = (x + 0.5 - kCx) / 34.0;
      if (u <= -1.0 || u >= 1.0) continue;
      int facet = 0;
      const int phase = facet_phase(u, 12, &facet);
      // Mullions at the facet edges, glass between them.
      const double a = dm::atan2(u, dm::sqrt(1.0 - u * u));
      const double within = (a / dm::kPi + 0.5) * 12.0 - facet;
      const bool frame = within < 0.16 || within > 0.84 || y < 171 || y > 222 || (y > 194 && y < 198);
      if (frame) {
        c.put(x, y, kSteel, phase);
      } else {
        // Glass glows from inside: bright gold in the middle, teal to the rims.
        const int glow = (u * u < 0.45) ? kGold : kTeal;
        c.put(x, y, glow, kBright + (y - 168) / 20 - 1);
      }
    }
  }
  moulding(c, 226, 10, 41.0, kSteel);
  // Crenellations on the gallery.
  for (int x = kCx - 40; x <= kCx + 40; ++x) {
    const double u = (x + 0.5 - kCx) / 41.0;
    if (u <= -1.0 || u >= 1.0) continue;
    int facet = 0;
    facet_phase(u, 10, &facet);
    const double a = dm::atan2(u, dm::sqrt(1.0 - u * u));
    const double within = (a / dm::kPi + 0.5) * 10.0 - facet;
    if (within > 0.2 && within < 0.8) {
      for (int y = 221; y < 226; ++y) c.put(x, y, kSteel, phase_of(u));
    }
  }
  cylinder(c, 236, 256, 40.0, 30.0, kSteel);

  // The shaft: tapering upwards, ring mouldings, windows between them.
  cylinder(c, 256, 690, 30.0, 42.0, kSteel);
  const int kRings[] = {256, 340, 430, 520, 610, 686};
  for (size_t i = 0; i + 1 < sizeof kRings / sizeof kRings[0]; ++i) {
    const int y0 = kRings[i], y1 = kRings[i + 1];
    const double r0 = mix(30.0, 42.0, (y0 - 256) / 434.0), r1 = mix(30.0, 42.0, (y1 - 256) / 434.0);
    windows(c, y0 + 16, y1 - 8, (r0 + r1) * 0.5, 8, 12, 22, 50u + static_cast<uint32_t>(i), kGold);
    // Shadow under the moulding above.
    for (int y = y0 + 6; y < y0 + 9; ++y) {
      const double r = mix(30.0, 42.0, (y - 256) / 434.0);
      for (int x = kCx - static_cast<int>(r); x <= kCx + static_cast<int>(r); ++x) {
        const double u = (x + 0.5 - kCx) / r;
        if (u > -1.0 && u < 1.0) c.put(x, y, kSteel, phase_of(u) + 5);
      }
    }
    moulding(c, y0, 6, r0 + 5.0, kSteel);
  }

  // The base: stepped plinths with arched windows and a door.
  cylinder(c, 690, 724, 52.0, 52.0, kViolet);
  moulding(c, 690, 5, 56.0, kSteel);
  windows(c, 700, 722, 52.0, 10, 14, 30, 90u, kAmber);
  cylinder(c, 724, 764, 60.0, 60.0, kViolet);
  moulding(c, 724, 5, 64.0, kSteel);
  windows(c, 734, 762, 60.0, 12, 12, 30, 91u, kGold);
  cylinder(c, 764, 800, 70.0, 72.0, kViolet);
  moulding(c, 764, 5, 74.0, kSteel);
  // Buttresses: narrow lit ribs down the lowest plinth.
  for (int b = -3; b <= 3; ++b) {
    const double a = b * dm::kPi / 8.0;
    const int bx = kCx + static_cast<int>(dm::floor(dm::sin(a) * 71.0 + 0.5));
    for (int y = 769; y < 800; ++y) {
      for (int x = bx - 3; x < bx + 3; ++x) c.put(x, y, kSteel, phase_of((x + 0.5 - kCx) / 74.0) - 1);
    }
  }
  // The door: an arch, lit from inside.
  for (int y = 772; y < 800; ++y) {
    for (int x = kCx - 10; x < kCx + 10; ++x) {
      const double dx = x + 0.5 - kCx, dy = y + 0.5 - 782.0;
      if (y < 782 && dx * dx + dy * dy * 1.4 > 100.0) continue;
      const bool edge = (x == kCx - 10 || x == kCx - 9 || x == kCx + 8 || x == kCx + 9);
      c.put(x, y, edge ? kSteel : kAmber, edge ? kBright - 1 : kBright + (y - 772) / 10);
    }
  }

  // The rock it stands on, with the lights of a village at its foot.
  for (int y = 770; y < kTowerHeight; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double dx = (x + 0.5 - kCx) / 160.0;
      const double n = fbm(x / 24.0, y / 12.0, 999u, 4);
      const double top = 794.0 + 26.0 * dx * dx - 10.0 * (n - 0.5);
      if (y + 0.5 < top) continue;
      if (tall.at(x, y) != 0 && y < 800 && dx * dx < 0.22) continue;  // the plinth stands in front
      // Rock in strata, faces lit from the left by the same sweep.
      const double strata = fbm(x / 46.0, y / 7.0, 998u, 3);
      const double face = fbm((x + 6) / 46.0, y / 7.0, 998u, 3) - strata;
      int phase = clampi(10 + static_cast<int>(face * 40.0) + static_cast<int>((y + 0.5 - top) / 7.0) +
                             (strata > 0.55 ? 2 : 0),
                         3, 16);
      if (y + 0.5 - top < 1.5) phase = kBright - 1;
      c.put(x, y, kRock, phase);
    }
  }
  Rng lights(77);
  for (int i = 0; i < 70; ++i) {
    const int x = lights.range(0, 159) * 2, y = lights.range(806, 830);
    const double dx = (x + 0.5 - kCx) / 160.0;
    if (dx * dx < 0.2) continue;
    const int group = lights.uniform() < 0.7 ? kGold : kAmber;
    c.put(x, y, group, kBright);
    c.put(x + 1, y, group, kBright);
  }

  // Cut into the five strips.
  std::vector<Picture> strips;
  const int kHeights[5] = {167, 167, 166, 167, 167};
  const Palette6 pal = tower_palette();
  int top = 0;
  for (int i = 0; i < 5; ++i) {
    Picture strip("toti" + std::to_string(i) + ".pcx", 320, kHeights[i]);
    std::copy(tall.pixels.begin() + top * 320, tall.pixels.begin() + (top + kHeights[i]) * 320, strip.pixels.begin());
    strip.palette = pal;
    strips.push_back(std::move(strip));
    top += kHeights[i];
  }
  return strips;
}

}  // namespace assetgen
