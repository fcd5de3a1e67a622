// The web host's logic on a page of the test's own: seeks, the fresh run a
// seek back asks for, captures, the wait for the page's sound queue, and
// the sound heard after a seek.
#include "host/web/web_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include "app/builtin_assets.h"
#include "demo/driver/demo_main.h"

namespace host::web {
namespace {

// A page whose sound queue the test sets and whose clock moves only when
// the host sleeps.
class TestPage : public PageLink {
 public:
  double now_ms() override { return now; }
  void sleep_ms(double ms) override {
    sleeps.push_back(ms);
    now += ms > 0 ? ms : 1;
    if (on_sleep) on_sleep();
  }
  double queued_samples() override { return queued; }
  void resync() override { ++resyncs; }
  void console(std::string_view bytes) override { text.append(bytes); }
  void audio(const int16_t* samples, size_t n) override {
    played += n;
    // Each sample at its index since power-on (the chip hands a block over
    // once it has made it).
    const uint64_t first = machine->opl_audio().next_sample() - n;
    if (heard.empty() || heard.back().first + heard.back().samples.size() != first) heard.push_back({first, {}});
    heard.back().samples.insert(heard.back().samples.end(), samples, samples + n);
  }
  void frame(const pc::Image&, const FrameInfo& info, bool) override { last = info; }
  void captured(int id, const pc::Image& picture, const FrameInfo& info) override {
    shots[id] = picture;
    shot_info[id] = info;
  }
  void state(PlayState s) override { states.push_back(s); }
  void timer_divisor(int d) override { divisor = d; }
  void scene_start(int scene, double seconds) override { scene_starts[scene] = seconds; }

  // The samples the page was handed, in stretches without a gap.
  struct Stretch {
    uint64_t first = 0;
    std::vector<int16_t> samples;
  };

