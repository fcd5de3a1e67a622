// wave_tables.h - three 256-entry signed byte lookups built once at start-up.
#pragma once

#include <cstdint>

extern int8_t wave_sin[256];    // -126..126
extern int8_t wave_cos[256];    // -126..127 (entry 0 is the only 127)
extern int8_t wave_chirp[256];  // rises from 0 to 48

void build_wave_tables();

// Back to the values the program is loaded with (demo_state_reset).
void wave_tables_state_reset();
