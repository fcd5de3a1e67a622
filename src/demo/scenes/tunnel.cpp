// tunnel.cpp - scene 2: a polar pattern over the upscroll picture.
//
// Every point combines an angle and a depth taken from its position, a texel
// of the upward-scrolling picture and a sine wave that shifts its row. The
// per-point work costs an arctangent, a square root and a division, so a
// drawn frame computes one point in eight: every other row, every fourth
// column, with the row parity (p2) and column phase (p4) moving with time.
// Nothing is cleared between frames: the picture builds up in vga_buffer.
//
// The palette is the fixed gradient in cityfa_palette, rebuilt and uploaded
// on every frame until scene_time 1800 and faded one step a frame after
// that; after scene_time 2000 the scene hands over to the terminal (scene 0).
//
// The sequencer map mask is set for every point, as the effect always did.
// It has no effect on vga_buffer, but the last mask (plane 0 or plane 2) is
// still in force when present_vga copies the frame, so only that plane of
// the screen changes on each frame.
//
// The angle of a point depends on its position alone (the column phase p4
// follows from the column: x = p4 + 1 + 4k), so it is worked out once for
// every position and kept; each frame reads the kept byte, the very value
// the arctangent would give again.
#include "scenes/tunnel.h"

#include <cmath>
#include <cstring>

#include "driver/scene_clock.h"
#include "driver/startup.h"
#include "gfx/display.h"
#include "gfx/float_to_int.h"
#include "gfx/palettes.h"
#include "gfx/screens.h"
#include "gfx/wave_tables.h"
#include "music/music.h"
#include "pc/dos.h"

int16_t tunnel_row_base = 0;

// Bytes of upscroll_image actually held (the first 310 rows and a bit).
static const int32_t TUNNEL_PICTURE_BYTES = 49664;
// pi as the effect has it: a single-precision constant.
static const float TUNNEL_PI = 3.14159274f;

// The angle byte of the point at column x (1..319) and row y (1..199), drawn
// with the column phase p4 = (x - 1) mod 4: the arctangent in double, held
// in a float like the effect's other values. The second argument is
// positive, so a lies in -pi/2..pi/2. On the diagonal x - 160 + p4 =
// -(x + y + p4) the float a is exactly -TUNNEL_PI / 4, so the angle is
// exactly -80.
static uint8_t tunnel_angle(int x, int y, int p4) {
  const float a = static_cast<float>(std::atan2(static_cast<double>(x - 160 + p4), static_cast<double>(x + y + p4)));
  const float turns = a * 320.0f;
  return static_cast<uint8_t>(ftoi32(turns / TUNNEL_PI));
}

// tunnel_angle for every position a frame can visit, filled on the first
// drawn frame (row 0 and column 0 are never visited and stay 0).
static uint8_t tunnel_angles[200][320];
static bool tunnel_angles_ready = false;

static void tunnel_angles_fill() {
  for (int y = 1; y < 200; ++y) {
    for (int x = 1; x < 320; ++x) tunnel_angles[y][x] = tunnel_angle(x, y, (x - 1) % 4);
  }
  tunnel_angles_ready = true;
}

// The square root of every magnitude a depth sum can have (0..32768), filled
// on the first drawn frame: the division's operand is then the very double
// std::sqrt gives (it is correctly rounded), without a square root per
// point.
static const int32_t TUNNEL_ROOTS = 32769;
static double tunnel_roots[TUNNEL_ROOTS];
static bool tunnel_roots_ready = false;

static void tunnel_roots_fill() {
  for (int32_t s = 0; s < TUNNEL_ROOTS; ++s) tunnel_roots[s] = std::sqrt(static_cast<double>(s));
  tunnel_roots_ready = true;
}

// A back-buffer store at a linear offset; offsets outside the buffer are
// skipped (a column past 319 simply lands on the next row).
static void tunnel_put(int32_t offset, uint8_t value) {
  if (offset < 0 || offset >= SCREEN_BYTES) return;
  vga_buffer[offset] = value;
}

