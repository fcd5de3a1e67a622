// hires_line.h - scene 5, the high-resolution point pattern on the ET4000
// (1024x768, 256 colours): runs of four-pixel points around (501.5, 400)
// plotted straight into display memory, never cleared, under a rotating
// gradient palette with two erasing windows and two fades.
#pragma once

#include <cstdint>

// The palette part of scene 5's set-up, run once right after the mode set
// and the ET4000 key: fills cityfa_palette with the animated gradient (the
// first drawn frame's rotation uploads it).
void hires_line_setup();

// Frame function: called on every main-loop pass while scene 5 runs; draws
// on every 10th pass and requests scene 6 after scene_time 3000.
void hires_line_frame();

// Back to the values the program is loaded with (demo_state_reset).
void hires_line_state_reset();
