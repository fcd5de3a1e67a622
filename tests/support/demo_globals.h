// demo_globals.h - the driver's and the music's state put back as the
// program image starts it.
//
// On the PC the program's data is loaded afresh each time it runs; in the
// test binary demo_main() and the scene fixtures share one set of globals,
// so a test that runs the program after another test has set a scene up
// (scene, tick_count, ...) starts from where that test left them. Tests that
// run the program in-process call this first.
#pragma once

#include "driver/demo_main.h"
#include "music/music.h"
#include "scenes/dissolve.h"

namespace test {

inline void reset_demo_globals() {
  scene = 2;
  scene_switch_pending = 1;
  scene_start_tick = 0;
  frame_divider = 0;
  saved_text_mode = 0;
  scene_time = 0;
  tick_count = 0;
  chained_ticks = 0;
  next_event_tick = 0;
  music_rate = 560;
  opl_base_port = 0x388;
  saved_timer_vector = nullptr;
  music_file = {nullptr, MUSIC_IMF0};
  music_event = {0, 0, 0};
}

}  // namespace test
