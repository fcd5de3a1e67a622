// The window's sound: the ring's playback rules, volume and mute from the
// command line to the samples, and a whole window run on SDL's dummy audio
// driver.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "host/window/audio_ring.h"
#include "host/window/audio_stream.h"
#include "host/window/window.h"
#include "host/run/show_control.h"
#include "pc/dos.h"
#include "pc/machine.h"

#include "support/scoped_env.h"

namespace {

using host::window::AudioRing;

// Frames 1, 2, 3, ... (both channels the same) from `first`.
std::vector<int16_t> frames(int first, size_t n) {
  std::vector<int16_t> v;
  for (size_t i = 0; i < n; ++i) v.insert(v.end(), 2, static_cast<int16_t>(first + static_cast<int>(i)));
  return v;
}

std::vector<int16_t> pull(AudioRing& ring, size_t n) {
  std::vector<int16_t> out(2 * n, -1);
  ring.pull(out);
  return out;
}

const AudioRing::Config kSmall{.capacity = 100, .target = 10, .high_water = 40};

TEST(AudioRing, PrimesBeforePlayingAndAgainAfterRunningDry) {
  AudioRing ring(kSmall);
  EXPECT_EQ(pull(ring, 4), std::vector<int16_t>(8, 0));  // nothing queued: silence
  ring.push(frames(1, 9));
  EXPECT_EQ(pull(ring, 4), std::vector<int16_t>(8, 0));  // 9 < target: still priming
  ring.push(frames(10, 1));
  EXPECT_EQ(pull(ring, 4), frames(1, 4));  // target reached: plays from the first frame
  EXPECT_EQ(pull(ring, 4), frames(5, 4));
  // Two left: played, the rest padded, and the ring primes again.
  std::vector<int16_t> expected = frames(9, 2);
  expected.resize(8, 0);
  EXPECT_EQ(pull(ring, 4), expected);
  ring.push(frames(100, 5));
  EXPECT_EQ(pull(ring, 2), std::vector<int16_t>(4, 0));
  ring.push(frames(105, 5));
  EXPECT_EQ(pull(ring, 3), frames(100, 3));
  const AudioRing::Counters c = ring.counters();
  EXPECT_EQ(c.underruns, 1u);
  EXPECT_EQ(c.played, 13u);
  EXPECT_EQ(c.silence, 4u + 4 + 2 + 2);
  EXPECT_EQ(c.dropped, 0u);
}

TEST(AudioRing, TooMuchQueuedIsDroppedDownToTheTarget) {
  AudioRing ring(kSmall);
  ring.push(frames(1, 10));
  EXPECT_EQ(pull(ring, 2), frames(1, 2));
  ring.push(frames(11, 40));  // 48 queued, above the high water mark
  // The oldest go: what plays next is the newest `target` frames.
  EXPECT_EQ(pull(ring, 2), frames(41, 2));
  EXPECT_EQ(ring.counters().dropped, 38u);
  EXPECT_EQ(ring.queued(), 8u);
  // A push that does not fit keeps what fits.
  ring.push(frames(100, 95));
  EXPECT_EQ(ring.queued(), 100u);
  EXPECT_EQ(ring.counters().dropped, 38u + 3);
}

TEST(AudioRing, ResyncMeetsThePresent) {
  struct Case {
    const char* what;
    size_t queued;
    std::vector<int16_t> next;  // the next 2 frames pulled after resync()
  };
  const Case cases[] = {
      {"more than the target: trimmed to it", 30, frames(23, 2)},  // 3..32 queued, 20 dropped
      {"less than the target: primes again", 7, std::vector<int16_t>(4, 0)},
  };
  for (const Case& c : cases) {
    AudioRing ring(kSmall);
    ring.push(frames(1, 10));
    EXPECT_EQ(pull(ring, 2), frames(1, 2));  // playing
    if (c.queued > 8) ring.push(frames(11, c.queued - 8));
    if (c.queued < 8) pull(ring, 8 - c.queued);
    ring.resync();
    EXPECT_EQ(pull(ring, 2), c.next) << c.what;
  }
}

TEST(AudioStream, VolumeAndMuteFromTheCommandLineReachTheSamples) {
  struct Case {
    std::vector<std::string> args;
    bool play;
    int volume;
  };
  const Case cases[] = {
      {{}, true, 100},
      {{"--volume", "50"}, true, 50},
      {{"--volume", "0"}, true, 0},
      {{"--mute"}, false, 100},
      {{"--mute", "--volume", "30"}, false, 30},
  };
  for (const Case& c : cases) {
    app::Options options;
    ASSERT_TRUE(app::parse_options(c.args, options).ok);
    const host::window::WindowOptions window = app::window_options(options);
    const host::window::AudioPlan plan = host::window::plan_audio(window.mute, window.volume, window.pace);
    EXPECT_EQ(plan.play, c.play);
    EXPECT_EQ(plan.volume, c.volume);
    if (!plan.play) continue;

    // Through the stream: a loud constant comes out scaled by the volume.
    host::window::AudioStream stream(AudioRing::Config{.capacity = 1 << 16, .target = 0, .high_water = 1 << 16});
    std::string error;
    ASSERT_TRUE(stream.open(plan, &error)) << error;
    const std::vector<int16_t> chip(20000, 10000);
    stream.submit(chip);
    std::vector<int16_t> out(2 * 4000);
    stream.pull(out);
    // Well inside the block the converter has settled on the constant.
    EXPECT_NEAR(out[2 * 3000], 10000 * c.volume / 100, 3);
    EXPECT_EQ(out[2 * 3000], out[2 * 3000 + 1]);
    EXPECT_EQ(stream.chip_samples(), 20000u);
  }
}

TEST(AudioStream, NudgesTheRatioToFollowTheDevicesClock) {
  // A device that takes fewer frames than the machine makes (its clock
  // slower) fills the queue: the stream makes fewer; one that takes more
  // makes it make more. Never by more than 0.2 %.
  struct Case {
    const char* what;
    size_t pulled_per_block;  // the machine makes about 686 a block
    int direction;
  };
  const Case cases[] = {{"slower device", 600, -1}, {"faster device", 800, +1}};
  for (const Case& c : cases) {
    const host::window::AudioPlan plan = host::window::plan_audio(false, 100, 1.0);
    host::window::AudioStream stream(AudioRing::Config{.capacity = 1 << 17, .target = 1200, .high_water = 1 << 17});
    std::string error;
    ASSERT_TRUE(stream.open(plan, &error)) << error;
    const std::vector<int16_t> chip(710, 1000);
    std::vector<int16_t> out(2 * c.pulled_per_block);
    for (int block = 0; block < 300; ++block) {
      stream.submit(chip);
      stream.pull(out);
    }
    const double nudge = stream.ratio() / plan.ratio - 1.0;
    EXPECT_EQ(nudge > 0 ? 1 : -1, c.direction) << c.what;
    EXPECT_LE(std::abs(nudge), host::window::AudioStream::kMaxNudge + 1e-12) << c.what;
    EXPECT_GT(std::abs(nudge), host::window::AudioStream::kMaxNudge / 2) << c.what;
  }
}

TEST(AudioStream, BadVolumesAreUsageErrors) {
  for (const char* v : {"-1", "101", "50.5", "loud", ""}) {
    app::Options options;
    const app::ParseResult r = app::parse_options({"--volume", v}, options);
    EXPECT_FALSE(r.ok) << v;
    EXPECT_NE(r.error.find("--volume"), std::string::npos) << r.error;
  }
  app::Options options;
  EXPECT_FALSE(app::parse_options({"--volume"}, options).ok);
}

TEST(AudioStream, VolumeScalesTowardZero) {
  struct Case {
    int volume;
    std::vector<int16_t> out;
  };
  const std::vector<int16_t> in = {32767, -32768, 101, -101, 1, 0};
  const Case cases[] = {{100, in}, {50, {16383, -16384, 50, -50, 0, 0}}, {0, {0, 0, 0, 0, 0, 0}},
                        {1, {327, -327, 1, -1, 0, 0}}};
  for (const Case& c : cases) {
    std::vector<int16_t> s = in;
    host::window::apply_volume(s, c.volume);
    EXPECT_EQ(s, c.out) << c.volume;
  }
}

using test::ScopedEnv;

// A note on the chip, then a key wait; the window types the key once it has
// seen sound arrive (or, muted, once the program waits).
TEST(AudioWindow, TheDummyDriverPlaysAtTheVolumeAskedAndMuteMakesNoSound) {
  ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  struct Case {
    bool mute;
    int volume;
  };
  for (const Case& c : {Case{false, 50}, Case{true, 100}}) {
    std::atomic<bool> waiting{false};
    auto program = [&waiting] {
      const uint8_t writes[][2] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                                   {0x63, 0xF0}, {0xA0, 0x41}, {0xB0, 0x32}};
      for (const auto& w : writes) {
        outp(0x388, w[0]);
        outp(0x389, w[1]);
      }
      waiting = true;
      return getch() == 'q' ? 0 : 3;
    };
    std::optional<host::window::WindowAudio> seen;
    host::window::WindowOptions options;
    options.mute = c.mute;
    options.volume = c.volume;
    options.on_tick = [&](host::window::WindowProbe& probe) {
      if (seen || !waiting) return;
      const host::window::WindowAudio a = probe.audio();
      if (c.mute || a.chip_samples > 0) {
        seen = a;
        probe.type_text("q");
      }
    };
    host::ShowControl control(host::ShowOptions{});
    std::string error;
    ASSERT_TRUE(control.start(&error)) << error;
    const int status = host::window::run_window(pc::MachineConfig{}, control, options, program, &error);
    ASSERT_EQ(status, 0) << error;
    ASSERT_TRUE(seen.has_value());
    if (c.mute) {
      EXPECT_FALSE(seen->playing);
      EXPECT_EQ(seen->chip_samples, 0u);
    } else {
      EXPECT_TRUE(seen->playing);
      EXPECT_EQ(seen->driver, "dummy");
      EXPECT_EQ(seen->volume, 50);
    }
  }
}

}  // namespace
