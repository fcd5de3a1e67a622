// city.cpp - scene 3, the city parallax.
//
// xms_city holds four pictures, one per 64000-byte slot: the background
// (272x160) at 0, the far layer (213x142) at 64000, the middle layer
// (272x150) at 128000 and the front layer (272x104) at 192000, each stored
// row after row at its own width. The background is one linear block copy;
// each layer is fetched into scratch_image and laid over it pixel by pixel.
#include "scenes/city.h"

#include "driver/scene_clock.h"
#include "driver/startup.h"
#include "gfx/display.h"
#include "gfx/screens.h"
#include "music/music.h"
#include "scenes/dissolve.h"
#include "xms/xms.h"

// One scrolling layer. Its pixels p != transparent are written at
// 320 * (y + (b >> sink_shift)) + x - (t >> scroll_shift) + extra_offset,
// and again second_copy further on for the columns x < twice_columns.
struct CityLayer {
  uint32_t slot;          // byte offset of the picture in xms_city
  int16_t width;
  int16_t height;
  uint32_t fetch_bytes;   // bytes fetched into scratch_image
  uint8_t transparent;    // value that is not drawn
  int16_t silhouette;     // 1: every drawn pixel takes colour 0
  int16_t scroll_shift;   // horizontal shift = t >> scroll_shift
  int16_t sink_shift;     // row offset = b >> sink_shift
  int32_t extra_offset;   // where the layer's row 0 starts
  int16_t twice_columns;  // columns 0 .. twice_columns - 1 are drawn twice
  int32_t second_copy;    // distance of the second copy
};

// Far, middle, front: drawn in this order, each over the one before.
static const CityLayer city_layers[3] = {
    {1 * SCREEN_BYTES, 213, 142, 40000, 0, 1, 2, 3, 4800, 128, 193},
    {2 * SCREEN_BYTES, 272, 150, 40800, 0, 0, 1, 2, 4800, 49, 272},
    {3 * SCREEN_BYTES, 272, 104, 40000, 16, 0, 0, 1, 24000, 81, 240},
};

// Offsets are linear in the 320-byte rows, so a column off either side lands
// on the neighbouring row. Anything outside the SCREEN_BYTES buffer is skipped:
// late in the scene the front layer's bottom rows fall below it.
static void city_put(uint8_t* screen, int32_t offset, uint8_t value) {
  if (offset < 0 || offset >= SCREEN_BYTES) return;
  screen[offset] = value;
}

// n pixels of a layer row laid over the screen from `to` on.
static void city_lay(uint8_t* to, const uint8_t* row, int32_t n, uint8_t transparent, bool silhouette) {
  for (int32_t x = 0; x < n; ++x) {
    const uint8_t p = row[x];
    const uint8_t value = silhouette ? static_cast<uint8_t>(0) : p;
    to[x] = p != transparent ? value : to[x];
  }
}

// One row of a layer whose writes all land inside the buffer (both copies):
// the same writes in the same order as the checked loop below, without the
// bounds tests. A transparent pixel stores the byte already there, so the
// buffer ends up as if it were skipped, and the loop needs no branch on it.
static void city_row_inside(uint8_t* screen, const CityLayer* layer, const uint8_t* row, int32_t row_start) {
  const uint8_t transparent = layer->transparent;
  const bool silhouette = layer->silhouette != 0;
  const int32_t width = layer->width;
  const int32_t twice = layer->twice_columns < width ? layer->twice_columns : width;
  uint8_t* const first = screen + row_start;
  uint8_t* const second = first + layer->second_copy;
  if (layer->second_copy >= twice) {
    // The second copy of the doubled columns lies past them, so it can be
    // laid after them instead of pixel by pixel in between: the same
    // bytes, and still before the columns from `twice` on, which may cover
    // part of it. Three plain loops, each without a dependence between
    // its pixels.
    city_lay(first, row, twice, transparent, silhouette);
    city_lay(second, row, twice, transparent, silhouette);
    city_lay(first + twice, row + twice, width - twice, transparent, silhouette);
    return;
  }
  int32_t x = 0;
  for (; x < twice; ++x) {
    const uint8_t p = row[x];
    const bool drawn = p != transparent;
    const uint8_t value = silhouette ? static_cast<uint8_t>(0) : p;
    first[x] = drawn ? value : first[x];
    second[x] = drawn ? value : second[x];
  }
  for (; x < width; ++x) {
    const uint8_t p = row[x];
    const bool drawn = p != transparent;
    const uint8_t value = silhouette ? static_cast<uint8_t>(0) : p;
    first[x] = drawn ? value : first[x];
  }
}

void city_layers_draw(int16_t b, int32_t t) {
  const int16_t t16 = static_cast<int16_t>(t);

  set_palette(citybg_palette);

  // The buffers' addresses are held in locals: a byte store through the
  // global pointers could, for the compiler, change the pointers themselves,
  // and they would be read again for every pixel.
  uint8_t* const screen = vga_buffer;

  // Rows 170..199 are cleared; rows 125..169 keep what earlier frames left.
  for (int32_t i = 54400; i < SCREEN_BYTES; ++i) screen[i] = 0;

  // The background's first 40000 bytes, unshifted: rows 0..124 of the screen.
  xms_get(vga_buffer, xms_city, 0, 40000);

  for (int16_t n = 0; n < 3; ++n) {
    const CityLayer* layer = &city_layers[n];
    const int32_t shift = t16 >> layer->scroll_shift;
    const int32_t row_offset = b >> layer->sink_shift;

    xms_get(scratch_image, xms_city, layer->slot, layer->fetch_bytes);
    const uint8_t* const picture = scratch_image;

    for (int32_t y = 0; y < layer->height; ++y) {
      const uint8_t* row = picture + layer->width * y;
      const int32_t row_start = 320 * (y + row_offset) - shift + layer->extra_offset;
      if (row_start >= 0 && row_start + layer->width <= SCREEN_BYTES && layer->second_copy >= 0 &&
          row_start + layer->second_copy + layer->twice_columns <= SCREEN_BYTES) {
        city_row_inside(screen, layer, row, row_start);
        continue;
      }
      for (int32_t x = 0; x < layer->width; ++x) {
        const uint8_t p = row[x];
        if (p == layer->transparent) continue;
        const uint8_t value = layer->silhouette ? static_cast<uint8_t>(0) : p;
        const int32_t offset = row_start + x;
        city_put(screen, offset, value);
        if (x < layer->twice_columns) city_put(screen, offset + layer->second_copy, value);
      }
    }
  }
}

void city_frame() {
  const int32_t now = tick_count >> 4;

  frame_divider = static_cast<int16_t>(frame_divider + 1);
  if (frame_divider < 60) return;
  frame_divider = 0;

  scene_time = now - (scene_start_tick >> 4);

  if (scene_time > 0 && scene_time < 400) {
    city_layers_draw(0, scene_time);
  } else if (scene_time >= 400 && scene_time < 700) {
    city_layers_draw(static_cast<int16_t>((scene_time - 400) >> 4), scene_time);
  } else if (scene_time >= 700 && scene_time < 1400) {
    city_layers_draw(static_cast<int16_t>((scene_time - 400) >> 4), scene_time);
    title_merge(title_image, vga_buffer);
  }

  if (scene_time > 1400) {
    scene = 4;
    scene_switch_pending = 1;
  }

  present_vga();
}
