// dissolve.cpp - scene 1: the title picture dissolving, a pattern under the
// f00 palette, then the 100-frame animation fading out.
//
// Time windows, in scene_time units of 32 ticks:
//   1..80     the title picture, copied whole
//   81..299   the title merged into shifted copies of itself
//   300..499  the pattern on the even rows (odd rows keep the merged title,
//             now shown in the f00 palette), the f00 picture over it at
//             401..479
//   500..799  the animation, one frame per 2 units; each frame's palette is
//             loaded with it up to 700, the last one fades from 701
//   801       hand over to the city scene (scene 3)
// Nothing clears vga_buffer for this scene: every window works on what the
// previous one left there.
#include "scenes/dissolve.h"

#include <algorithm>

#include "driver/scene_clock.h"
#include "driver/startup.h"
#include "gfx/display.h"
#include "gfx/palettes.h"
#include "gfx/screens.h"
#include "gfx/wave_tables.h"
#include "music/music.h"
#include "pc/dos.h"
#include "xms/xms.h"

// An animation slot in xms_anim holds the image, then its palette.
static const uint32_t ANIM_PALETTE_BYTES = 768;

void dissolve_frame() {
  const int32_t now = tick_count >> 5;

  frame_divider = static_cast<int16_t>(frame_divider + 1);
  if (frame_divider < 60) return;
  frame_divider = 0;

  scene_time = now - (scene_start_tick >> 5);

  if (scene_time > 0 && scene_time < 300) {
    title_stage(scene_time);
    present_vga();
  } else if (scene_time >= 300 && scene_time < 500) {
    pattern_draw(scene_time);
    present_vga();
  } else if (scene_time >= 500 && scene_time < 800) {
    anim_stage(scene_time - 500);
  }

  if (scene_time > 800) {
    scene = 3;
    scene_switch_pending = 1;
  }
}

void title_stage(int32_t t) {
  set_palette(title_palette);
  if (t > 80 && t < 600) {
    title_merge(title_image, vga_buffer);
  } else {
    title_copy(title_image, vga_buffer);
  }
}

void title_copy(const uint8_t* source, uint8_t* destination) {
  for (int32_t i = 0; i < SCREEN_BYTES; ++i) destination[i] = source[i];
}

void title_merge(const uint8_t* source, uint8_t* destination) {
  const int32_t T = scene_time;
  // The parity of the rows and columns handled, and the wave phase. Taken
  // with AND so that they stay in range for any T (the same values as the
  // remainders for every T the scenes pass).
  const int p = static_cast<int>(T & 1);
  const int j = static_cast<int>((T - 50) >> 1) & 255;
  // The chirp index is (T - 50) >> 3, 31..168 in both scenes that merge;
  // it is wrapped into the table for any other T.
  const int n = (wave_chirp[((T - 50) >> 3) & 255] + 2) & 31;

  for (int y = p; y < 200; y += 2) {
    const int16_t w = wave_sin[(j + y) & 255];
    // A negative w keeps most bits of y; h is never negative.
    const int16_t h = static_cast<int16_t>((w >> 2) & y);
    const uint8_t* const from = source + 320 * y + h;
    uint8_t* const to = destination + 320 * y;
    // Columns whose source lies past the picture are skipped: those from
    // SCREEN_BYTES - (320 y + h) on.
    const int end = std::min(320, SCREEN_BYTES - (320 * y + h));
    for (int x = p; x < end; x += 2) {
      const int k = ((y + x) >> n) & 7;
      const int8_t b = static_cast<int8_t>(from[x]);
      // Merged where b <= k; elsewhere ORed with 0, which leaves the byte
      // as it was, without a branch on the picture's bytes.
      to[x] = static_cast<uint8_t>(to[x] | (b <= k ? static_cast<uint8_t>(b) : static_cast<uint8_t>(0)));
    }
  }
}

// One pixel of the pattern at column x of the even row y, from the row's
// low byte and the column's sine term.
static uint8_t pattern_pixel(int x, int y, uint8_t low, uint8_t sine) {
  return static_cast<uint8_t>(static_cast<uint8_t>(low - sine) | static_cast<uint8_t>(x + y + 2));
}

void pattern_draw(int32_t t) {
  // Held in a local: a byte store through the global pointer could, for the
  // compiler, change the pointer itself, and it would be read for every pixel.
  uint8_t* const screen = vga_buffer;

  // The sine term depends on the column and t alone: the same for every row.
  uint8_t column_sine[320];
  for (int x = 0; x < 320; ++x) {
    const int i2 = static_cast<int>(((((x + t) >> 1) + t) >> 1) & 255);
    column_sine[x] = static_cast<uint8_t>(wave_sin[i2]);
  }

  for (int y = 0; y < 200; y += 2) {
    uint8_t* const row = screen + 320 * y;
    // The chirp index is (t >> s) & 255 for s = (x + y + 164) & 255 below
    // 16 (a shift by 16 or more would leave only sign bits of t; the
    // pattern takes 0 there instead). Every column but those sixteen (and
    // their repeats 256 columns on) takes index 0: first the whole row
    // with index 0, then those columns again with their own index.
    const uint8_t low_rest = static_cast<uint8_t>(wave_chirp[0] * y);
    for (int x = 0; x < 320; ++x) row[x] = pattern_pixel(x, y, low_rest, column_sine[x]);
    for (int s = 0; s < 16; ++s) {
      const uint8_t low = static_cast<uint8_t>(wave_chirp[(t >> s) & 255] * y);
      for (int x = (s - y - 164) & 255; x < 320; x += 256) row[x] = pattern_pixel(x, y, low, column_sine[x]);
    }
  }

  set_palette(f00_palette);

  if (t > 400 && t < 480) masked_overlay(f00_image, vga_buffer);
}

void masked_overlay(const uint8_t* source, uint8_t* destination) {
  const int p = static_cast<int>(scene_time & 1);
  for (int y = 0; y < 200; y += 2) {
    // Read afresh for every row: rows of one overlay may use different ticks.
    const int16_t h = static_cast<int16_t>((tick_count >> 3) & y);
    // h <= y <= 198, so the source offset stays below 320 x 198 + 198 + 320.
    for (int x = p; x < 320; x += 2) {
      const uint8_t b = source[320 * y + h + x];
      if (b != 0) destination[320 * y + x] = b;
    }
  }
}

void anim_stage(int32_t t) {
  // Frames 0..99 at one frame per 2 units; folded into 0..99 for any t.
  int32_t d = (t >> 1) % 100;
  if (d < 0) d += 100;
  const uint32_t slot = static_cast<uint32_t>(d) * ANIM_SLOT_BYTES;

  if (scene_time > 700) {
    palette_fade_step(anim_palette);
  } else {
    wait_vretrace();
    xms_get(anim_palette, xms_anim, slot + SCREEN_BYTES, ANIM_PALETTE_BYTES);
    set_palette(anim_palette);
  }

  xms_get(vga_buffer, xms_anim, slot, SCREEN_BYTES);

  // Straight to the screen, with no retrace wait of its own.
  movedata(FP_SEG(vga_buffer), FP_OFF(vga_buffer), 0xA000, 0x0000, SCREEN_BYTES);
}
