#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases) {
    const auto spec = ShowMoment::parse(c.text, c.allow_prompt);
    ASSERT_EQ(spec.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(spec->kind, c.kind) << c.text;
    EXPECT_EQ(spec->scene, c.scene) << c.text;
    EXPECT_DOUBLE_EQ(spec->seconds, c.seconds) << c.text;
  }
}

}  // namespace
