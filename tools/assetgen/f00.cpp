// f00.cpp - f00.pcx: dusk over a mountain lake, the sun going down between
// the peaks.
//
// The palette is a single smooth ramp over all 256 entries, dark to light:
// black, night blue, violet, rose, orange, gold, white. The dissolve scene
// draws a pattern that uses every entry under this palette, so any entry
// next to another is a close colour; the picture then paints with the same
// ramp: the sky's height, the sun's heat and the ridges' distance are all
// positions on it. Entry 0 (black) is transparent when the scene lays the
// picture over its pattern: the darkest top of the sky is 0, so the pattern
// shows through there.
#include <vector>

#include "pictures.h"

namespace assetgen {

namespace {

const std::vector<Stop>& dusk_stops() {
  static const std::vector<Stop> stops = {
      {0.00, hex(0x000000)}, {0.08, hex(0x060A26)}, {0.22, hex(0x1C1A5C)}, {0.36, hex(0x4A2A7A)},
      {0.50, hex(0x8E3A80)}, {0.62, hex(0xD2505E)}, {0.74, hex(0xF2823E)}, {0.86, hex(0xFFC060)},
      {0.95, hex(0xFFEAA8)}, {1.00, hex(0xFFFFF0)},
  };
  return stops;
}

constexpr double kHorizon = 118.0;
constexpr double kSunX = 190.0, kSunY = 99.0, kSunR = 19.0;
constexpr double kAspect = 1.2;

// Sky value (0..255 scale, fractional) at a point, before clouds.
double sky_value(double x, double y) {
  const double t = clamp01(y / kHorizon);
  double v = 196.0 * dm::pow(t, 1.8);  // below 0.5 (the top rows): 0, see-through
  const double dx = x - kSunX, dy = (y - kSunY) * kAspect;
  const double d = dm::sqrt(dx * dx + dy * dy);
  v += 70.0 * dm::exp(-d / 38.0) * t;  // the glow round the sun
  return v;
}

// Mountain crest row at column x for range k (0 far .. 2 near).
double crest(int k, double x) {
  static const double kBase[3] = {112.0, 120.0, 131.0};
  static const double kHeight[3] = {30.0, 44.0, 30.0};
  static const double kScale[3] = {46.0, 34.0, 22.0};
  const double n = fbm(x / kScale[k] + 10.0 * k, 1.7 * k, 1200u + static_cast<uint32_t>(k), 5, 0.55);
  // Sharpened noise makes peaks rather than hills.
  const double peak = 1.0 - (2.0 * n - 1.0 < 0 ? -(2.0 * n - 1.0) : (2.0 * n - 1.0));
  const double gap = 1.0 - 0.75 * dm::exp(-((x - kSunX) * (x - kSunX)) / 1400.0);  // the pass the sun sets in
  return kBase[k] - kHeight[k] * (0.35 + 0.65 * peak) * gap;
}

}  // namespace

Picture make_f00() {
  Picture pic("f00.pcx", 320, 200);
  fill_ramp(pic.palette, 0, 256, dusk_stops());

  std::vector<double> crests[3];
  for (int k = 0; k < 3; ++k) {
    crests[k].resize(320);
    for (int x = 0; x < 320; ++x) crests[k][static_cast<size_t>(x)] = crest(k, x + 0.5);
  }
  Rng rng(3301);
  std::vector<uint8_t> stars(320 * 60, 0);
  for (int i = 0; i < 90; ++i) stars[static_cast<size_t>(rng.range(0, 319) + 320 * rng.range(0, 59))] = 1;

  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double fx = x + 0.5, fy = y + 0.5;
      double v;
      if (fy < kHorizon + 14.0) {
        v = sky_value(fx, fy);
        // Long thin clouds, dark against the glow, lit underneath near the sun.
        const double c = fbm(fx / 90.0, fy / 5.0, 55u, 4);
        const double band = smoothstep(0.56, 0.70, c) * smoothstep(20.0, 50.0, fy) * smoothstep(kHorizon, 80.0, fy);
        if (band > 0.0) {
          const double under = fbm(fx / 90.0, (fy + 2.0) / 5.0, 55u, 4) < c ? 1.0 : 0.0;
          v = v * (1.0 - 0.45 * band) + band * under * 40.0 * dm::exp(-((fx - kSunX) * (fx - kSunX)) / 6000.0);
        }
        const double dx = fx - kSunX, dy = (fy - kSunY) * kAspect;
        if (dx * dx + dy * dy < kSunR * kSunR) {
          // The sun's disc, hottest in the middle, crossed by thin dark bars.
          const double r = dm::sqrt(dx * dx + dy * dy) / kSunR;
          v = 255.0 - 30.0 * r * r;
          if (fy > kSunY + 2.0 && (y % 5) < 1 + (y - static_cast<int>(kSunY)) / 6) v = 214.0;
        }
        if (y < 60 && stars[static_cast<size_t>(y * 320 + x)]) v = 205.0 + 50.0 * hash01(x, y, 9u);
      } else {
        v = 0.0;
      }

      // Three ranges against the light: dark faces, hazed with distance,
      // their crests rimmed by the sun behind them.
      for (int k = 0; k < 3; ++k) {
        const double top = crests[k][static_cast<size_t>(x)];
        if (fy >= top && fy < kHorizon + 1.0) {
          const double depth = fy - top;
          static const double kTone[3] = {96.0, 58.0, 26.0};
          const double texture = fbm(fx / 7.0, fy / 3.0, 1500u + static_cast<uint32_t>(k), 3) - 0.5;
          const double gully = fbm(fx / 3.0 + depth * 0.15, fy / 14.0, 1600u + static_cast<uint32_t>(k), 2) - 0.5;
          double tone = kTone[k] - depth * 0.22 + texture * 12.0 + gully * 10.0;
          const double sun = dm::exp(-((fx - kSunX) * (fx - kSunX)) / 5000.0);
          if (depth < 1.6) tone = kTone[k] + 40.0 + 100.0 * sun;
          else if (depth < 3.2) tone = kTone[k] + 12.0 + 50.0 * sun;
          v = clampd(tone, 3.0, 255.0);
        }
      }

      // The lake mirrors the sky, darker and broken into ripples.
      if (fy >= kHorizon + 1.0) {
        const double depth = fy - kHorizon;
        const double wave = dm::sin(fx / (6.0 + depth * 0.2) + fbm(fx / 30.0, fy / 1.5, 88u, 3) * 8.0);
        const double my = kHorizon - depth * 0.9 - wave * (0.5 + depth * 0.05);
        v = sky_value(fx, clampd(my, 15.0, kHorizon)) * 0.62;
        // The mountains' reflection along the shore.
        for (int k = 0; k < 3; ++k) {
          const double top = crests[k][static_cast<size_t>(x)];
          if (my >= top) v = (k == 0 ? 62.0 : (k == 1 ? 40.0 : 20.0)) - depth * 0.2;
        }
        // The sun's path on the water.
        const double spread = 3.0 + depth * 0.55;
        const double off = (fx - kSunX) / spread;
        if (off * off < 1.0 && wave > 0.1) v = 200.0 + 40.0 * (1.0 - off * off) - depth * 0.6;
        // Reeds and the near shore, black-violet but never 0.
        const double shore = 192.0 - 10.0 * fbm(fx / 18.0, 2.0, 91u, 3) - (fx < 90.0 ? (90.0 - fx) * 0.25 : 0.0);
        if (fy > shore) v = 4.0 + 6.0 * value_noise(fx / 3.0, fy / 3.0, 93u);
        // Reeds: thin stalks of varying height along the left shore.
        if (fx < 80.0 && (x % 3) == 0) {
          const double stalk = hash01(x, 1, 95u);
          if (stalk > 0.3 && fy > shore - 34.0 * stalk * smoothstep(80.0, 10.0, fx)) v = 3.0;
        }
        v = clampd(v, 2.0, 255.0);
      }
      pic.at(x, y) = static_cast<uint8_t>(clampi(static_cast<int>(v + 0.5), 0, 255));
    }
  }
  return pic;
}

}  // namespace assetgen
