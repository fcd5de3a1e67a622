// screens.h - the two back buffers every scene draws into.
#pragma once

#include <cstdint>

// 80 (character, attribute) pairs a row; the first 80x50 cells are drawn.
extern uint8_t* text_buffer;  // 32000 bytes
// 320x200, one palette index a pixel, rows of 320 bytes.
extern uint8_t* vga_buffer;   // 64000 bytes
