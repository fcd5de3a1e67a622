// pacer.h - keeps the virtual clock in step with the wall clock.
//
// The wall moment each virtual moment is due at is anchor_wall + (cycles -
// anchor_cycles) / kPitHz / pace. A machine that is ahead sleeps until then;
// one that is behind by more than `max_lag` (a window drag, a slow stretch
// of the host) is re-anchored at the present instead of racing to catch up:
// the show slows for that moment and then carries on in step. The machine
// itself never skips anything; only the host's sleeping changes.
//
// Pure: the caller passes the wall time in, so the arithmetic is tested
// without clocks.
#pragma once

#include <chrono>
#include <cstdint>

namespace host::window {

class Pacer {
 public:
  using WallClock = std::chrono::steady_clock;

  // `pace`: virtual seconds per wall second (1 = real time; must be > 0).
  explicit Pacer(double pace = 1.0, WallClock::duration max_lag = std::chrono::milliseconds(50));

  struct Step {
    bool sleep = false;             // the machine is ahead: sleep until `until`
    WallClock::time_point until{};  // when `cycles` is due
    bool reanchored = false;        // it was too far behind and starts afresh from now
  };

  // The machine's clock reads `cycles` at wall time `now`. The first call
  // anchors.
  Step step(uint64_t cycles, WallClock::time_point now);

  // Starts afresh at `pace` (> 0): the next step() anchors at its moment.
  // For the host's own breaks in the rhythm (the end of a seek, a pause,
  // fast forward), which are not counted as re-anchors.
  void restart(double pace);

  double pace() const { return pace_; }
  uint64_t reanchors() const { return reanchors_; }

 private:
  WallClock::time_point due(uint64_t cycles) const;

  double pace_ = 1.0;
  WallClock::duration max_lag_{};
  bool anchored_ = false;
  uint64_t anchor_cycles_ = 0;
  WallClock::time_point anchor_wall_{};
  uint64_t reanchors_ = 0;
};

}  // namespace host::window
