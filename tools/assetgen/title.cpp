// title.cpp - moonvale.pcx: the full moon over a valley at night, with the
// word moonvale in chrome letters across it.
//
// Palette layout (the dissolve merges only colours 0..k, k <= 7, and
// 128..255 of this picture, by OR):
//   0          black
//   8..47      night sky, dark at the top to violet at the horizon
//   48..79     the moon, shadow to highlight
//   80..87     stars
//   88..103    four hill ridges, four shades each (far to near)
//   104..111   the river and its moon glints
//   112..119   the letters' drop shadow
//   120        the letters' outline
//   128..223   letter faces: a chrome ramp from the top of a letter down
//   224..239   bevel highlights, 240..255 bevel shadows
// The background never uses 1..7 or 128..255, so only the letters are laid
// over the city and over the picture itself.
#include <vector>

#include "pictures.h"
#include "sdf.h"

namespace assetgen {

namespace {

constexpr int kSky = 8, kSkyCount = 40;
constexpr int kMoon = 48, kMoonCount = 32;
constexpr int kStar = 80;
constexpr int kRidge = 88;
constexpr int kRiver = 104;
constexpr int kShadow = 112;
constexpr int kOutline = 120;
constexpr int kFace = 128, kFaceCount = 96;
constexpr int kLight = 224, kDark = 240;

const std::vector<Stop>& chrome_stops() {
  static const std::vector<Stop> stops = {
      {0.00, hex(0x2A1858)}, {0.22, hex(0x5F86E8)}, {0.44, hex(0xDDEEFF)}, {0.50, hex(0xFFFFFF)},
      {0.53, hex(0x3A1838)}, {0.68, hex(0xA8404A)}, {0.86, hex(0xF2A850)}, {1.00, hex(0xFFF2C0)},
  };
  return stops;
}

// ---- Lettering ----------------------------------------------------------------

constexpr double kLetterW = 32.0, kLetterH = 44.0, kGap = 4.0, kHalf = 4.6, kSlant = 0.16;
constexpr double kLogoY = 101.0;

// Distance to one letter in its own cell (0..W, 0..H, y down).
double letter_distance(char ch, Vec2 p) {
  const double W = kLetterW, H = kLetterH, r = kHalf;
  double d = 1e9;
  auto stroke = [&](double ax, double ay, double bx, double by, double ext) {
    d = sd_union(d, sd_stroke(p, {ax, ay}, {bx, by}, r, ext));
  };
  switch (ch) {
    case 'M':
      stroke(r, 0, r, H, r);
      stroke(W - r, 0, W - r, H, r);
      stroke(r, 0, W * 0.5, H * 0.66, r);
      stroke(W * 0.5, H * 0.66, W - r, 0, r);
      break;
    case 'O':
      d = sd_ring(p, {W * 0.5, H * 0.5}, W * 0.5 - r, H * 0.5 - r, r);
      break;
    case 'N':
      stroke(r, 0, r, H, r);
      stroke(W - r, 0, W - r, H, r);
      stroke(r, 0, W - r, H, r * 1.6);
      break;
    case 'V':
      stroke(r * 0.9, 0, W * 0.5, H, r * 2);
      stroke(W * 0.5, H, W - r * 0.9, 0, r * 2);
      break;
    case 'A':
      stroke(W * 0.5, 0, r * 0.9, H, r * 2);
      stroke(W * 0.5, 0, W - r * 0.9, H, r * 2);
      stroke(W * 0.26, H * 0.64, W * 0.74, H * 0.64, 0);
      break;
    case 'L':
      stroke(r, 0, r, H, r);
      stroke(0, H - r, W * 0.92, H - r, 0);
      break;
    case 'E':
      stroke(r, 0, r, H, r);
      stroke(0, r, W * 0.92, r, 0);
      stroke(0, H * 0.5, W * 0.76, H * 0.5, 0);
      stroke(0, H - r, W * 0.92, H - r, 0);
      break;
    default:
      break;
  }
  return sd_intersect(d, sd_box(p, 0, 0, W, H));
}

// Distance to the whole word at picture position (x, y).
double logo_distance(double x, double y) {
  static const char kWord[] = "MOONVALE";
  const double total = 8 * kLetterW + 7 * kGap;
  const double x0 = (320.0 - total) * 0.5;
  double d = 1e9;
  for (int i = 0; i < 8; ++i) {
    const double lx = x0 + i * (kLetterW + kGap);
    Vec2 p{x - lx, y - kLogoY};
    p.x -= (kLetterH - p.y) * kSlant;  // leaning forward
    if (p.x < -12 || p.x > kLetterW + 12) continue;
    d = sd_union(d, letter_distance(kWord[i], p));
  }
  return d;
}

// ---- Scenery ----------------------------------------------------------------

constexpr double kMoonX = 160.0, kMoonY = 58.0, kMoonR = 45.0;
constexpr double kAspect = 1.2;  // a 320x200 pixel is 1.2 times as tall as wide

// Height (row) of ridge k at column x: the hills rise towards both sides and
// leave a valley in the middle.
double ridge_top(int k, double x) {
  static const double kBase[4] = {150.0, 160.0, 172.0, 186.0};
  static const double kRise[4] = {26.0, 34.0, 40.0, 30.0};
  static const double kScale[4] = {34.0, 26.0, 20.0, 14.0};
  const double side = (x - 160.0) / 160.0;
  const double valley = dm::pow(side < 0 ? -side : side, 1.4);
  const double n = fbm(x / kScale[k], 3.5 * k, 700u + static_cast<uint32_t>(k), 4);
  return kBase[k] - kRise[k] * valley - (n - 0.5) * 18.0 - (k == 0 ? 6.0 : 0.0);
}

// Moon surface brightness 0..1 at normalised disc position (u, v), |uv| < 1.
double moon_shade(double u, double v) {
  const double z = dm::sqrt(1.0 - u * u - v * v);
  // Light from a little left of the viewer.
  const double lx = -0.35, ly = -0.25, lz = 0.90;
  double lambert = (u * lx + v * ly + z * lz);
  if (lambert < 0) lambert = 0;
  // Seas: large dark patches; craters: small rings.
  const double seas = fbm(u * 2.3 + 4.0, v * 2.3 + 1.0, 911u, 4);
  double albedo = 0.78 + 0.22 * smoothstep(0.42, 0.62, seas);
  albedo -= 0.22 * smoothstep(0.55, 0.35, seas) * smoothstep(0.2, 0.6, z);
  Rng rng(4242);
  for (int i = 0; i < 14; ++i) {
    const double cu = rng.uniform() * 1.5 - 0.75, cv = rng.uniform() * 1.5 - 0.75;
    const double cr = 0.04 + rng.uniform() * 0.09;
    const double du = u - cu, dv = v - cv;
    const double dist = dm::sqrt(du * du + dv * dv) / cr;
    if (dist < 1.0) albedo -= 0.10 * (1.0 - dist);
    else if (dist < 1.3) albedo += 0.08 * (1.3 - dist) / 0.3 * ((du * lx + dv * ly) < 0 ? 1.0 : -0.5);
  }
  const double limb = 0.55 + 0.45 * z;
  return clamp01(lambert * albedo * limb * 1.15);
}

}  // namespace

void put_logo_colours(Palette6& pal) {
  fill_ramp(pal, kFace, kFaceCount, chrome_stops());
  for (int i = 0; i < 16; ++i) {
    const double t = i / 15.0;
    const Colour c = ramp(chrome_stops(), t);
    pal[static_cast<size_t>(kLight + i)] = to6(lerp(c, hex(0xFFFFFF), 0.55));
    pal[static_cast<size_t>(kDark + i)] = to6(scale(c, 0.42));
  }
}

Picture make_title() {
  Picture pic("moonvale.pcx", 320, 200);
  Palette6& pal = pic.palette;
  fill_ramp(pal, kSky, kSkyCount,
            {{0.0, hex(0x04040E)}, {0.35, hex(0x10103A)}, {0.7, hex(0x2E1E5C)}, {1.0, hex(0x6A3C78)}});
  fill_ramp(pal, kMoon, kMoonCount,
            {{0.0, hex(0x1C1C30)}, {0.4, hex(0x707488)}, {0.8, hex(0xD8D8CC)}, {1.0, hex(0xFFFCEC)}});
  fill_ramp(pal, kStar, 8, {{0.0, hex(0x303050)}, {0.6, hex(0xA0A8D0)}, {1.0, hex(0xFFFFFF)}});
  for (int k = 0; k < 4; ++k) {
    static const uint32_t kLit[4] = {0x54427E, 0x3A2C68, 0x241E4C, 0x14102E};
    static const uint32_t kDim[4] = {0x34285E, 0x221A48, 0x141030, 0x08061A};
    fill_ramp(pal, kRidge + 4 * k, 4, {{0.0, hex(kDim[k])}, {1.0, hex(kLit[k])}});
  }
  fill_ramp(pal, kRiver, 8, {{0.0, hex(0x0C0C24)}, {0.5, hex(0x404878)}, {1.0, hex(0xF0F0E0)}});
  fill_ramp(pal, kShadow, 8, {{0.0, hex(0x020206)}, {1.0, hex(0x1A1030)}});
  pal[kOutline] = to6(hex(0x08061A));
  put_logo_colours(pal);

  // Stars, placed once.
  std::vector<uint8_t> stars(64000, 0);
  Rng rng(1994);
  for (int i = 0; i < 260; ++i) {
    const int x = rng.range(0, 319), y = rng.range(0, 150);
    const int bright = rng.range(0, 7);
    if (rng.uniform() < 0.6 * (1.0 - y / 150.0) + 0.1) stars[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(1 + bright);
  }

  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double fx = x + 0.5, fy = y + 0.5;
      // Sky with the moon's glow.
      const double mdx = (fx - kMoonX) / kMoonR, mdy = (fy - kMoonY) * kAspect / kMoonR;
      const double md = dm::sqrt(mdx * mdx + mdy * mdy);
      double sky = dm::pow(fy / 160.0, 1.3) * 0.8;
      if (md > 1.0) sky += 0.30 * dm::exp(-(md - 1.0) * 2.2);
      int value = kSky + clampi(static_cast<int>(sky * (kSkyCount - 1) + 0.5), 0, kSkyCount - 1);
      const uint8_t star = stars[static_cast<size_t>(y * 320 + x)];
      if (star && md > 1.15) value = kStar + star - 1;
      if (md <= 1.0) value = kMoon + clampi(static_cast<int>(moon_shade(mdx, mdy) * (kMoonCount - 1) + 0.5), 0, kMoonCount - 1);

      // Ridges, far to near.
      for (int k = 0; k < 4; ++k) {
        const double top = ridge_top(k, fx);
        if (fy >= top) {
          // Lit edge along the crest, darker below.
          const double depth = fy - top;
          const double n = value_noise(fx / 6.0, fy / 3.0, 300u + static_cast<uint32_t>(k));
          int shade = depth < 2.0 ? 3 : (depth < 9.0 + n * 6.0 ? 2 : (n > 0.55 ? 1 : 0));
          value = kRidge + 4 * k + shade;
        }
      }
      // The river winding down the valley floor towards the viewer.
      const double river_top = 158.0;
      if (fy > river_top) {
        const double t = (fy - river_top) / (200.0 - river_top);
        const double centre = 160.0 + 16.0 * dm::sin(t * 5.0) * t;
        const double half = 1.5 + 4.0 * t + 46.0 * t * t;
        if ((fx - centre) * (fx - centre) < half * half && fy < ridge_top(3, fx) + 2.0) {
          const double ripple = value_noise(fx / 9.0, fy * 1.3, 77u);
          const double glint = dm::exp(-((fx - centre) * (fx - centre)) / (2.0 + 60.0 * t)) * ripple;
          value = kRiver + clampi(static_cast<int>(1.0 + ripple * 2.5 + glint * 5.0), 0, 7);
        }
      }

      // The word, its outline and drop shadow.
      const double d = logo_distance(fx, fy);
      if (d < 0.0) {
        const double level = clamp01((fy - kLogoY) / kLetterH);
        const double gx = logo_distance(fx + 0.7, fy) - logo_distance(fx - 0.7, fy);
        const double gy = logo_distance(fx, fy + 0.7) - logo_distance(fx, fy - 0.7);
        const double glen = dm::sqrt(gx * gx + gy * gy);
        const double facing = glen > 0 ? (-gx * 0.55 - gy * 0.83) / glen : 0.0;  // outward normal . light
        if (d > -2.1 && facing > 0.35) {
          value = kLight + clampi(static_cast<int>(level * 15.0 + 0.5), 0, 15);
        } else if (d > -2.1 && facing < -0.35) {
          value = kDark + clampi(static_cast<int>(level * 15.0 + 0.5), 0, 15);
        } else {
          value = kFace + clampi(static_cast<int>(level * (kFaceCount - 1) + 0.5), 0, kFaceCount - 1);
        }
      } else if (d < 1.5) {
        value = kOutline;
      } else if (logo_distance(fx - 4.0, fy - 4.0) < 0.0) {
        value = kShadow + clampi((value - kSky) / 8, 0, 7) / 2;
      }
      pic.at(x, y) = static_cast<uint8_t>(value);
    }
  }
  return pic;
}

}  // namespace assetgen
