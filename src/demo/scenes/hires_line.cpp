// hires_line.cpp - scene 5, the high-resolution point pattern.
//
// Every drawn frame plots count / 4 points (rounded up). Point k sits at an
// angle index (k + T) mod 255 of the wave tables and a radius 2 cos(u) of a
// whole number u of radians, so the radius jumps between -2 and 2 from point
// to point; from scene_time 550 on a sine term, the same for the whole frame,
// is added to it. Each point is four horizontally adjacent pixels in four
// colours. The screen is never cleared, so the points pile up; in the two
// erasing windows they are drawn in colour 0.
//
// Time windows (scene_time, 8 ticks a unit):
//   0..1000     count = scene_time / 4 (up to 63 points), T = scene_time
//   1001..      500 points, T = scene_time - 1000
//   1001..1599, 2201..2799  points in colour 0
//   1501..1599, 2701..2799  one fade step a frame
//   1601..1604  the gradient is regenerated (uploaded by the next rotation)
//   3001..      scene 6 is requested; the frame still draws
// The palette is rotated one place on every drawn frame.
#include "scenes/hires_line.h"

#include <cmath>
#include <cstring>

#include "driver/scene_clock.h"
#include "driver/startup.h"
#include "gfx/display.h"
#include "gfx/palettes.h"
#include "gfx/wave_tables.h"
#include "music/music.h"

void hires_line_setup() { animated_gradient_palette(); }

// The radius before the sine term: 2 cos(u) of a whole number u, as a float.
static float hires_radius(int32_t u) { return static_cast<float>(2.0 * std::cos(static_cast<double>(u))); }

// hires_radius(u) for the u the show reaches (0..2010), worked out on the
// first drawn frame and kept: every frame reads the very value the cosine
// would give again. Other u are worked out afresh.
static const int32_t HIRES_RADII_KEPT = 4096;
static float hires_radii[HIRES_RADII_KEPT];
static bool hires_radii_ready = false;

static void hires_radii_fill() {
  for (int32_t n = 0; n < HIRES_RADII_KEPT; ++n) hires_radii[n] = hires_radius(n);
  hires_radii_ready = true;
}

void hires_line_frame() {
  frame_divider = static_cast<int16_t>(frame_divider + 1);
  if (frame_divider < 10) return;
  frame_divider = 0;

  scene_time = (tick_count >> 3) - (scene_start_tick >> 3);

  int32_t base;
  int16_t count;
  if (scene_time > 1000) {
    base = 1000;
    count = 2000;
  } else {
    base = 0;
    count = static_cast<int16_t>(scene_time >> 2);
  }

  palette_rotate(cityfa_palette);
  if (scene_time > 1500 && scene_time < 1600) palette_fade_step(cityfa_palette);
  if (scene_time > 1600 && scene_time < 1605) animated_gradient_palette();
  if (scene_time > 2700 && scene_time < 2800) palette_fade_step(cityfa_palette);

  if (scene_time > 3000) {
    scene = 6;
    scene_switch_pending = 1;
  }

  const int32_t t = scene_time - base;
  const int16_t erasing =
      static_cast<int16_t>((scene_time > 1000 && scene_time < 1600) || (scene_time > 2200 && scene_time < 2800));

  // The sine term is the same for every point of the frame.
  const bool swinging = scene_time > 550;
  double swing = 0.0;
  if (swinging) {
    const double d = static_cast<double>(t - 550);
    swing = std::sin(0.00001 * d * d);
  }

  if (count > 0 && !hires_radii_ready) hires_radii_fill();

  // The table index is (k + t) mod 255, in 0..254 whatever the sign of
  // k + t (which is never negative while the scene clock runs forward):
  // worked out for the first point and moved on by 4 for each next one.
  int32_t idx = t % 255;
  if (idx < 0) idx += 255;

  for (int32_t k = 0; k < count; k += 4, idx = idx + 4 < 255 ? idx + 4 : idx + 4 - 255) {
    const int32_t u = (k + t) >> 1;
    float r = u >= 0 && u < HIRES_RADII_KEPT ? hires_radii[u] : hires_radius(u);
    if (swinging) r = static_cast<float>(static_cast<double>(r) + swing);

    // A table byte times a 32-bit float is exact in 64 bits; the product is
    // truncated as it is, not rounded to a float first. |r| <= 3 (a cosine
    // doubled, plus a sine) and a table byte is at most 127 in size, so the
    // product lies within +-381: ftoi16's range test would always pass, and
    // the truncation is the plain conversion.
    const int16_t x = static_cast<int16_t>(static_cast<double>(wave_cos[idx]) * static_cast<double>(r));
    const int16_t y = static_cast<int16_t>(static_cast<double>(wave_sin[idx]) * static_cast<double>(r));

    int32_t spread = x - y;
    if (spread < 0) spread = -spread;
    const uint8_t colour = static_cast<uint8_t>(244 - 2 * spread);

    uint8_t colours[4];
    for (int16_t j = 0; j < 4; ++j) {
      colours[j] = erasing ? static_cast<uint8_t>(0) : static_cast<uint8_t>(colour + 15 * j);
    }
    hires_put_pixels(static_cast<int16_t>(x + 500), static_cast<int16_t>(y + 400), colours, 4);
  }
}

void hires_line_state_reset() {
  std::memset(hires_radii, 0, sizeof hires_radii);
  hires_radii_ready = false;
}
