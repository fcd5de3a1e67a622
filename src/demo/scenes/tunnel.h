// tunnel.h - scene 2, the texture tunnel in mode 13h.
#pragma once

#include <cstdint>

// scene_time / 4 of the previous drawn frame: the first picture row used
// (halved). Starts at 0 and lives for the whole run.
extern int16_t tunnel_row_base;

// The frame function: counts frame_divider and draws on every 60th call.
void tunnel_frame();

// Back to the values the program is loaded with (demo_state_reset).
void tunnel_state_reset();
