/*
 * Turns the refresh rate in SDL's display mode for a window into a duration, taking 60 Hz when the
 * window is null, the query fails or the rate is zero.
 */
#include "host/window/sdl/display_refresh.h"

#include <SDL.h>

namespace host::window {

std::chrono::steady_clock::duration display_refresh(SDL_Window* window) {
  constexpr int kUnknownRateHz = 60;
  SDL_DisplayMode mode{};
  const bool known = window != nullptr && SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0;
  const int hz = known ? mode.refresh_rate : kUnknownRateHz;
  // 60 Hz gives about 16.67 ms; `hz` is above zero on both paths.
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / hz));
}

}  // namespace host::window
