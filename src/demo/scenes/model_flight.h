// model_flight.h - scene 6, the last scene: ten copies of the loaded model
// flying past the camera in mode 13h. It has no end; only Escape ends it.
#pragma once

#include <cstdint>

// Frame function: called on every main-loop pass while scene 6 runs; draws
// on every 10th pass.
void model_flight_frame();

// One copy at the current scene_time: fills tri_list with the model's
// triangles raised by 1.2 i along its y axis, coloured by copy and triangle,
// transforms and projects them with copy i's vectors (w = scene_time >> 3)
// and draws them into vga_buffer.
void model_flight_copy(int16_t i, int16_t w);

// Colour of triangle t in copy i: 2 (192 - q) modulo 256 with
// q = (t + 40 i - 40) >> 2, 40 i - 40 taken on 16 bits.
uint8_t model_flight_colour(int16_t i, int32_t t);
