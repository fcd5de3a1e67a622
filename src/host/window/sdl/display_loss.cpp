#include "host/window/sdl/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>

namespace host::window {

namespace {

std::atomic<bool> g_lost{false};

// Xlib's types, as far as these calls need them.
using XDisplay = void;
using IoErrorHandler = int (*)(XDisplay*);
using IoErrorExitHandler = void (*)(XDisplay*, void*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using SetIoErrorExitHandler = void (*)(XDisplay*, IoErrorExitHandler, void*);
using ErrorHandler = int (*)(XDisplay*, void*);  // the event is an XErrorEvent*
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

// Called first: Xlib's own handler would print its report; the window says
// what happened in one line of its own.
int quiet_io_error(XDisplay*) { return 0; }

// Called in place of exit(): returning leaves the display dead, not the
// process.
void note_loss(XDisplay*, void*) { g_lost.store(true); }

// A protocol error that no code expected (SDL and Mesa set handlers of their
// own around requests that may fail): the window or its display is no more
// to be trusted, most often because the window was destroyed from outside
// (a request another connection of SDL makes then names a window that is
// gone). Xlib's default would print and exit(1) inside the call.
int note_error(XDisplay*, void*) {
  g_lost.store(true);
  return 0;
}

}  // namespace

bool DisplayLoss::watch(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  auto set_exit = reinterpret_cast<SetIoErrorExitHandler>(dlsym(RTLD_DEFAULT, "XSetIOErrorExitHandler"));
  auto set_io_error = reinterpret_cast<SetIoErrorHandler>(dlsym(RTLD_DEFAULT, "XSetIOErrorHandler"));
  auto set_error = reinterpret_cast<SetErrorHandler>(dlsym(RTLD_DEFAULT, "XSetErrorHandler"));
  if (set_exit == nullptr || set_io_error == nullptr || set_error == nullptr) return false;
  set_exit(info.info.x11.display, note_loss, nullptr);
  set_io_error(quiet_io_error);
  set_error(note_error);
  return true;
}

bool DisplayLoss::lost() { return g_lost.load(); }

}  // namespace host::window
