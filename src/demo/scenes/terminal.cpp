// terminal.cpp - scene 0: the animation drawn as coloured characters, a
// moving wave pattern over it and up to three boxes, each with the title as
// a block-letter banner and a window scrolling along the story line.
//
// The only scene that draws into text_buffer. Timeline in scene_time units
// of 32 ticks: the animation from 0 to 799, the overlay at 151..169 and from
// 191 on, three boxes at 301..599, one box from 601 on. The scene ends at a
// fixed point of the show's absolute time (tick_count >> 5 above 1400) and
// hands over to the picture dissolve (scene 1).
#include "scenes/terminal.h"

#include "driver/scene_clock.h"
#include "driver/startup.h"
#include "gfx/display.h"
#include "gfx/screens.h"
#include "gfx/wave_tables.h"
#include "music/music.h"
#include "pc/dos.h"
#include "xms/xms.h"

// 'Z' and 'X' frame the banner; inside it, horizontal strokes are 'Z',
// vertical strokes 'Y' and the feet of the strokes 'X'.
const char title_banner[] =
    "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ\n"
    "Z                                            X\n"
    "Z Y   Y  ZZ   ZZ  Y   Y Y   Y  ZZ  Y    ZZZZ X\n"
    "Z ZZ ZZ Y  Y Y  Y ZZ  Y Y   Y Y  Y Y    Y    X\n"
    "Z Y Y Y Y  Y Y  Y ZZ  Y Y   Y Y  Y Y    Y    X\n"
    "Z Y X Y Y  Y Y  Y Y Y Y Y   Y Y  Y Y    Y    X\n"
    "Z Y   Y Y  Y Y  Y Y Y Y X   X ZZZZ Y    ZZZ  X\n"
    "Z Y   Y Y  Y Y  Y Y X Y  Y Y  Y  Y Y    Y    X\n"
    "Z Y   Y Y  Y Y  Y Y  ZZ  X X  Y  Y Y    Y    X\n"
    "Z Y   Y X  X X  X Y  ZZ   Y   Y  Y Y    Y    X\n"
    "Z X   X  ZZ   ZZ  X   X   X   X  X ZZZZ ZZZZ X\n"
    "Z                                            X\n"
    "ZXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\n";

const char story_text[] =
    "** ACCESS CONTROL TERMINAL V. 1.922A* connection established, screenmode* chaining successful. + "
    "console out* chat: hello? is this one *mic tap** chat: i see we'd recorded this one* chat: in case "
    "the holo was fucked.* sing: ^SINGING^ OVERDRIVEEEEEEEEE!... now loading all memory backups..";

static const int32_t STORY_LENGTH = static_cast<int32_t>(sizeof(story_text) - 1);

// Byte offset of the character of cell (row, column), 80 cells a row. A
// column outside 0..79 lands on a neighbouring row; a cell outside the
// buffer gives -1 and is not drawn.
static int32_t cell_offset(int32_t row, int32_t column) {
  const int32_t offset = (row * 80 + column) * 2;
  if (offset < 0 || offset + 1 >= TEXT_BUFFER_BYTES) return -1;
  return offset;
}

// Stores a box cell: mode 0 adds v to the attribute underneath, mode 1
// replaces it.
static void box_cell(int32_t row, int32_t column, uint8_t character, uint8_t v, int16_t mode) {
  const int32_t offset = cell_offset(row, column);
  if (offset < 0) return;
  text_buffer[offset] = character;
  if (mode == 0) {
    text_buffer[offset + 1] = static_cast<uint8_t>(text_buffer[offset + 1] + v);
  } else {
    text_buffer[offset + 1] = v;
  }
}

void terminal_frame() {
  const int32_t t = tick_count >> 5;

  // Cleared on every pass, also on the passes that do not draw.
  _fmemset(text_buffer, 0, TEXT_BUFFER_BYTES);

  frame_divider = static_cast<int16_t>(frame_divider + 1);
  if (frame_divider < 60) return;
  frame_divider = 0;

  scene_time = t - (scene_start_tick >> 5);

  if (scene_time < 800) terminal_anim_to_text();
  if (scene_time > 100) terminal_overlay(scene_time);

  // Absolute time since the clock start, not scene_time.
  if (t > 1400) {
    scene = static_cast<int16_t>(scene + 1);
    scene_switch_pending = 1;
  }

  present_text();
}

