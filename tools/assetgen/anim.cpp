// anim.cpp - a/a00.pcx .. a/a99.pcx: the moon at the bottom of a turning
// vortex, 100 frames that loop.
//
// Round the moon, a log-polar checkerboard of eight spiral arms and rings
// flows inwards and turns: in frame i (t = i / 100) the arm coordinate is
//   u = 8 angle / 2pi + twist(t) ln(r / R) + 8 t
// and the ring coordinate w = 5 ln(r / R) + 4 t, with the twist breathing as
// 2.4 + 0.9 cos(2pi t). Over the loop the arms turn once round and the rings
// move four rings in; both are whole steps of the checkerboard, so frame 99
// leads into frame 0 like any other pair. The moon turns once on its axis in
// the same loop (its seas are noise that repeats round the globe).
//
// Pixel values follow the tower palette's layout (1 + 17 group + phase),
// because the tower scene shows the frames under that palette:
//   groups 2, 3   the checkerboard's light cells (high nibble 2 or 3)
//   groups 9, 10  its dark cells (high nibble 9 or 10, negative as a signed
//                 byte), so the terminal scene's characters alternate
//                 between small and "negative" codes cell by cell
//   phases 0..3   depth: darker towards the throat of the vortex (and
//                 dim under the tower palette, behind the tower)
//   group 13      the halo round the moon; group 14: the moon, its phase
//                 growing with the azimuth of the surface as on the tower
// Each frame's own palette gives those values their colours: blue and
// violet cells, a silver moon and a halo that pulses twice a loop.
#include <cstdio>
#include <string>
#include <vector>

#include "pictures.h"

namespace assetgen {

namespace {

constexpr int kW = 320, kH = 200, kFrames = 100;
constexpr double kMoonR = 34.0, kAspect = 1.2;
constexpr int kArms = 8, kRingsPerE = 5, kRingSteps = 4;
constexpr int kHalo = 13, kMoonGroup = 14;
constexpr int kLightCells[2] = {2, 3}, kDarkCells[2] = {9, 10};

double twist(double t) { return 2.4 + 0.9 * dm::cos(dm::kTau * t); }

Palette6 frame_palette(double t) {
  Palette6 pal{};
  // Unused entries take the tower palette's colours, so nothing is black by
  // accident.
  pal = tower_palette();
  pal[0] = {0, 0, 0};
  const double drift = 0.03 * dm::sin(dm::kTau * t);
  for (int s = 0; s < kTowerPhases; ++s) {
    const double depth = clamp01(s / 3.0);
    const double val = 0.22 + 0.70 * depth;
    for (int i = 0; i < 2; ++i) {
      pal[static_cast<size_t>(tower_index(kLightCells[i], s))] =
          to6(hsv(0.55 + 0.05 * i + drift, 0.62 - 0.22 * depth * depth, val));
      pal[static_cast<size_t>(tower_index(kDarkCells[i], s))] =
          to6(hsv(0.80 + 0.05 * i + drift, 0.70, 0.10 + 0.42 * depth));
    }
    // The moon: the same bump of light over the phases as the tower's.
    const double c = dm::cos(dm::kTau * (s - 6) / static_cast<double>(kTowerPhases));
    const double lit = 0.16 + 0.84 * dm::pow(0.5 + 0.5 * c, 1.2);
    pal[static_cast<size_t>(tower_index(kMoonGroup, s))] = to6(lerp(hex(0x20243C), hex(0xFFF8E4), lit));
  }
  const double pulse = 0.5 + 0.5 * dm::cos(dm::kTau * 2.0 * t);
  pal[static_cast<size_t>(tower_index(kHalo, 6))] = to6(lerp(hex(0x5C70C8), hex(0xE0F0FF), pulse));
  pal[static_cast<size_t>(tower_index(kHalo, 3))] = to6(lerp(hex(0x303C80), hex(0x8CA8F0), pulse));
  return pal;
}

}  // namespace

std::vector<Picture> make_animation() {
  // Per-pixel geometry, the same in every frame.
  std::vector<double> arm(kW * kH), logr(kW * kH), mu(kW * kH), mv(kW * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const double dx = x + 0.5 - kW / 2.0, dy = (y + 0.5 - kH / 2.0) * kAspect;
      const double r = dm::sqrt(dx * dx + dy * dy);
      const size_t i = static_cast<size_t>(y * kW + x);
      arm[i] = dm::atan2(dy, dx) / dm::kTau * kArms;
      logr[i] = r > kMoonR ? dm::log(r / kMoonR) : -1.0;
      mu[i] = dx / kMoonR;
      mv[i] = dy / kMoonR;
    }
  }

  std::vector<Picture> frames;
  for (int f = 0; f < kFrames; ++f) {
    const double t = f / static_cast<double>(kFrames);
    char name[16];
    std::snprintf(name, sizeof name, "a/a%02d.pcx", f);
    Picture pic(name, kW, kH);
    pic.palette = frame_palette(t);
    const double tw = twist(t);
    for (size_t i = 0; i < pic.pixels.size(); ++i) {
      const double lr = logr[i];
      int value;
      if (lr < 0.0) {
        // The moon: azimuth phase, seas one phase darker, turning once a loop.
        const double u = mu[i], v = mv[i];
        const double z = dm::sqrt(clamp01(1.0 - u * u - v * v));
        const double az = dm::atan2(u, z);  // -pi/2 .. pi/2 across the disc
        int phase = clampi(static_cast<int>((az / dm::kPi + 0.5) * kTowerPhases), 0, kTowerPhases - 1);
        const double longitude = (dm::atan2(u, z) / dm::kTau + t) * 6.0;
        const double latitude = dm::atan2(v, dm::sqrt(u * u + z * z)) / dm::kPi * 3.0;
        const double seas = fbm(longitude, latitude + 7.0, 2024u, 3, 0.5, 6);
        if (seas < 0.40) phase = clampi(phase + 1, 0, kTowerPhases - 1);
        if (seas < 0.30) phase = clampi(phase + 1, 0, kTowerPhases - 1);
        value = tower_index(kMoonGroup, phase);
      } else if (lr < 0.09) {
        value = tower_index(kHalo, 6);
      } else if (lr < 0.16) {
        value = tower_index(kHalo, 3);
      } else {
        const double u = arm[i] + tw * lr + kArms * t;
        const double w = kRingsPerE * lr + kRingSteps * t;
        const int a = ifloor(u), k = ifloor(w);
        const int cell = (a + k) & 1;
        const int set = imod(k, 2);
        const int depth = clampi(static_cast<int>(lr * 2.6), 0, 3);
        value = tower_index(cell ? kDarkCells[set] : kLightCells[set], depth);
      }
      pic.pixels[i] = static_cast<uint8_t>(value);
    }
    frames.push_back(std::move(pic));
  }
  return frames;
}

}  // namespace assetgen
