// The web host's logic on a page of the test's own: seeks, the fresh run a
// seek back asks for, captures, and the wait for the page's sound queue.
#include "host/web/web_host.h"

#include <gtest/gtest.h>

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
  void audio(const int16_t*, size_t n) override { played += n; }
  void frame(const pc::Image&, const FrameInfo& info, bool) override { last = info; }
  void captured(int id, const pc::Image& picture, const FrameInfo& info) override {
    shots[id] = picture;
    shot_info[id] = info;
  }
  void state(PlayState s) override { states.push_back(s); }
  void timer_divisor(int d) override { divisor = d; }
  void scene_start(int scene, double seconds) override { scene_starts[scene] = seconds; }

  double now = 0;
  double queued = 0;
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

// Runs the built-in show with `host` until `stop` returns true at a refresh.
pc::RunResult run_show(WebHost& host, const std::function<bool(pc::Machine&)>& stop) {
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
  run_show(first, [&](pc::Machine&) {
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
  run_show(fresh, [&](pc::Machine&) { return fresh.play_state() == PlayState::kPlaying; });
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
  run_show(third, [&](pc::Machine&) { return straight.shots.count(1) > 0; });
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
  run_show(host, [&](pc::Machine&) {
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
  run_show(host, [&](pc::Machine& m) {
    if (host.play_state() == PlayState::kPrompt && ++at_prompt == 5) host.type(pc::kKeyEnter);
    return m.clock_started() && page.last.show_seconds > 0.5;
  });
  ASSERT_GE(page.states.size(), 3u);
  EXPECT_EQ(page.states[0], PlayState::kStarting);
  EXPECT_EQ(page.states[1], PlayState::kPrompt);
  EXPECT_EQ(page.states[2], PlayState::kPlaying);
  EXPECT_NE(page.text.find("press any key to start demo\n"), std::string::npos);
}

}  // namespace
}  // namespace host::web