  const pc::Machine* machine = nullptr;  // the machine of the run (run_show)
  double now = 0;
  double queued = 0;
  std::vector<Stretch> heard;
  int resyncs = 0;
  std::function<void()> on_sleep;
  std::vector<double> sleeps;
  std::string text;
  uint64_t played = 0;
  FrameInfo last;
  std::map<int, pc::Image> shots;
  std::map<int, FrameInfo> shot_info;
  std::vector<PlayState> states;
  int divisor = 0;
  std::map<int, double> scene_starts;
};

// Runs the built-in show with `host`, playing on `page`, until `stop`
// returns true at a refresh.
pc::RunResult run_show(WebHost& host, TestPage& page, const std::function<bool(pc::Machine&)>& stop) {
  struct Stopper : pc::MachineHost {
    WebHost& inner;
    std::function<bool(pc::Machine&)> stop;
    Stopper(WebHost& h, std::function<bool(pc::Machine&)> s) : inner(h), stop(std::move(s)) {}
    void console_output(std::string_view b) override { inner.console_output(b); }
    void refresh(pc::Machine& m, uint64_t f) override {
      inner.refresh(m, f);
      if (stop(m)) throw pc::ProcessExit{0};
    }
    void waiting_for_key(pc::Machine& m) override { inner.waiting_for_key(m); }
    void audio(const int16_t* s, size_t n) override { inner.audio(s, n); }
    void event(pc::Machine& m, const pc::MachineEvent& e) override { inner.event(m, e); }
  } stopper(host, stop);
  pc::MachineConfig config;
  config.embedded_files = assets::builtin_files();
  config.embedded_count = assets::builtin_file_count();
  auto machine = std::make_unique<pc::Machine>(config, &stopper);
  page.machine = machine.get();
  machine->enable_audio(true);
  return machine->run([] {
    demo_state_reset();
    return demo_main(0, nullptr);
  });
}

ShowMoment at(const char* text) { return *ShowMoment::parse(text, true); }

TEST(WebHost, ASeekBackAsksForAFreshRunThatLandsOnTheSamePicture) {
  // A run that plays to scene2+3 and is then sent back to scene2+1.
  TestPage page;
  RunPlan plan;
  plan.answer_prompt = true;
  WebHost first(page, plan);
  bool asked = false;
  run_show(first, page, [&](pc::Machine&) {
    if (!asked && page.last.scene == 2 && page.last.show_seconds > 3) {
      first.capture(7, at("scene2+1"));  // already behind: taken by the fresh run
      first.seek(at("scene2+1"));
      asked = true;
    }
    return false;
  });
  ASSERT_TRUE(first.restart().has_value());
  EXPECT_TRUE(first.restart()->answer_prompt);
  EXPECT_EQ(first.restart()->seek->to_string(), "scene2+1");
  ASSERT_EQ(first.restart()->captures.size(), 1u);

  // The fresh run seeks from power-on, silent, and lands at the moment.
  TestPage again;
  WebHost fresh(again, *first.restart());
  run_show(fresh, again, [&](pc::Machine&) { return fresh.play_state() == PlayState::kPlaying; });
  ASSERT_EQ(again.shots.count(7), 1u);
  // Silent up to the landing: only what the machine made after it (flushed
  // as the run ends) reached the page.
  EXPECT_LT(again.played, 1000u);
  EXPECT_GE(again.resyncs, 1);

  // The same moment in a straight run from power-on.
  TestPage straight;
  RunPlan direct;
  direct.answer_prompt = true;
  WebHost third(straight, direct);
  third.capture(1, at("scene2+1"));
  run_show(third, straight, [&](pc::Machine&) { return straight.shots.count(1) > 0; });
  ASSERT_EQ(straight.shots.count(1), 1u);
  EXPECT_EQ(straight.shot_info[1].frame_index, again.shot_info[7].frame_index);
  EXPECT_TRUE(straight.shots[1].rgb == again.shots[7].rgb);
  EXPECT_EQ(straight.divisor, 2130);
  EXPECT_NEAR(straight.scene_starts[2], 0.02, 0.01);
}

TEST(WebHost, WaitsWhileThePageHoldsMoreThanItsQueue) {
  TestPage page;
  RunPlan plan;
  plan.answer_prompt = true;
  WebHost host(page, plan);
  // Playing, the queue holds 0.5 s until the host has slept three times.
  page.on_sleep = [&] {
    if (host.play_state() == PlayState::kPlaying && page.sleeps.size() >= 3) page.queued = 0;
  };
  int refreshes = 0;
  run_show(host, page, [&](pc::Machine&) {
    if (host.play_state() == PlayState::kPlaying && refreshes++ == 0) {
      page.sleeps.clear();
      page.queued = 0.5 * pc::Opl2Audio::kSampleRateHz;
    }
    return refreshes > 3;
  });
  ASSERT_GE(page.sleeps.size(), 3u);
  // 0.5 s queued against the 0.2 s it keeps: waits in steps of 50 ms.
  EXPECT_DOUBLE_EQ(page.sleeps[0], WebHost::kMaxWaitMs);
  EXPECT_GT(page.played, 0u);
}

TEST(WebHost, StartsFlatOutAndWaitsAtThePromptForThePagesKey) {
  TestPage page;
  WebHost host(page, {});
  int at_prompt = 0;
  run_show(host, page, [&](pc::Machine& m) {
    if (host.play_state() == PlayState::kPrompt && ++at_prompt == 5) host.type(pc::kKeyEnter);
    return m.clock_started() && page.last.show_seconds > 0.5;
  });
  ASSERT_GE(page.states.size(), 3u);
  EXPECT_EQ(page.states[0], PlayState::kStarting);
  EXPECT_EQ(page.states[1], PlayState::kPrompt);
  EXPECT_EQ(page.states[2], PlayState::kPlaying);
  EXPECT_NE(page.text.find("press any key to start demo\n"), std::string::npos);
}

// Whether the chip was fast-forwarded while the machine ran flat out, and
// while it played; and the index of the first sample after a seek.
struct Skips {
  bool flat_out = false;
  bool playing = false;
  bool sought = false;
  uint64_t landed = 0;

