// demo_main.h - the demo's entry point, the scene chain and its timing state.
#pragma once

#include <cstdint>

#include "pc/dos.h"

extern int16_t scene;                 // running scene, 0..6 (a name, not a position)
extern int16_t scene_switch_pending;  // 1 until the chosen scene's set-up has run
extern int32_t scene_start_tick;      // tick_count when the running scene was set up
extern int16_t frame_divider;         // main-loop passes, shared by the frame functions
extern uint8_t saved_text_mode;       // text mode in force when the program started

typedef void (*SceneFrame)();
// The frame function of each scene number; a null entry draws nothing.
extern SceneFrame scene_frames[DOS_SCENE_COUNT];

int demo_main(int argc, char** argv);
void text_mode_enter();
void text_mode_restore();