void terminal_anim_to_text() {
  const int32_t T = scene_time;
  // One frame per 2 units, looping over the 100 frames (folded into 0..99
  // for any T, so the fetch stays inside the block).
  int32_t f = (T >> 1) % 100;
  if (f < 0) f += 100;
  xms_get(scratch_image, xms_anim, static_cast<uint32_t>(f) * ANIM_SLOT_BYTES, SCREEN_BYTES);

  for (int32_t r = 0; r < 50; ++r) {
    for (int32_t c = 0; c < 80; ++c) {
      const int8_t p = static_cast<int8_t>(scratch_image[4 * r * 320 + 4 * c]);
      const int32_t q = p >> 4;  // -8..7
      // The product wraps at 32 bits; only its low byte after the shift is kept.
      const int32_t product = static_cast<int32_t>(static_cast<int64_t>(q) * T);
      const uint8_t character = static_cast<uint8_t>(product >> 8);
      const int32_t offset = (r * 80 + c) * 2;
      text_buffer[offset] = character;
      text_buffer[offset + 1] = static_cast<uint8_t>(160 - 4 * character);
    }
  }
}

void terminal_overlay(int32_t T) {
  if ((T > 150 && T < 170) || T > 190) {
    const uint8_t m = static_cast<uint8_t>((T + 160) >> 7);
    for (int32_t i = 0; i < 44; ++i) {
      const int8_t w = wave_chirp[((T + i) >> 2) & 255];
      const int16_t base = static_cast<int16_t>(w + i + T);
      for (int32_t j = 0; j < 74; ++j) {
        const int8_t a = wave_sin[(2 * j) & (T >> 4) & 255];
        const int8_t b = wave_chirp[(T + j + base + 156) & 255];
        const uint8_t d = static_cast<uint8_t>(static_cast<uint8_t>(b * base) - a);
        const int32_t offset = ((i + 3) * 80 + (j + 3)) * 2;
        text_buffer[offset] = static_cast<uint8_t>(text_buffer[offset] | static_cast<uint8_t>(d + 16));
        text_buffer[offset + 1] = static_cast<uint8_t>(text_buffer[offset + 1] + (d & m) + 120);
      }
    }
  }

  // Remainders of the positive values; taken unsigned so that they stay in
  // the table for any T.
  const int16_t s4 = wave_sin[static_cast<uint32_t>(4 * T) % 255u];
  const int16_t c2 = wave_cos[static_cast<uint32_t>(2 * T) % 255u];
  if (T > 300 && T < 600) {
    for (int16_t k = 0; k < 3; ++k) {
      terminal_box(static_cast<int16_t>((s4 >> (k + 4)) + 15), static_cast<int16_t>((c2 >> 6) + 15 * k + 3),
                   static_cast<int16_t>(k % 2), T);
    }
  } else if (T > 600) {
    const int16_t k = 1;
    terminal_box(static_cast<int16_t>((s4 >> (k + 4)) + 15), static_cast<int16_t>((c2 >> 6) + 15 * k + 3),
                 static_cast<int16_t>(k % 2), T);
  }
}

void terminal_box(int16_t column, int16_t row, int16_t mode, int32_t T) {
  // Banner: letters black on grey (0x70); the shaded spaces change colour
  // every 64 units of T.
  int32_t line = 0;
  int32_t col = 0;
  for (const char* ch = title_banner; *ch != 0; ++ch) {
    if (*ch == '\n') {
      ++line;
      col = 0;
      continue;
    }
    uint8_t character;
    uint8_t v;
    if (*ch == ' ') {
      character = static_cast<uint8_t>(176 + dos_rand() % 3);
      v = static_cast<uint8_t>((T >> 6) + 4);
    } else {
      character = static_cast<uint8_t>(*ch + 87 + dos_rand() % 2);
      v = 0x70;
    }
    box_cell(row + line, column + col, character, v, mode);
    ++col;
  }

  // Story window: one character further along story_text every 2 units of T.
  const int32_t s = (T - 301) >> 1;
  const int8_t v = wave_sin[static_cast<uint32_t>(4 * T) & 255u];
  const int8_t e = wave_sin[static_cast<uint32_t>(16 * T) & 255u];
  for (int32_t n = 0; n < 36; ++n) {
    const int32_t index = s + n;
    if (index >= STORY_LENGTH) break;
    if (index < 0) continue;  // before the start of the line: nothing to show
    const uint8_t g = static_cast<uint8_t>(story_text[index]);
    uint8_t character = g;
    uint8_t value = 15;
    if (v < 64) {
      character = static_cast<uint8_t>(g + dos_rand() % 2);
      value = static_cast<uint8_t>(g + e);
    }
    box_cell(row + 4, column + 8 + n, character, value, mode);
  }
}
