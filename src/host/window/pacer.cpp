/*
 * Turns cycle counts into wall-clock due times, each measured from one shared anchor, so rounding
 * does not build up from step to step; restart() only drops the anchor, and the following step()
 * sets it.
 */
#include "host/window/pacer.h"

#include "pc/clock.h"

namespace host::window {

Pacer::Pacer(double pace, WallClock::duration max_lag)
    : pace_(pace > 0 ? pace : 1.0), max_lag_(max_lag) {}

void Pacer::restart(double pace) {
  if (pace > 0) pace_ = pace;
  anchored_ = false;
}

Pacer::WallClock::time_point Pacer::due(uint64_t cycles) const {
  const uint64_t elapsed = cycles >= anchor_cycles_ ? cycles - anchor_cycles_ : 0;
  const double seconds = static_cast<double>(elapsed) / static_cast<double>(pc::kPitHz) / pace_;
  return anchor_wall_ + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(seconds));
}

Pacer::Step Pacer::step(uint64_t cycles, WallClock::time_point now) {
  if (!anchored_) {
    anchored_ = true;
    anchor_cycles_ = cycles;
    anchor_wall_ = now;
    return {false, now, false};
  }
  const WallClock::time_point until = due(cycles);
  if (until > now) return {true, until, false};
  // With the default limit, 60 ms late moves the anchor to now, while exactly 50 ms keeps it.
  if (now - until > max_lag_) {
    anchor_cycles_ = cycles;
    anchor_wall_ = now;
    ++reanchors_;
    return {false, now, true};
  }
  return {false, until, false};  // a little late: run on without sleeping, and catch up
}

}  // namespace host::window
