// tower.cpp - scene 4, the tower scroll.
//
// xms_tower holds one picture 320 bytes wide and 834 rows tall (row r at
// byte 320r), made of the five tower strips end to end. Each drawn frame
// fetches a 200-row window of it into scratch_image, starting at row 638 and
// climbing one row every 2 units, lays the animation frame of the moment into
// vga_buffer, and copies the window's even columns over it, row by row down
// to the wipe limit.
#include "scenes/tower.h"

#include <bit>
#include <cstring>

#include "driver/scene_clock.h"
#include "driver/startup.h"
#include "gfx/display.h"
#include "gfx/palettes.h"
#include "gfx/screens.h"
#include "music/music.h"
#include "xms/xms.h"

// The even columns of one 320-byte row of `from` copied over `to`, the odd
// ones kept. Done eight bytes at a time: in a little-endian 64-bit word the
// even columns are the low byte of each 16-bit half, so the masks give
// exactly the bytes the column-by-column copy would leave.
static void tower_wipe_row(uint8_t* to, const uint8_t* from) {
  static_assert(std::endian::native == std::endian::little, "the masks take the even columns as low bytes");
  for (int32_t x = 0; x < 320; x += 8) {
    uint64_t kept;
    uint64_t fetched;
    std::memcpy(&kept, to + x, 8);
    std::memcpy(&fetched, from + x, 8);
    kept = (kept & 0xFF00FF00FF00FF00ULL) | (fetched & 0x00FF00FF00FF00FFULL);
    std::memcpy(to + x, &kept, 8);
  }
}

void tower_frame() {
  const int32_t now = tick_count >> 4;
  // The animation runs on the show's clock, one frame every 64 ticks. A clock
  // that has run past 2^31 ticks is negative; its frame is still 0..99.
  int32_t frame = (now >> 2) % 100;
  if (frame < 0) frame += 100;

  frame_divider = static_cast<int16_t>(frame_divider + 1);
  if (frame_divider < 60) return;
  frame_divider = 0;

  scene_time = now - (scene_start_tick >> 4);

  if (scene_time > 600) {
    palette_rotate(tower_palette);
  } else {
    set_palette(tower_palette);
  }

  // Once the window has reached the top of the strip (scene_time 1278 on) the
  // offset turns negative: nothing is fetched and the top window stays.
  const int32_t window = 204160 - 320 * (scene_time >> 1);
  if (window >= 0) xms_get(scratch_image, xms_tower, static_cast<uint32_t>(window), SCREEN_BYTES);

  xms_get(vga_buffer, xms_anim, static_cast<uint32_t>(frame) * ANIM_SLOT_BYTES, SCREEN_BYTES);

  // The wipe: every row whose offset lies below the limit, even columns only.
  int32_t limit = scene_time * 256;
  if (limit > SCREEN_BYTES) limit = SCREEN_BYTES;
  for (int32_t o = 0; o < limit; o += 320) tower_wipe_row(vga_buffer + o, scratch_image + o);

  if (scene_time > 1400) {
    scene = 5;
    scene_switch_pending = 1;
  }

  present_vga();
}