void tunnel_frame() {
  const int32_t now = tick_count >> 3;

  frame_divider = static_cast<int16_t>(frame_divider + 1);
  if (frame_divider < 60) return;
  frame_divider = 0;

  scene_time = now - (scene_start_tick >> 3);

  if (scene_time < 1800) {
    gradient_palette();
    set_palette(cityfa_palette);
  } else {
    palette_fade_step(cityfa_palette);
  }

  if (scene_time > 2000) {
    scene = 0;
    scene_switch_pending = 1;
  }

  const int p4 = static_cast<int>(scene_time % 4);
  const int p2 = static_cast<int>(scene_time % 2);
  const int16_t t4 = static_cast<int16_t>(scene_time >> 2);
  // tick_count >> 3 lies within +-2^28, so scene_time lies within +-2^29
  // and 4 x scene_time fits in 32 bits.
  const int32_t depth_scale = 4 * scene_time;

  if (!tunnel_angles_ready) tunnel_angles_fill();
  if (!tunnel_roots_ready) tunnel_roots_fill();
  const bool phases_kept = p4 >= 0 && p2 >= 0;

  // The map-mask writes of a row's points, made as one string output once
  // the row is worked out: the same port writes in the same order, and
  // nothing between them reads or writes the machine (the points only
  // store into vga_buffer, which the timer handler never touches).
  // A row has 80 points at most while the scene clock runs forward, 81 for
  // the column phase -3 of a clock behind the scene's start (x from -2).
  uint16_t mask_writes[81];

  int r = 0;
  for (int y = p2 + 1; y < 200; y += 2, ++r) {
    // The table index is the positive remainder, so it stays in 0..255; the
    // remainder by 32 keeps the sign of the entry: -31..31.
    const int w = wave_sin[static_cast<uint32_t>(y + scene_time) & 255u] % 32;
    const int row_texels = 160 * ((tunnel_row_base + r) / 2);

    int k = 0;
    for (int x = p4 + 1; x < 320; x += 4, ++k) {
      // Angle: tunnel_angle(x, y, p4), kept from the first frame. A negative
      // scene time gives negative phases and positions outside the kept
      // ones; those are worked out afresh.
      const uint8_t angle = phases_kept ? tunnel_angles[y][x] : tunnel_angle(x, y, p4);

      // Depth: the sum is taken on 16 bits (it wraps past 32767 near the
      // right edge); its magnitude is taken in full width, so -32768 gives
      // 32768 and never a negative square root.
      const int16_t s16 = static_cast<int16_t>((y - 100) * (y - 100) + (x - 160) * (x - 160 + w + p4));
      const int32_t s = s16 < 0 ? -static_cast<int32_t>(s16) : static_cast<int32_t>(s16);
      const double root = tunnel_roots[s];
      uint8_t depth = 0;
      if (root != 0.0) depth = static_cast<uint8_t>(ftoi32(static_cast<double>(depth_scale) / root));

      // The texel offset is a 16-bit address; a read past the picture's
      // bytes (never within the scene's time) gives 0.
      const int32_t texel_offset = static_cast<int32_t>(static_cast<uint16_t>(row_texels + 2 * k));
      const uint8_t texel = texel_offset < TUNNEL_PICTURE_BYTES ? upscroll_image[texel_offset] : 0;

      const uint8_t v = static_cast<uint8_t>(static_cast<uint8_t>(3 - texel) | static_cast<uint8_t>(w >> 1));

      // Shift counts are taken modulo 32, as the processor does. Sequencer
      // index 2 (the map mask), then the mask.
      const int plane = (x + p2 + 1) % 4;
      const uint8_t mask = static_cast<uint8_t>(1u << (static_cast<unsigned>(plane) & 31u));
      mask_writes[k] = static_cast<uint16_t>(0x02 | mask << 8);

      const uint16_t q = static_cast<uint16_t>((angle + t4) ^ (depth + t4));
      tunnel_put(320 * y + x + p2 + 1, static_cast<uint8_t>(q * v));
      tunnel_put(320 * y + x + p4 + 2, static_cast<uint8_t>(static_cast<uint8_t>(v - 2) & 0x80));
    }
    outpw_block(0x3C4, mask_writes, static_cast<uint32_t>(k));
  }

  tunnel_row_base = t4;

  present_vga();
}

void tunnel_state_reset() {
  tunnel_row_base = 0;
  std::memset(tunnel_angles, 0, sizeof tunnel_angles);
  tunnel_angles_ready = false;
  std::memset(tunnel_roots, 0, sizeof tunnel_roots);
  tunnel_roots_ready = false;
}
