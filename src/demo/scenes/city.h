// city.h - scene 3, the city parallax: a still background under three
// layers that scroll left at three speeds, sink at three speeds later on,
// and get the title picture merged over them in the last part.
#pragma once

#include <cstdint>

// Frame function: called on every main-loop pass while scene 3 runs; draws
// on every 60th pass and hands over to scene 4 after scene_time 1400.
void city_frame();

// Draws the background and the far, middle and front layers into vga_buffer
// with the sink value b; t is the scene time (its low 16 bits set the
// horizontal shifts). Uploads citybg_palette first.
void city_layers_draw(int16_t b, int32_t t);