  // At each refresh.
  void watch(const WebHost& host, const pc::Machine& m) {
    const bool seeking = host.play_state() == PlayState::kSeeking;
    const bool flat = seeking || host.play_state() == PlayState::kStarting;
    (flat ? flat_out : playing) |= m.opl_audio().fast_forward();
    sought |= seeking;
    if (sought && !seeking && landed == 0) landed = m.opl_audio().next_sample();
  }
};

// Each sample `page` was handed equals the one a played-through run handed
// its page at the same index (`all`, one stretch).
void expect_as_played(const TestPage& page, const TestPage::Stretch& all, const char* run) {
  for (const TestPage::Stretch& s : page.heard) {
    ASSERT_GE(s.first, all.first) << run;
    ASSERT_LE(s.first + s.samples.size(), all.first + all.samples.size()) << run;
    const auto at = all.samples.begin() + static_cast<std::ptrdiff_t>(s.first - all.first);
    EXPECT_TRUE(std::equal(s.samples.begin(), s.samples.end(), at)) << run << ": the samples from " << s.first;
  }
}

// Flat out, the chip's samples are skipped, not made (unless the sample
// hash still needs them), and what the page hears after a seek is what a
// run that plays straight through gives it.
TEST(WebHost, TheSoundAfterASeekIsAPlayedThroughRunsAndTheSeekMakesNone) {
  constexpr uint64_t kHash = 1u << 19;  // 10.5 s of the chip: past the start-up
  constexpr size_t kSecond = 49716;

  // The reference: the prompt answered, played to 21.5 s of the show.
  TestPage straight;
  RunPlan played;
  played.answer_prompt = true;
  played.hash_samples = kHash;
  WebHost reference(straight, played);
  Skips reference_skips;
  run_show(reference, straight, [&](pc::Machine& m) {
    reference_skips.watch(reference, m);
    return straight.last.show_seconds > 21.5;
  });
  // The start-up is within the hash: made.
  EXPECT_FALSE(reference_skips.flat_out || reference_skips.playing);
  ASSERT_EQ(straight.heard.size(), 1u);  // from the prompt's key on, no gap
  ASSERT_TRUE(reference.sample_hash().complete());

  // No hash: the start-up and the seek are skipped; the page hears the
  // show up to 2 s, then from the moment on.
  TestPage page;
  RunPlan plan;
  plan.answer_prompt = true;
  WebHost host(page, plan);
  Skips skips;
  bool asked = false;
  run_show(host, page, [&](pc::Machine& m) {
    if (!asked && page.last.show_seconds > 2) {
      host.seek(at("20"));  // taken at the next refresh
      asked = true;
    }
    skips.watch(host, m);
    return skips.landed != 0 && page.last.show_seconds > 21;
  });
  EXPECT_TRUE(skips.flat_out);
  EXPECT_FALSE(skips.playing);
  ASSERT_EQ(page.heard.size(), 2u);
  EXPECT_GT(page.heard[0].samples.size(), 2 * kSecond);
  EXPECT_EQ(page.heard[1].first, skips.landed);
  EXPECT_GT(page.heard[1].samples.size(), kSecond * 9 / 10);
  expect_as_played(page, straight.heard[0], "played, then sought");

  // Hashing the first 10.5 s and seeking to 20 s from power-on (as a seek
  // back's fresh run does): the hash is the reference's, and the chip is
  // skipped only once the hash has its samples.
  TestPage again;
  RunPlan fresh_plan = played;
  fresh_plan.seek = at("20");
  WebHost fresh(again, fresh_plan);
  Skips fresh_skips;
  run_show(fresh, again, [&](pc::Machine& m) {
    if (!fresh.sample_hash().complete()) {
      EXPECT_FALSE(m.opl_audio().fast_forward());
    }
    fresh_skips.watch(fresh, m);
    return fresh_skips.landed != 0 && again.last.show_seconds > 21;
  });
  EXPECT_EQ(fresh.sample_hash().text(), reference.sample_hash().text());
  EXPECT_TRUE(fresh_skips.flat_out);
  EXPECT_FALSE(fresh_skips.playing);
  ASSERT_EQ(again.heard.size(), 1u);
  EXPECT_EQ(again.heard[0].first, fresh_skips.landed);
  EXPECT_GT(again.heard[0].samples.size(), kSecond * 9 / 10);
  expect_as_played(again, straight.heard[0], "sought from power-on");
}

}  // namespace
}  // namespace host::web
