// clock.h - the machine's one clock, counted in PIT input cycles.
//
// Nothing in the virtual PC reads the wall clock. Costs of operations are
// given in 1/65536 PIT cycles so that cheap operations (one byte written to
// video memory) add up exactly; the whole cycles live in a 64-bit counter.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr uint64_t kPitHz = 1'193'182;
inline constexpr uint64_t kCostOne = 65536;  // one PIT cycle in cost units

class Clock {
 public:
  uint64_t cycles() const { return units_ >> 16; }
  // Adds a cost in 1/65536 cycles.
  void spend(uint64_t cost) { units_ += cost; }
  // Moves to an absolute cycle (never backwards); the fraction is dropped.
  void jump_to(uint64_t cycle) {
    if (cycle > cycles()) units_ = cycle << 16;
  }
  uint64_t fraction() const { return units_ & 0xFFFF; }
  // The clock in cost units: cycles() * 65536 + fraction().
  uint64_t units() const { return units_; }
  uint64_t microseconds() const { return to_microseconds(cycles()); }
  static uint64_t to_microseconds(uint64_t cycles) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(cycles) * 1'000'000 / kPitHz);
  }
  static uint64_t from_seconds(double seconds) {
    return seconds <= 0 ? 0 : static_cast<uint64_t>(seconds * static_cast<double>(kPitHz) + 0.5);
  }

 private:
  // Whole cycles in the upper 48 bits (over seven years of PIT time), the
  // fraction in the lower 16.
  uint64_t units_ = 0;
};

}  // namespace pc
