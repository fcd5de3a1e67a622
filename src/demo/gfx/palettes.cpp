// palettes.cpp - colour cycling, fading and the two gradient fills.
//
// Components are bytes and every result is stored modulo 256; the DAC shows
// the low six bits, so values above 63 are deliberate (255 shows as 63).
#include "gfx/palettes.h"

#include "driver/startup.h"
#include "gfx/display.h"

int16_t gradient_phase = 0;

void palette_rotate(uint8_t* palette) {
  const uint8_t r = palette[3];
  const uint8_t g = palette[4];
  const uint8_t b = palette[5];
  // Entries 1..254 take their upper neighbour (bytes 3..764 from 6..767).
  for (int i = 3; i < 765; ++i) palette[i] = palette[i + 3];
  palette[765] = r;
  palette[766] = g;
  palette[767] = b;
  set_palette(palette);
}

void palette_fade_step(uint8_t* palette) {
  // Entries 1..254: one less as a signed byte, clamped at 0, so 129..255
  // (negative as signed bytes) go to 0 at once and 128 becomes 127.
  for (int i = 3; i < 765; ++i) {
    const int8_t v = static_cast<int8_t>(static_cast<uint8_t>(palette[i] - 1));
    palette[i] = v <= 0 ? static_cast<uint8_t>(0) : static_cast<uint8_t>(v);
  }
  set_palette(palette);
}

void gradient_palette() {
  uint8_t* p = cityfa_palette;
  for (int k = 0; k < 64; ++k) {
    const uint8_t up = static_cast<uint8_t>(k);
    const uint8_t down = static_cast<uint8_t>(63 - k);
    uint8_t* e0 = p + 3 * k;          // black to red
    uint8_t* e1 = p + 3 * (64 + k);   // red to green
    uint8_t* e2 = p + 3 * (128 + k);  // yellow to white (red byte 255)
    uint8_t* e3 = p + 3 * (192 + k);  // white to red
    e0[0] = up;
    e0[1] = 0;
    e0[2] = 0;
    e1[0] = down;
    e1[1] = up;
    e1[2] = 0;
    e2[0] = 255;
    e2[1] = 63;
    e2[2] = up;
    e3[0] = 255;
    e3[1] = down;
    e3[2] = down;
  }
}

void animated_gradient_palette() {
  uint8_t* p = cityfa_palette;
  const int16_t phase = gradient_phase;
  const uint8_t quarter = static_cast<uint8_t>(phase >> 2);  // arithmetic shifts
  const uint8_t half = static_cast<uint8_t>(phase >> 1);
  const uint8_t low = static_cast<uint8_t>(phase);
  for (int k = 0; k < 64; ++k) {
    uint8_t* e0 = p + 3 * (1 + k);
    uint8_t* e1 = p + 3 * (65 + k);
    uint8_t* e2 = p + 3 * (129 + k);
    e0[0] = static_cast<uint8_t>(k + quarter);
    e0[1] = half;
    e0[2] = low;
    e1[0] = static_cast<uint8_t>(63 - k + low);
    e1[1] = static_cast<uint8_t>(k);
    e1[2] = 0;
    e2[0] = static_cast<uint8_t>(2 * low - 1);
    e2[1] = 63;
    e2[2] = static_cast<uint8_t>(k);
    // The fourth ramp starts at entry 193; its 64th value would be entry 256.
    if (k < 63) {
      uint8_t* e3 = p + 3 * (193 + k);
      e3[0] = static_cast<uint8_t>(half - 1);
      e3[1] = static_cast<uint8_t>(63 - k + low);
      e3[2] = static_cast<uint8_t>(63 - k + low);
    }
  }
  gradient_phase = static_cast<int16_t>(gradient_phase + 1);
}

void palettes_state_reset() { gradient_phase = 0; }
