// wave_tables.cpp - the sine, cosine and chirp lookups of the effects.
//
// 6.28318 is a little below 2 pi and the conversion truncates, so the sine
// and cosine peak at 126; only wave_cos[0] reaches 127.
#include "gfx/wave_tables.h"

#include <cmath>
#include <cstring>

#include "gfx/float_to_int.h"

int8_t wave_sin[256];
int8_t wave_cos[256];
int8_t wave_chirp[256];

void build_wave_tables() {
  for (int i = 0; i < 256; ++i) {
    const double x = static_cast<double>(i);
    // Truncated to an int, then kept as a signed byte.
    wave_sin[i] = static_cast<int8_t>(ftoi16(127.0 * std::sin(6.28318 * x / 256.0)));
    wave_cos[i] = static_cast<int8_t>(ftoi16(127.0 * std::cos(6.28318 * x / 256.0)));
    // The chirp's divisor grows by 0.001 an index, held as a 32-bit float.
    const float f = static_cast<float>(0.001 * x);
    wave_chirp[i] = static_cast<int8_t>(ftoi16(127.0 * std::sin(6.28318 * x / (static_cast<double>(f) + 4096.0))));
  }
}

void wave_tables_state_reset() {
  std::memset(wave_sin, 0, sizeof wave_sin);
  std::memset(wave_cos, 0, sizeof wave_cos);
  std::memset(wave_chirp, 0, sizeof wave_chirp);
}
