// show_moment.h - a moment of the show as the command line names it.
//
//   95.5       seconds of show time since the clock start
//   scene6+10  10 seconds after scene 6's set-up has run (first time)
//   prompt     while the program waits at its key prompt (screenshots only)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pc/clock.h"

namespace host {

struct ShowMoment {
  // The last cycle the machine's clock can hold: it counts in 1/65536
  // cycles in 64 bits, so its whole cycles have 48 (over seven years).
  static constexpr uint64_t kLastCycle = (uint64_t{1} << 48) - 1;
  // The latest moment a command line may name, in whole seconds (235902801):
  // its cycle, and any scene's start plus it, saturate at kLastCycle.
  static constexpr double kMaxSeconds = static_cast<double>(kLastCycle / pc::kPitHz);

  enum class Kind { kShowTime, kSceneOffset, kPrompt };
  Kind kind = Kind::kShowTime;
  double seconds = 0;  // show time, or the offset after the scene's set-up
  int scene = 0;

  // nullopt when `text` names no moment; `allow_prompt` admits "prompt".
  // Seconds are digits with at most one '.', from 0 to kMaxSeconds (no
  // sign, exponent, inf or nan). `why` (may be nullptr) is then set to what
  // is wrong, to follow the quoted text: "is not seconds or sceneN+S", or
  // "is later than the clock can hold (at most 235902801 seconds)".
  static std::optional<ShowMoment> parse(const std::string& text, bool allow_prompt, std::string* why = nullptr);
  // The cycle `seconds` after `start`, saturated at kLastCycle (never wraps).
  uint64_t cycle_after(uint64_t start) const;
  // The cycle of this moment in a run whose music clock started at
  // `clock_start` and whose scenes were set up at `scene_starts`; nullopt
  // while its start is not known yet, and for the prompt.
  std::optional<uint64_t> cycle_in(const std::optional<uint64_t>& clock_start,
                                   std::span<const std::optional<uint64_t>> scene_starts) const;
  std::string to_string() const;
};

}  // namespace host
