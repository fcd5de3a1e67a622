/*
 * Checks how a moment written as text becomes a clock cycle. Parsing turns the text into a kind, a
 * scene number and seconds, or gives no value and, if asked, a reason. A second step adds the
 * seconds to a starting cycle. The two treat the clock's end differently: parsing refuses a moment
 * beyond it, while the addition stops at the last cycle.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/run/show_moment.h"

namespace {

using host::ShowMoment;

TEST(ShowMoment, ParsesTheThreeForms) {
  struct Case {
    const char* text;
    bool allow_prompt;
    bool ok;
    ShowMoment::Kind kind;
    int scene;
    double seconds;
  };
  using K = ShowMoment::Kind;
  // Scene numbers are a single digit up to 6, so scene7 and scene12 fail. A missing offset means
  // 0, but a plus sign with nothing after it is an error. The same word `prompt` passes or fails
  // by the flag alone.
  const Case cases[] = {
      {"95.5", false, true, K::kShowTime, 0, 95.5},
      {"0", false, true, K::kShowTime, 0, 0},
      {"scene6+10", false, true, K::kSceneOffset, 6, 10},
      {"scene0+0.25", false, true, K::kSceneOffset, 0, 0.25},
      {"scene3", false, true, K::kSceneOffset, 3, 0},
      {"prompt", true, true, K::kPrompt, 0, 0},
      {"prompt", false, false, K::kShowTime, 0, 0},
      {"scene7+1", false, false, K::kShowTime, 0, 0},
      {"scene+1", false, false, K::kShowTime, 0, 0},
      {"scene12+1", false, false, K::kShowTime, 0, 0},
      {"scene1+", false, false, K::kShowTime, 0, 0},
      {"scene1+-2", false, false, K::kShowTime, 0, 0},
      {"-1", false, false, K::kShowTime, 0, 0},
      {"1e3", false, false, K::kShowTime, 0, 0},
      {"", false, false, K::kShowTime, 0, 0},
      {"nan", false, false, K::kShowTime, 0, 0},
      {"5s", false, false, K::kShowTime, 0, 0},
      {"inf", false, false, K::kShowTime, 0, 0},
      {"+5", false, false, K::kShowTime, 0, 0},
      {"1.2.3", false, false, K::kShowTime, 0, 0},
      {".", false, false, K::kShowTime, 0, 0},
      {"235902801", false, true, K::kShowTime, 0, ShowMoment::kMaxSeconds},
      {"scene6+235902801", false, true, K::kSceneOffset, 6, ShowMoment::kMaxSeconds},
      {"235902801.5", false, false, K::kShowTime, 0, 0},
      {"99999999999999999999999", false, false, K::kShowTime, 0, 0},
      {"scene2+99999999999999999999999", false, false, K::kShowTime, 0, 0},
  };
  for (const Case& c : cases) {
    const auto spec = ShowMoment::parse(c.text, c.allow_prompt);
    ASSERT_EQ(spec.has_value(), c.ok) << c.text;
    // Refused rows hold only filler in the remaining fields, and there is no value to read.
    if (!c.ok) continue;
    EXPECT_EQ(spec->kind, c.kind) << c.text;
    EXPECT_EQ(spec->scene, c.scene) << c.text;
    EXPECT_DOUBLE_EQ(spec->seconds, c.seconds) << c.text;
  }
}

// The moment beyond the clock is refused with its own reason; the others
// say what a moment is.
TEST(ShowMoment, SaysWhyAMomentIsRefused) {
  struct Case {
    std::string text;
    bool allow_prompt;
    std::string why;
  };
  // 235902802 is one second past the limit. The 400 nines exceed even the range of a double, yet
  // must be reported as too late, not as malformed. The flag decides whether the general message
  // mentions prompt.
  const Case cases[] = {
      {"99999999999999999999999", false, "is later than the clock can hold (at most 235902801 seconds)"},
      {"scene1+235902802", false, "is later than the clock can hold (at most 235902801 seconds)"},
      {std::string(400, '9').c_str(), false, "is later than the clock can hold (at most 235902801 seconds)"},
      {"nan", false, "is not seconds or sceneN+S"},
      {"-1", true, "is not seconds, sceneN+S or prompt"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ShowMoment::parse(c.text, c.allow_prompt, &why)) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
  }
}

// A scene's start plus an offset never wraps: it stops at the clock's last
// cycle.
TEST(ShowMoment, OffsetsSaturateAtTheClocksLastCycle) {
  struct Case {
    uint64_t start;
    double seconds;
    uint64_t cycle;
  };
  constexpr uint64_t kLast = ShowMoment::kLastCycle;
  // In the UINT64_MAX - 5 row a plain 64-bit sum would wrap to a small cycle, and a start already
  // past the last cycle is brought back to it. 1e30 seconds make more cycles than 64 bits hold, so
  // the limit has to apply before the conversion to an integer.
  const Case cases[] = {
      {0, 0, 0},
      {1000, 1, 1000 + pc::kPitHz},
      {0, ShowMoment::kMaxSeconds, 235902801 * pc::kPitHz},
      {kLast - 10, 1, kLast},
      {kLast, 0, kLast},
      {UINT64_MAX - 5, 1, kLast},
      {5, 1e30, kLast},
  };
  for (const Case& c : cases) {
    ShowMoment m;
    // Only the seconds are set: the start is passed in as a cycle, so no scene has to be looked
    // up.
    m.seconds = c.seconds;
    EXPECT_EQ(m.cycle_after(c.start), c.cycle) << c.start << " + " << c.seconds;
  }
}

}  // namespace
