/*
 * Keeps presents about a refresh apart by advancing a stored slot, so small sleep overshoots don't
 * accumulate.
 */
#include "host/window/present_pacer.h"

#include <algorithm>
#include <thread>

namespace host::window {

void PresentPacer::wait() {
  if (refresh_.count() <= 0) return;
  if (Clock::now() < next_) std::this_thread::sleep_until(next_);
  next_ = std::max(next_ + refresh_, Clock::now() + refresh_ / 2);
}

}  // namespace host::window
