// scene_clock.h - the scene chain's timing state: which scene runs, since
// when, and the counters its frame functions share.
#pragma once

#include <cstdint>

extern int16_t scene;                 // running scene, 0..6 (a name, not a position)
extern int16_t scene_switch_pending;  // 1 until the chosen scene's set-up has run
extern int32_t scene_start_tick;      // tick_count when the running scene was set up
extern int16_t frame_divider;         // main-loop passes, shared by the frame functions

// Scene-relative time, recomputed by each scene's drawing pass as
// (tick_count >> k) - (scene_start_tick >> k) with the scene's own shift k
// (3 or 4: 8 or 16 ticks a unit).
extern int32_t scene_time;
