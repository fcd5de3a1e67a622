// palettes.h - in-place palette effects and the two gradient generators.
//
// A palette is 768 bytes, 256 entries of (R, G, B); components are bytes and
// results are stored modulo 256 (the DAC shows the low six bits).
#pragma once

#include <cstdint>

// Phase of animated_gradient_palette: +1 after every call, never reset.
extern int16_t gradient_phase;

// Entry n takes entry n + 1 for n = 1..254, entry 255 takes entry 1; entry 0
// stays. Then uploads the whole palette.
void palette_rotate(uint8_t* palette);
// One fade step on entries 1..254 (signed-byte rule), then uploads.
void palette_fade_step(uint8_t* palette);
// The fixed four-ramp gradient into all of cityfa_palette; no upload.
void gradient_palette();
// The phase-shifted gradient into entries 1..255 of cityfa_palette, then
// advances gradient_phase; no upload.
void animated_gradient_palette();

// Back to the values the program is loaded with (demo_state_reset).
void palettes_state_reset();
