// present_pacer.h - at most one present a display refresh, for a present
// that does not wait for the vertical blank itself (a window surface, or a
// renderer without vertical sync or drawing on the CPU): wait() sleeps until
// the next refresh's slot. Frames that come in the meantime wait in the
// frame exchange, and the newest is drawn next.
#pragma once

#include <chrono>

namespace host::window {

class PresentPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // One display refresh; zero: no pacing.
  void set_refresh(Clock::duration refresh) { refresh_ = refresh; }
  Clock::duration refresh() const { return refresh_; }
  // The next present may come at once.
  void restart() { next_ = Clock::now(); }
  // Sleeps until the present's slot: a refresh after the last one, or after
  // an idle spell no sooner than half a refresh from now.
  void wait();

 private:
  Clock::duration refresh_{};
  Clock::time_point next_{};
};

}  // namespace host::window
