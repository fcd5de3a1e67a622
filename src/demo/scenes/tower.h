// tower.h - scene 4, the tower scroll: a tall tower picture wipes in from the
// top over the running animation on every other column and scrolls past;
// later the palette rotates.
#pragma once

#include <cstdint>

// Frame function: called on every main-loop pass while scene 4 runs; draws
// on every 60th pass and hands over to scene 5 after scene_time 1400.
void tower_frame();
