/*
 * Turns a moment typed on the command line into a ShowMoment, and a ShowMoment into an absolute
 * machine cycle. parse() tells the three forms apart by their text and leaves the number to
 * parse_seconds(), whose verdict picks the wording of `why`. Later cycle_in() finds the start the
 * moment counts from and cycle_after() adds the offset, so a moment has no cycle until its clock
 * or scene start is known.
 */
#include "host/run/show_moment.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pc/dos.h"

namespace host {

namespace {

enum class Seconds { kOk, kBad, kTooLate };

// A non-negative decimal number that fills the whole text, at most
// ShowMoment::kMaxSeconds.
Seconds parse_seconds(const std::string& text, double& out) {
  // Empty text has to stop here: strtod would consume nothing and still end at the text's end, so
  // "scene6+" would pass as 0 seconds.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return Seconds::kBad;
  // Admits only digits and dots, since strtod alone would also take "1e3", "0x10", "inf" and
  // "nan".
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.')) return Seconds::kBad;
  }
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Catches what the character check lets through: "1.2.3" stops at the second dot, and "."
  // converts nothing.
  if (end != text.c_str() + text.size()) return Seconds::kBad;
  // Digits alone overflow only to a huge value (ERANGE, HUGE_VAL).
  if (errno == ERANGE || !std::isfinite(v) || v > ShowMoment::kMaxSeconds) return Seconds::kTooLate;
  if (errno != 0 || v < 0) return Seconds::kBad;
  out = v;
  return Seconds::kOk;
}

std::string not_a_moment(bool allow_prompt) {
  return allow_prompt ? "is not seconds, sceneN+S or prompt" : "is not seconds or sceneN+S";
}

}  // namespace

std::optional<ShowMoment> ShowMoment::parse(const std::string& text, bool allow_prompt, std::string* why) {
  auto refuse = [&](Seconds reason) -> std::optional<ShowMoment> {
    if (why) {
      char limit[96];
      std::snprintf(limit, sizeof limit, "is later than the clock can hold (at most %.0f seconds)", kMaxSeconds);
      *why = reason == Seconds::kTooLate ? std::string(limit) : not_a_moment(allow_prompt);
    }
    return std::nullopt;
  };
  ShowMoment spec;
  if (text == "prompt") {
    if (!allow_prompt) return refuse(Seconds::kBad);
    spec.kind = Kind::kPrompt;
    return spec;
  }
  std::string seconds_text = text;
  if (text.rfind("scene", 0) == 0) {
    // For "scene6+10" the plus is at index 6, so the number is the one character "6" and the
    // seconds are "10". Exactly one digit below DOS_SCENE_COUNT is accepted; "scene" and "scene12"
    // are refused.
    const size_t plus = text.find('+');
    const std::string number = text.substr(5, plus == std::string::npos ? std::string::npos : plus - 5);
    if (number.size() != 1 || number[0] < '0' || number[0] >= '0' + DOS_SCENE_COUNT) return refuse(Seconds::kBad);
    spec.kind = Kind::kSceneOffset;
    spec.scene = number[0] - '0';
    // A bare "scene6" means the set-up itself, with offset 0.
    if (plus == std::string::npos) return spec;
    seconds_text = text.substr(plus + 1);
  }
  const Seconds got = parse_seconds(seconds_text, spec.seconds);
  if (got != Seconds::kOk) return refuse(got);
  return spec;
}

uint64_t ShowMoment::cycle_after(uint64_t start) const {
  // The negated comparison also sends NaN to kLastCycle, so from_seconds() sees no value above
  // kMaxSeconds.
  const uint64_t offset = !(seconds <= kMaxSeconds) ? kLastCycle : pc::Clock::from_seconds(seconds);
  // Compares with the room left instead of adding first, so the sum cannot wrap: with start 5
  // below kLastCycle, an offset of 10 gives kLastCycle. Testing start first keeps the subtraction
  // from going below zero.
  if (start >= kLastCycle || offset > kLastCycle - start) return kLastCycle;
  return start + offset;
}

std::optional<uint64_t> ShowMoment::cycle_in(const std::optional<uint64_t>& clock_start,
                                             std::span<const std::optional<uint64_t>> scene_starts) const {
  switch (kind) {
    case Kind::kShowTime:
      if (!clock_start) return std::nullopt;
      return cycle_after(*clock_start);
    case Kind::kSceneOffset:
      // The range check must come before the indexing; a scene not set up yet gives nullopt too.
      if (scene < 0 || static_cast<size_t>(scene) >= scene_starts.size() || !scene_starts[scene]) return std::nullopt;
      return cycle_after(*scene_starts[scene]);
    case Kind::kPrompt:
      break;
  }
  return std::nullopt;
}

std::string ShowMoment::to_string() const {
  char buf[64];
  switch (kind) {
    case Kind::kPrompt:
      return "prompt";
    case Kind::kSceneOffset:
      std::snprintf(buf, sizeof buf, "scene%d+%g", scene, seconds);
      return buf;
    case Kind::kShowTime:
      break;
  }
  std::snprintf(buf, sizeof buf, "%g", seconds);
  return buf;
}

}  // namespace host
