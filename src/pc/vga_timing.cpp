// vga_timing.cpp - the 70.086 Hz refresh in PIT cycles, exact.
//
// Time t (seconds) is cycles / kPitHz and dots / kDotClockHz. Multiplying
// through by both clocks keeps everything in integers: a PIT cycle c lies at
// c * kDotClockHz "units" and dot d at d * kPitHz units. 128-bit products
// hold any 64-bit cycle count.
#include "pc/vga.h"

namespace pc {

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kDotsPerFrame = VgaTiming::kDotsPerLine * VgaTiming::kLinesPerFrame;  // 359200
constexpr u128 kFrameUnits = u128{kDotsPerFrame} * kPitHz;
constexpr u128 kRetraceUnits = u128{VgaTiming::kRetraceLines * VgaTiming::kDotsPerLine} * kPitHz;
constexpr u128 kShownStartUnits = u128{VgaTiming::kFirstShownLine * VgaTiming::kDotsPerLine} * kPitHz;
constexpr u128 kShownEndUnits =
    u128{(VgaTiming::kFirstShownLine + VgaTiming::kShownLines) * VgaTiming::kDotsPerLine} * kPitHz;
static_assert(VgaTiming::kFirstShownLine + VgaTiming::kShownLines <= VgaTiming::kLinesPerFrame);

// First PIT cycle at or after dot `dots` (counted from power-on).
uint64_t cycle_at_or_after_dot(u128 dots) {
  const u128 units = dots * kPitHz;
  return static_cast<uint64_t>((units + VgaTiming::kDotClockHz - 1) / VgaTiming::kDotClockHz);
}

// Position of cycle c inside its frame, in units (0 .. kFrameUnits - 1).
u128 units_in_frame(uint64_t cycles) { return (u128{cycles} * VgaTiming::kDotClockHz) % kFrameUnits; }

}  // namespace

uint64_t VgaTiming::frame_index(uint64_t cycles) {
  return static_cast<uint64_t>(u128{cycles} * kDotClockHz / kFrameUnits);
}

uint64_t VgaTiming::frame_start(uint64_t index) { return cycle_at_or_after_dot(u128{index} * kDotsPerFrame); }

uint64_t VgaTiming::retrace_end(uint64_t index) {
  return cycle_at_or_after_dot(u128{index} * kDotsPerFrame + kRetraceLines * kDotsPerLine);
}

bool VgaTiming::in_retrace(uint64_t cycles) { return units_in_frame(cycles) < kRetraceUnits; }

bool VgaTiming::in_vertical_blank(uint64_t cycles) {
  const u128 u = units_in_frame(cycles);
  return u < kShownStartUnits || u >= kShownEndUnits;
}

uint64_t VgaTiming::next_status_edge(uint64_t cycles) {
  const uint64_t index = frame_index(cycles);
  const u128 frame_dots = u128{index} * kDotsPerFrame;
  const uint64_t edges[] = {
      retrace_end(index),                                                            // bit 3 clears
      cycle_at_or_after_dot(frame_dots + kFirstShownLine * kDotsPerLine),            // bit 0 clears
      cycle_at_or_after_dot(frame_dots + (kFirstShownLine + kShownLines) * kDotsPerLine),  // bit 0 sets
  };
  for (uint64_t edge : edges)
    if (edge > cycles) return edge;
  return frame_start(index + 1);  // bit 3 sets
}

uint64_t VgaTiming::next_retrace_edge(uint64_t cycles) {
  const uint64_t index = frame_index(cycles);
  return in_retrace(cycles) ? retrace_end(index) : frame_start(index + 1);
}

}  // namespace pc
