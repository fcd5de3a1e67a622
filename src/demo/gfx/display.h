// display.h - the only code that touches the display hardware: BIOS mode
// sets, the DAC, the retrace wait, the two presents, the ET4000 bank and the
// sequencer map mask. Everything else draws into memory buffers.
#pragma once

#include <cstdint>

typedef uint8_t Palette[768];

extern int16_t hires_bank;  // ET4000 write bank in force, 0 after the mode set

void set_video_mode(uint8_t mode);
void et4000_unlock();
void set_palette(const uint8_t* palette);
void wait_vretrace();
void present_vga();
void present_text();
void hires_put_pixel(int16_t x, int16_t y, uint8_t colour);
// hires_put_pixel(x + j, y, colours[j]) for j = 0..n-1.
void hires_put_pixels(int16_t x, int16_t y, const uint8_t* colours, int16_t n);
void set_map_mask(uint8_t mask);

// Back to the values the program is loaded with (demo_state_reset).
void display_state_reset();
