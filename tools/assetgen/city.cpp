// city.cpp - the four layers of the night city: citybg.pcx (the sky),
// cityfa.pcx (the far skyline), cityne.pcx (the middle row of towers) and
// cityfg.pcx (the street in front).
//
// All four are shown in citybg's palette, so all four files carry it:
//   0          near-black: the ground, and the colour the scene draws the
//              far layer in (a silhouette of its non-zero pixels)
//   1..47      the sky, deep blue overhead to a rose glow over the city
//   48..55     stars         56..63   clouds lit from below
//   64..79     middle towers: facades and their lit edges
//   80..95     windows: warm yellow, orange, cool blue-white, teal
//   96..111    front buildings: brick, metal, lit edges
//   112..119   neon signs and their glow
//   120..127   street lamps, beacons, shop lights, the street
//   128..255   the title's lettering colours (the title is merged over the
//              city by OR and its letters are 128..255)
// The layers never use 128..255 themselves.
//
// How the scene uses them shapes them:
// - The sky is copied as linear bytes into 320-wide rows, so it is designed
//   as a function of the byte offset: a gradient over offset / 320, point
//   stars and long horizontal cloud streaks. Shown at 320 or at its own
//   272 bytes a row it is the same sky (a sky has no verticals to shear).
// - Each layer repeats while it scrolls: the far layer every 193 columns,
//   the middle every 272 (its width), the front every 240. Every building
//   is laid out on a ring of that many columns, so each layer is seamless
//   at its period.
// - The far layer's windows are holes (value 0) through which the sky's
//   glow shows.
// - The middle layer is transparent where 0, the front where 16. Screen
//   rows 125..169 are never cleared by the scene, so the lower parts of the
//   middle (rows 95 on) and front (rows 59 on) layers are solid: every
//   column has a building reaching the bottom.
#include <algorithm>
#include <vector>

#include "pictures.h"

