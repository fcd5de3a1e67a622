// Keeping virtual time in step with the wall clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "host/window/pacer.h"
#include "pc/clock.h"

namespace {

using host::window::Pacer;
using std::chrono::milliseconds;

// Feeds a Pacer hand-written pairs of machine time and wall time, so no real clock is read and
// nothing sleeps. The first step of each case only sets the anchor; later steps are due at anchor
// wall time plus virtual time elapsed divided by pace. At pace 2, anchored at 10.0 s and 100 ms,
// 11.0 s is due at 600 ms.
TEST(WindowPacer, SleepsWhenAheadAndReanchorsWhenFarBehind) {
  struct Step {
    double virtual_s;  // machine clock
    int wall_ms;       // wall clock at the step
    bool sleep;
    // Milliseconds from t0, like wall_ms; ignored when sleep is false.
    int until_ms;      // when sleeping
    bool reanchored;
  };
  struct Case {
    const char* what;
    double pace;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"ahead: sleep until due",
       1.0,
       {{0.0, 0, false, 0, false}, {1.0, 250, true, 1000, false}, {2.0, 1000, true, 2000, false}}},
      {"twice as fast",
       2.0,
       {{10.0, 100, false, 0, false}, {11.0, 100, true, 600, false}, {12.0, 600, true, 1100, false}}},
      {"a little late: run on and catch up on the same anchor",
       1.0,
       {{0.0, 0, false, 0, false}, {1.0, 1040, false, 0, false}, {1.1, 1060, true, 1100, false}}},
      {"far behind: start afresh from now, never race",
       1.0,
       {{0.0, 0, false, 0, false},
        {1.0, 1500, false, 0, true},
        {1.1, 1500, true, 1600, false},
        {2.0, 2600, false, 0, true},
        {2.5, 2600, true, 3100, false}}},
      {"the clock standing still costs no sleep",
       1.0,
       {{5.0, 0, false, 0, false}, {5.0, 10, false, 0, false}, {5.0, 40, false, 0, false}}},
  };
  const auto t0 = Pacer::WallClock::time_point{} + std::chrono::hours(1);
  for (const Case& c : cases) {
    // 50 ms is the lateness tolerated: 40 ms late keeps the anchor, so 1.1 s is still due at 1100,
    // while 500 ms late moves it to 1500 and 1.1 s becomes due at 1600.
    Pacer pacer(c.pace, milliseconds(50));
    int reanchors = 0;
    for (const Step& s : c.steps) {
      const uint64_t cycles = pc::Clock::from_seconds(s.virtual_s);
      const Pacer::Step got = pacer.step(cycles, t0 + milliseconds(s.wall_ms));
      EXPECT_EQ(got.sleep, s.sleep) << c.what << " at " << s.wall_ms;
      EXPECT_EQ(got.reanchored, s.reanchored) << c.what << " at " << s.wall_ms;
      if (s.sleep) {
        // Turning seconds into cycles and back can round, hence the microsecond of leeway.
        const auto off = std::chrono::duration_cast<std::chrono::microseconds>(got.until - (t0 + milliseconds(s.until_ms)));
        EXPECT_LE(std::abs(off.count()), 1) << c.what << " at " << s.wall_ms;
      }
      reanchors += s.reanchored ? 1 : 0;
    }
    EXPECT_EQ(pacer.reanchors(), static_cast<uint64_t>(reanchors)) << c.what;
  }
}

TEST(WindowPacer, RestartAnchorsAfreshAtTheNewPaceWithoutCountingAReanchor) {
  // A pause of ten seconds, then fast forward at 8x: neither races to catch
  // up nor counts as falling behind.
  const auto t0 = Pacer::WallClock::time_point{} + std::chrono::hours(1);
  Pacer pacer(1.0, milliseconds(50));
  pacer.step(pc::Clock::from_seconds(1.0), t0);
  // Drops the anchor, so the next step sets a new one instead of finding itself ten seconds late.
  pacer.restart(8.0);
  Pacer::Step s = pacer.step(pc::Clock::from_seconds(1.0), t0 + milliseconds(10000));
  EXPECT_FALSE(s.sleep);
  EXPECT_FALSE(s.reanchored);
  // 0.8 s of machine time at 8x takes 100 ms, so it is due at 10100.
  s = pacer.step(pc::Clock::from_seconds(1.8), t0 + milliseconds(10000));
  ASSERT_TRUE(s.sleep);
  const auto off = std::chrono::duration_cast<std::chrono::microseconds>(s.until - (t0 + milliseconds(10100)));
  EXPECT_LE(std::abs(off.count()), 1);
  EXPECT_EQ(pacer.pace(), 8.0);
  EXPECT_EQ(pacer.reanchors(), 0u);
}

// A pace of zero or less can't give a usable due time, so the constructor falls back to 1.0.
TEST(WindowPacer, BadPaceMeansRealTime) {
  const Pacer zero(0.0);
  const Pacer negative(-3.0);
  EXPECT_EQ(zero.pace(), 1.0);
  EXPECT_EQ(negative.pace(), 1.0);
}

}  // namespace
