// terminal.h - scene 0, the terminal in the 80x50 colour text mode.
#pragma once

#include <cstdint>

// 13 lines of 46 characters, each followed by a line feed, then a zero:
// a frame of 'Z' and 'X' around the title in block letters.
extern const char title_banner[];
// The scrolling story line (288 characters).
extern const char story_text[];

// The frame function: clears text_buffer on every call and draws on every
// 60th call.
void terminal_frame();
// The current animation frame (from scene_time) as characters in every cell.
void terminal_anim_to_text();
// The wave overlay and the boxes that T calls for.
void terminal_overlay(int32_t T);
// One box with its top-left cell at (column, row): the banner and the story
// window. mode 0 adds to the attributes underneath, mode 1 replaces them.
void terminal_box(int16_t column, int16_t row, int16_t mode, int32_t T);
