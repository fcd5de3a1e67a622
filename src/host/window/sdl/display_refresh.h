// display_refresh.h - how long one refresh of the display showing a window
// lasts. A display that reports no rate (a virtual frame buffer such as
// Xvfb) is taken to refresh at 60 Hz, the commonest rate.
#pragma once

#include <chrono>

struct SDL_Window;

namespace host::window {

std::chrono::steady_clock::duration display_refresh(SDL_Window* window);

}  // namespace host::window
