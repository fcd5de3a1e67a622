// pcx.h - decodes a 256-colour PCX picture into a caller's buffer and palette.
#pragma once

#include <cstdint>

// Calls of load_pcx since program start; a "." is printed on every 20th.
extern uint16_t pcx_load_count;

// Decodes width x height pixels (counted in 16 bits) of `name` into `dst`,
// rows of `width` bytes, and the palette that follows the last code used
// into `palette` (768 bytes, components shifted to 0..63).
void load_pcx(const char* name, uint8_t* dst, int16_t width, int16_t height, uint8_t* palette);

// Back to the values the program is loaded with (demo_state_reset).
void pcx_state_reset();