namespace assetgen {

namespace {

constexpr int kSky = 1, kSkyCount = 47;
constexpr int kStars = 48, kClouds = 56;
constexpr int kMidFacade = 64, kMidEdge = 72;
constexpr int kWarm = 80, kOrange = 86, kCool = 90, kTealWin = 94;
constexpr int kBrick = 96, kMetal = 104, kFrontEdge = 108;
constexpr int kNeon = 112;  // pink, pink glow, cyan, cyan glow, green, green glow, magenta, magenta glow
constexpr int kLamp = 120, kLampGlow = 121, kBeacon = 122, kShop = 123, kShopDim = 124, kStreet = 125,
              kKerb = 126, kWhite = 127;

Palette6 city_palette() {
  Palette6 pal{};
  pal[0] = to6(hex(0x03030A));
  fill_ramp(pal, kSky, kSkyCount,
            {{0.0, hex(0x04061A)}, {0.35, hex(0x0C0E36)}, {0.60, hex(0x22184E)}, {0.80, hex(0x44205E)},
             {0.92, hex(0x742C66)}, {1.0, hex(0xA04A6C)}});
  fill_ramp(pal, kStars, 8, {{0.0, hex(0x34385C)}, {0.6, hex(0x9CA4D4)}, {1.0, hex(0xFFFFFF)}});
  fill_ramp(pal, kClouds, 8, {{0.0, hex(0x1A1440)}, {0.6, hex(0x5A2E66)}, {1.0, hex(0xB0607A)}});
  fill_ramp(pal, kMidFacade, 8, {{0.0, hex(0x07081A)}, {1.0, hex(0x1C1C40)}});
  fill_ramp(pal, kMidEdge, 8, {{0.0, hex(0x202450)}, {1.0, hex(0x4C4C84)}});
  fill_ramp(pal, kWarm, 6, {{0.0, hex(0x4C3410)}, {0.6, hex(0xE0B040)}, {1.0, hex(0xFFF0A0)}});
  fill_ramp(pal, kOrange, 4, {{0.0, hex(0x5A2408)}, {1.0, hex(0xFF9030)}});
  fill_ramp(pal, kCool, 4, {{0.0, hex(0x304060)}, {1.0, hex(0xC8E0FF)}});
  fill_ramp(pal, kTealWin, 2, {{0.0, hex(0x104850)}, {1.0, hex(0x40D0C8)}});
  fill_ramp(pal, kBrick, 8, {{0.0, hex(0x0E0814)}, {0.5, hex(0x2C1628)}, {1.0, hex(0x5A2C3C)}});
  fill_ramp(pal, kMetal, 4, {{0.0, hex(0x101828)}, {1.0, hex(0x40506C)}});
  fill_ramp(pal, kFrontEdge, 4, {{0.0, hex(0x3C2C50)}, {1.0, hex(0x8A6C9C)}});
  const uint32_t neon[8] = {0xFF50B0, 0x682048, 0x50F0FF, 0x1C5868, 0x70FF70, 0x1E5A28, 0xE060FF, 0x502060};
  for (int i = 0; i < 8; ++i) pal[static_cast<size_t>(kNeon + i)] = to6(hex(neon[i]));
  pal[kLamp] = to6(hex(0xFFC060));
  pal[kLampGlow] = to6(hex(0x6A4020));
  pal[kBeacon] = to6(hex(0xFF2020));
  pal[kShop] = to6(hex(0xFFD890));
  pal[kShopDim] = to6(hex(0x8A5A30));
  pal[kStreet] = to6(hex(0x0A0A14));
  pal[kKerb] = to6(hex(0x28243A));
  pal[kWhite] = to6(hex(0xF0F0FF));
  put_logo_colours(pal);
  return pal;
}

// ---- Layout on a ring of columns ----------------------------------------------

struct Building {
  int x0 = 0, width = 0, top = 0;  // top row of the main block
  int style = 0;                   // what crowns it
  double lit = 0.3;                // share of lit windows
  uint32_t seed = 0;
};

// Buildings side by side round a ring of `period` columns, widths in
// [min_w, max_w], tops in [min_top, max_top].
std::vector<Building> lay_out(int period, int min_w, int max_w, int min_top, int max_top, uint64_t seed) {
  Rng rng(seed);
  std::vector<Building> list;
  int x = 0;
  while (x < period) {
    Building b;
    b.x0 = x;
    b.width = rng.range(min_w, max_w);
    if (period - (x + b.width) < min_w) b.width = period - x;  // the last one closes the ring
    b.top = rng.range(min_top, max_top);
    b.style = rng.range(0, 5);
    b.lit = 0.18 + 0.4 * rng.uniform();
    b.seed = static_cast<uint32_t>(rng.next());
    list.push_back(b);
    x += b.width;
  }
  // Neighbours of equal height read as one block: nudge them apart.
  for (size_t i = 1; i < list.size(); ++i) {
    if (std::abs(list[i].top - list[i - 1].top) < 4) list[i].top = clampi(list[i].top + (list[i].top > (min_top + max_top) / 2 ? -7 : 7), min_top, max_top);
  }
  return list;
}

const Building& building_at(const std::vector<Building>& list, int x) {
  for (const Building& b : list) {
    if (x >= b.x0 && x < b.x0 + b.width) return b;
  }
  return list.back();
}

// Rows the crown of building b reaches above its top at column offset dx.
int crown_height(const Building& b, int dx) {
  const int w = b.width;
  const int mid = w / 2;
  const int from_mid = std::abs(dx - mid);
  switch (b.style) {
    case 0:  // a spire on a stepped top
      if (from_mid == 0 || (w % 2 == 0 && dx == mid - 1)) return 16;
      if (from_mid <= w / 6) return 6;
      if (from_mid <= w / 3) return 3;
      return 0;
    case 1:  // a dome
    {
      const double r = w * 0.35;
      const double d = (dx + 0.5 - w * 0.5) / r;
      return d * d < 1.0 ? static_cast<int>(dm::sqrt(1.0 - d * d) * r * 0.8) : 0;
    }
    case 2:  // a stepped setback
      return dx > w / 4 && dx < w - w / 4 ? 5 : 0;
    case 3:  // an antenna off centre
      return dx == w / 3 ? 12 : (dx > 0 && dx < w - 1 && dx < w / 2 ? 2 : 0);
    default:  // flat roof
      return 0;
  }
}

// ---- The sky -----------------------------------------------------------------

Picture make_sky(const Palette6& pal) {
  Picture pic("citybg.pcx", 272, 160);
  pic.palette = pal;
  const int total = 272 * 160;
  for (int i = 0; i < total; ++i) {
    // Position as the scene shows it: 320 bytes a row.
    const double row = (i / 320) + 0.5, col = (i % 320) + 0.5;
    const double t = clamp01(dm::pow(row / 136.0, 1.25));
    int value = kSky + clampi(static_cast<int>(t * (kSkyCount - 1) + 0.5), 0, kSkyCount - 1);
    // Long cloud streaks, lit from the city below.
    const double c = fbm(col / 80.0, row / 3.2, 808u, 4);
    const double band = smoothstep(0.58, 0.72, c) * smoothstep(40.0, 70.0, row) * smoothstep(130.0, 100.0, row);
    if (band > 0.05) value = kClouds + clampi(static_cast<int>(band * 3.0 + (row - 40.0) / 20.0), 0, 7);
    // Stars, thinning towards the glow of the horizon.
    const double h = hash01(i, 17, 333u);
    if (band < 0.05 && h < 0.014 * (1.0 - row / 105.0)) value = kStars + static_cast<int>(hash01(i, 18, 334u) * 7.99);
    pic.pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
  }
  return pic;
}

// ---- The far skyline ------------------------------------------------------------

Picture make_far(const Palette6& pal) {
  Picture pic("cityfa.pcx", 213, 142);
  pic.palette = pal;
  const std::vector<Building> list = lay_out(kFarPeriod, 7, 17, 30, 84, 193);
  for (int x = 0; x < pic.width; ++x) {
    const int rx = x % kFarPeriod;
    const Building& b = building_at(list, rx);
    const int dx = rx - b.x0;
    const int top = b.top - crown_height(b, dx);
    for (int y = 0; y < pic.height; ++y) {
      if (y < top) continue;
      // The scene draws every non-zero pixel in colour 0; seen on its own the
      // layer is a grey-blue skyline.
      uint8_t v = kMidEdge + 2;
      // Window holes: a sparse grid, a few lit rows at a time.
      if (y > b.top + 2 && dx > 0 && dx < b.width - 1 && (dx % 3) == 1 && (y - b.top) % 4 == 1 &&
          hash01(rx, y, b.seed) < b.lit * 0.5) {
        v = 0;
      }
      pic.at(x, y) = v;
    }
  }
  return pic;
}

// ---- The middle towers ----------------------------------------------------------

Picture make_middle(const Palette6& pal) {
  Picture pic("cityne.pcx", 272, 150);
  pic.palette = pal;
  const std::vector<Building> list = lay_out(kMiddlePeriod, 14, 30, 28, 92, 272);
  for (int x = 0; x < pic.width; ++x) {
    const Building& b = building_at(list, x);
    const int dx = x - b.x0;
    const int top = b.top - crown_height(b, dx);
    const int side = b.width * 3 / 4;  // the right quarter is the shaded side
    for (int y = top; y < pic.height; ++y) {
      int v;
      if (y == top || dx == 0) {
        v = kMidEdge + 3 + (dx == 0 ? 1 : 0);
      } else if (y < b.top) {
        v = kMidEdge + 1;  // crowns catch the sky's light
      } else {
        v = dx >= side ? kMidFacade + 1 : kMidFacade + 3;
        v += (y - b.top) / 40;  // a little lighter lower down, in the city's glow
        // Windows: 2x2, four columns and five rows apart, in bands.
        const int wx = (dx - 2) % 4, wy = (y - b.top - 3) % 5;
        if (dx >= 2 && dx < b.width - 2 && y > b.top + 2 && wx >= 0 && wx < 2 && wy >= 0 && wy < 2) {
          const int cell_x = (dx - 2) / 4, cell_y = (y - b.top - 3) / 5;
          const double roll = hash01(cell_x + b.x0 * 7, cell_y, b.seed);
          if (roll < b.lit) {
            const double kind = hash01(cell_x, cell_y + 99, b.seed);
            v = kind < 0.65 ? kWarm + 2 + (wy == 0 ? 1 : 0) + (dx >= side ? -1 : 0)
                            : (kind < 0.85 ? kOrange + 2 : kCool + 2);
          } else {
            v = kMidFacade;
          }
        }
      }
      pic.at(x, y) = static_cast<uint8_t>(v);
    }
    // Beacons on the spires and antennas.
    if ((b.style == 0 && (dx == b.width / 2)) || (b.style == 3 && dx == b.width / 3)) {
      pic.at(x, clampi(top, 0, pic.height - 1)) = kBeacon;
    }
  }
  return pic;
}

// ---- The street in front ------------------------------------------------------

constexpr int kShopTop = 84, kStreetTop = 98;

// The colour of the street's pixel at row y, column dx of building b (rx:
// the column within the street's period, top: the building's top there).
int front_pixel(const Building& b, int rx, int dx, int y, int top) {
  const bool metal = (b.seed & 3) == 0;
  int v;
  if (y >= kStreetTop) {
    v = y == kStreetTop ? kKerb : kStreet;
    // Lamp light pooled on the pavement.
    if (y < kStreetTop + 3 && imod(rx - 20, 60) < 9) v = kLampGlow;
  } else if (y >= kShopTop) {
    // Shop fronts: lit windows under an awning, doors between.
    const int sx = imod(dx - 3, 14);
    if (y == kShopTop || y == kShopTop + 1) {
      v = (b.seed >> 8) & 1 ? kNeon + 1 : kNeon + 3;  // awning
    } else if (dx > 1 && dx < b.width - 2 && sx < 9 && y < kStreetTop - 1) {
      v = (hash01(b.x0, (dx - 3) / 14, b.seed) < 0.75) ? (y < kShopTop + 5 ? kShop : kShopDim) : kBrick + 1;
    } else {
      v = kBrick + 2;
    }
  } else if (y == top || dx == 0) {
    v = kFrontEdge + 2;
  } else {
    // Facade: brick with mortar courses, or metal panels.
    const double n = value_noise(rx / 2.0, y / 1.5, b.seed & 0xFFFF);
    if (metal) {
      v = kMetal + ((y - top) % 6 == 0 ? 0 : 1 + (dx > b.width * 2 / 3 ? 0 : 1));
    } else {
      v = kBrick + 3 + static_cast<int>(n * 2.5) - ((y % 3) == 0 ? 2 : 0) - (dx > b.width * 2 / 3 ? 1 : 0);
    }
    // Big windows with frames.
    const int wx = imod(dx - 3, 7), wy = imod(y - top - 4, 8);
    if (dx >= 3 && dx < b.width - 3 && y > top + 3 && y < kShopTop - 3 && wx < 4 && wy < 5) {
      const int cell_x = (dx - 3) / 7, cell_y = (y - top - 4) / 8;
      const double roll = hash01(cell_x, cell_y, b.seed ^ 0x5A5Au);
      if (wx == 0 || wy == 0) {
        v = kFrontEdge;  // frame
      } else if (roll < b.lit + 0.15) {
        const double kind = hash01(cell_x, cell_y, b.seed ^ 0xA5A5u);
        v = kind < 0.6 ? kWarm + 3 + (wy == 1 ? 2 : 0) : (kind < 0.8 ? kCool + 1 + wy / 2 : kTealWin + 1);
        if (wy == 4 && kind < 0.6) v = kWarm + 1;  // a curtain's hem
      } else {
        v = 0;  // dark glass
      }
    }
  }
  return v;
}

// What stands out of a building's front at column x: a water tank on some
// flat roofs, a vertical neon sign, the street lamps.
void draw_front_extras(Picture& pic, int x, const Building& b, int rx, int dx) {
  // A water tank.
  if (b.style >= 4 && dx >= b.width / 2 - 4 && dx < b.width / 2 + 4) {
    for (int y = b.top - 9; y < b.top; ++y) {
      if (y < 0) continue;
      const bool legs = y >= b.top - 3;
      if (legs && dx != b.width / 2 - 3 && dx != b.width / 2 + 2) continue;
      pic.at(x, y) = static_cast<uint8_t>(legs ? kMetal : (dx < b.width / 2 ? kMetal + 2 : kMetal + 1));
    }
  }
  // A vertical neon sign on some buildings.
  if (b.style == 1 && dx >= 2 && dx < 6) {
    const int colour = kNeon + 2 * static_cast<int>((b.seed >> 4) % 4);
    for (int y = b.top + 8; y < kShopTop - 4; ++y) {
      const bool letter = dx > 2 && dx < 5 && ((y - b.top) % 7) < 5;
      pic.at(x, y) = static_cast<uint8_t>(letter ? colour : colour + 1);
    }
  }
  // Street lamps.
  const int lamp = imod(rx - 20, 60);
  if (lamp < 2) {
    for (int y = kShopTop - 6; y < kStreetTop; ++y) pic.at(x, y) = kMetal;
    pic.at(x, kShopTop - 7) = kLamp;
  } else if (lamp < 5) {
    pic.at(x, kShopTop - 7) = kLamp;
    pic.at(x, kShopTop - 6) = kLampGlow;
  }
}

Picture make_front(const Palette6& pal) {
  Picture pic("cityfg.pcx", 272, 104);
  pic.palette = pal;
  std::fill(pic.pixels.begin(), pic.pixels.end(), static_cast<uint8_t>(kFrontTransparent));
  const std::vector<Building> list = lay_out(kFrontPeriod, 26, 52, 6, 50, 240);
  for (int x = 0; x < pic.width; ++x) {
    const int rx = x % kFrontPeriod;
    const Building& b = building_at(list, rx);
    const int dx = rx - b.x0;
    const int top = b.top - (b.style == 2 ? crown_height(b, dx) : 0);
    for (int y = top; y < pic.height; ++y) pic.at(x, y) = static_cast<uint8_t>(front_pixel(b, rx, dx, y, top));
    draw_front_extras(pic, x, b, rx, dx);
  }
  return pic;
}

}  // namespace

std::vector<Picture> make_city() {
  const Palette6 pal = city_palette();
  std::vector<Picture> layers;
  layers.push_back(make_sky(pal));
  layers.push_back(make_far(pal));
  layers.push_back(make_middle(pal));
  layers.push_back(make_front(pal));
  return layers;
}

}  // namespace assetgen
