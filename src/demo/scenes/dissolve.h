// dissolve.h - scene 1, the picture dissolve in mode 13h, and title_merge,
// which the city scene uses too.
#pragma once

#include <cstdint>

// The frame function: counts frame_divider and draws on every 60th call.
void dissolve_frame();

// First window (scene_time 1..299): the title palette, then the title
// picture copied (t up to 80) or merged into vga_buffer.
void title_stage(int32_t t);
// Copies the 64000 bytes of one picture into another.
void title_copy(const uint8_t* source, uint8_t* destination);
// Merges low source colours (and all colours 128..255) into destination,
// on a quarter of the pixels chosen by scene_time, each row shifted by a
// sine wave.
void title_merge(const uint8_t* source, uint8_t* destination);
// Second window (scene_time 300..499): the pattern on the even rows, the
// f00 palette, and from 401 to 479 the f00 picture laid over it.
void pattern_draw(int32_t t);
// Lays the non-zero source pixels over destination on the even rows, every
// other column, each row shifted by the current tick count.
void masked_overlay(const uint8_t* source, uint8_t* destination);
// Third window (t = scene_time - 500, 0..299): one animation frame and its
// palette (or a fade step), put on the screen directly.
void anim_stage(int32_t t);
