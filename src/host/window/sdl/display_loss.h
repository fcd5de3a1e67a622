// display_loss.h - notices that the window's display has gone: the window
// destroyed from outside (a window manager's kill, `xdotool windowkill`),
// or the X server itself gone.
//
// Xlib meets a lost connection as a fatal I/O error, and by default ends
// the process there (exit(1), inside whatever X call met it). On X11 the
// watch installs an I/O error exit handler on the window's display
// (XSetIOErrorExitHandler, libX11 1.7 and later, found at run time in the
// libX11 that SDL has loaded) that only notes the loss and returns; Xlib
// then marks the display dead, and its later calls return at once. The
// window's loop sees lost() and ends the show as after a close, touching
// the display no more. Xlib's own report of the I/O error is silenced (the
// window prints one line of its own). A protocol error nobody expected is
// taken the same way (Xlib's default would print and exit inside the call):
// a window destroyed from outside shows first as one, when another of SDL's
// connections names the window that is gone.
//
// Not covered: Wayland (whose connection loss SDL reports otherwise), and a
// libX11 older than 1.7 (no exit handler: the process still ends in Xlib).
#pragma once

struct SDL_Window;

namespace host::window {

class DisplayLoss {
 public:
  // Watches the display `window` is on; false when it cannot (not X11, or
  // a libX11 without exit handlers).
  static bool watch(SDL_Window* window);
  // The display was lost (set on the thread whose X call met the loss).
  static bool lost();
};

}  // namespace host::window
