// scene_chain.h - the scene table the main loop runs and the text mode it
// sets up and restores.
#pragma once

#include <cstdint>

#include "pc/dos.h"

extern uint8_t saved_text_mode;  // text mode in force when the program started

typedef void (*SceneFrame)();
// The frame function of each scene number; a null entry draws nothing.
extern SceneFrame scene_frames[DOS_SCENE_COUNT];

void text_mode_enter();
void text_mode_restore();
