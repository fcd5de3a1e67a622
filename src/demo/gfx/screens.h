// screens.h - the two back buffers every scene draws into, and their sizes.
#pragma once

#include <cstdint>

// A 320x200 picture, one palette index a pixel: the VGA back buffer, the
// pictures the size of the screen and the work images they pass through.
static const int32_t SCREEN_BYTES = 64000;
// The text buffer: 200 rows of 80 (character, attribute) pairs.
static const int32_t TEXT_BUFFER_BYTES = 32000;

// 80 (character, attribute) pairs a row; the first 80x50 cells are drawn.
extern uint8_t* text_buffer;  // TEXT_BUFFER_BYTES
// 320x200, one palette index a pixel, rows of 320 bytes.
extern uint8_t* vga_buffer;   // SCREEN_BYTES
