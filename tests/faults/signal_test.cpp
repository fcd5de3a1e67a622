// SIGINT and SIGTERM reaching the headless host at chosen moments: during
// start-up, in each scene, while recording. The signals are real (raised
// in the process, taken by the signal handlers); only their moment is
// chosen, from inside a refresh. Every show runs in a fresh process of its
// own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/builtin_assets.h"
#include "faults/fault_checks.h"
#include "host/run/headless_host.h"
#include "host/run/show_control.h"
#include "music/music.h"
#include "support/temp_dir.h"
#include "support/test_machine.h"
#include "support/wav_read.h"

namespace {

namespace fs = std::filesystem;

constexpr int kVideoW = 64;
constexpr int kVideoH = 48;

// When the signals are raised: `seconds` after power-on during start-up
// (scene -1), at the first refresh from `seconds` after power-on at which
// the program has a file open (kWhileAFileIsOpen), or `seconds` after scene
// `scene` was first seen at a refresh.
constexpr int kWhileAFileIsOpen = -2;
struct Moment {
  int scene;
  double seconds;
};

struct Signals {
  std::vector<int> now;    // raised together at the moment
  std::vector<int> later;  // raised at the refresh after it
};

struct Recordings {
  bool sound_and_pictures = false;  // besides the DRO capture, always made
};

// The show of one case, in this process: the trace and the recordings in
// `dir`; returns the exit status.
int show_here(const fs::path& dir, Moment at, const Signals& signals, Recordings recordings) {
  host::ShowOptions show;
  // Ends a show whose signal went unheeded (its Escape then comes late).
  show.stop_after = host::ShowMoment::parse("scene6+3", false);
  show.trace_path = (dir / "trace.jsonl").string();
  show.record.opl_path = (dir / "show.dro").string();
  if (recordings.sound_and_pictures) {
    show.record.audio_path = (dir / "show.wav").string();
    show.record.video_path = (dir / "show.y4m").string();
    show.record.video_width = kVideoW;
    show.record.video_height = kVideoH;
  }
  int status = 99;
  {
    host::ShowControl control(show);
    std::string error;
    if (!control.start(&error) ||
        !control.start_recording(&error)) {
      _exit(98);
    }
    pc::MachineConfig config;
    config.embedded_files = assets::builtin_files();
    config.embedded_count = assets::builtin_file_count();
    std::optional<uint64_t> scene_seen;
    int step = 0;
    host::HeadlessOptions options;
    options.progress = false;
    options.on_refresh = [&](pc::Machine& machine) {
      const uint64_t now = machine.clock().cycles();
      if (step == 1) {
        step = 2;
        for (int s : signals.later) std::raise(s);
      }
      if (step != 0) return;
      uint64_t from = 0;
      if (at.scene == kWhileAFileIsOpen && machine.drive().open_count() == 0) return;
      if (at.scene >= 0) {
        if (control.scene() != at.scene) return;
        if (!scene_seen) scene_seen = now;
        from = *scene_seen;
      }
      if (now < from + pc::Clock::from_seconds(at.seconds)) return;
      step = 1;
      for (int s : signals.now) std::raise(s);
    };
    // As moonvale's own: the trace's end, then the recordings (3 when
    // one could not be completed). 94: the program's files were left open
    // (at once: a second signal's status would stand over a returned one).
    auto finish = [&](const pc::Machine& machine, const pc::RunResult& result) {
      if (machine.drive().open_count() != 0) _exit(94);
      int code = result.exit_status;
      std::string e;
      if (!control.finish(machine, code, &e)) code = 97;
      if (!control.finish_recording(machine, &e)) code = 3;
      return code;
    };
    status = host::run_headless(config, control, options, test::demo_program, finish);
  }
  std::fflush(stdout);
  return status;
}

// A case passes to its child process in this variable: the folder, the
// moment, the signals now and later (comma-separated), 1 to record sound
// and pictures, tab-separated.
constexpr const char* kCaseVariable = "MOONVALE_FAULTS_SIGNAL_CASE";

std::string join(const std::vector<int>& numbers) {
  std::string text;
  for (int n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

std::vector<int> split_numbers(const std::string& text) {
  std::vector<int> numbers;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    numbers.push_back(std::stoi(text.substr(at, end - at)));
    at = end + 1;
  }
  return numbers;
}

// Runs the show in a fresh process (this test program again, running only
// SignalCase.DISABLED_Child): the demo keeps its state in globals, which a
// forked copy of a process that has run other shows would inherit. Returns
// the child's exit status (-1: it did not exit).
int run_show(const fs::path& dir, Moment at, const Signals& signals, Recordings recordings) {
  const std::string spec = dir.string() + "\t" + std::to_string(at.scene) + "\t" + std::to_string(at.seconds) +
                           "\t" + join(signals.now) + "\t" + join(signals.later) + "\t" +
                           (recordings.sound_and_pictures ? "1" : "0");
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);  // the show's console and the child's own report
    setenv(kCaseVariable, spec.c_str(), 1);
    execl("/proc/self/exe", "moonvale_tests", "--gtest_filter=SignalCase.DISABLED_Child",
          "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    _exit(96);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The child's side of run_show().
TEST(SignalCase, DISABLED_Child) {
  const char* spec = std::getenv(kCaseVariable);
  if (spec == nullptr) GTEST_SKIP() << "run by the signal tests only";
  std::vector<std::string> fields;
  const std::string text = spec;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\t', at);
    if (end == std::string::npos) end = text.size();
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (fields.size() != 6) _exit(95);
  const Moment at{std::stoi(fields[1]), std::stod(fields[2])};
  const Signals signals{split_numbers(fields[3]), split_numbers(fields[4])};
  _exit(show_here(fields[0], at, signals, {fields[5] == "1"}));
}

std::string signal_name(int s) { return s == SIGINT ? "SIGINT" : "SIGTERM"; }

// The moment of the Escape the signal pressed, in microseconds.
uint64_t escape_us(const std::vector<faults::TraceEvent>& events) {
  for (const faults::TraceEvent& e : events) {
    if (e.ev == "\"ev\":\"key\",\"code\":27") return e.us;
  }
  return 0;
}

int last_scene(const std::vector<faults::TraceEvent>& events) {
  int scene = -1;
  for (const faults::TraceEvent& e : events) {
    if (e.ev.rfind("\"ev\":\"scene\"", 0) == 0) scene = std::stoi(e.ev.substr(e.ev.rfind(':') + 1));
  }
  return scene;
}

struct Phase {
  const char* name;
  Moment at;
};

// One test a phase, so that they may run side by side.
class FirstSignal : public ::testing::TestWithParam<Phase> {};

TEST_P(FirstSignal, RunsTheShowsShutdownAndCompletesTheCapture) {
  const Phase& phase = GetParam();
  for (int sig : {SIGINT, SIGTERM}) {
    const std::string what = std::string(phase.name) + ", " + signal_name(sig);
    test::TempDir dir;
    EXPECT_EQ(run_show(dir.path(), phase.at, {{sig}, {}}, {}), 0) << what;
    const auto events = faults::trace_events(dir.path() / "trace.jsonl");
    EXPECT_EQ(faults::last_events(events, 8), faults::shutdown_events()) << what;
    std::vector<int> keys;
    uint64_t scene_us = 0;
    for (const faults::TraceEvent& e : events) {
      if (e.ev.rfind("\"ev\":\"key\"", 0) == 0) keys.push_back(std::stoi(e.ev.substr(e.ev.rfind(':') + 1)));
      if (e.ev == "\"ev\":\"scene\",\"scene\":" + std::to_string(phase.at.scene)) scene_us = e.us;
    }
    const double escape_s = static_cast<double>(escape_us(events) - scene_us) / 1e6;
    if (phase.at.scene < 0) {
      // The held Escape answered the key prompt, and the next one ended
      // the show in its first pass.
      EXPECT_EQ(keys, (std::vector<int>{27, 27})) << what;
      EXPECT_EQ(last_scene(events), 2) << what;
    } else {
      // Read on the main loop's next pass after the signal's refresh.
      EXPECT_EQ(keys, (std::vector<int>{13, 27})) << what;
      EXPECT_EQ(last_scene(events), phase.at.scene) << what;
      EXPECT_GE(escape_s, phase.at.seconds) << what;
      EXPECT_LT(escape_s, phase.at.seconds + 0.1) << what;
    }
    // The capture is whole and ends with the show.
    const long long ms = faults::dro_length_ms(dir.path() / "show.dro");
    EXPECT_NEAR(static_cast<double>(ms), static_cast<double>(events.back().us) / 1000.0, 2.0) << what;
    EXPECT_EQ(faults::folder_names(dir.path()), (std::vector<std::string>{"show.dro", "trace.jsonl"})) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Phases, FirstSignal,
                         ::testing::Values(Phase{"StartUp", {-1, 0.5}}, Phase{"Scene2", {2, 0.5}},
                                           Phase{"Scene0", {0, 0.5}}, Phase{"Scene1", {1, 0.5}},
                                           Phase{"Scene3", {3, 0.5}}, Phase{"Scene4", {4, 0.5}},
                                           Phase{"Scene5", {5, 0.5}}, Phase{"Scene6", {6, 0.5}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirstSignalRecording, EveryFileIsValidUpToThatMoment) {
  for (int sig : {SIGINT, SIGTERM}) {
    test::TempDir dir;
    ASSERT_EQ(run_show(dir.path(), {2, 1.0}, {{sig}, {}}, {true}), 0) << signal_name(sig);
    const auto events = faults::trace_events(dir.path() / "trace.jsonl");
    EXPECT_EQ(faults::last_events(events, 8), faults::shutdown_events());
    const double end_s = static_cast<double>(events.back().us) / 1e6;
    ASSERT_GT(end_s, 3.0);
    const double frame_s = 359200.0 / 25175000.0;
    const test::WavFile wav = test::read_wav(dir.path() / "show.wav");
    ASSERT_TRUE(wav.ok) << signal_name(sig);
    EXPECT_NEAR(static_cast<double>(wav.frames()) / 48000.0, end_s, frame_s);
    EXPECT_NEAR(static_cast<double>(faults::y4m_frames(dir.path() / "show.y4m", kVideoW, kVideoH)) * frame_s, end_s,
                frame_s);
    EXPECT_NEAR(static_cast<double>(faults::dro_length_ms(dir.path() / "show.dro")), end_s * 1000.0, 2.0);
    EXPECT_EQ(faults::folder_names(dir.path()),
              (std::vector<std::string>{"show.dro", "show.wav", "show.y4m", "trace.jsonl"}));
  }
}

TEST(SecondSignal, EndsWith128PlusItsNumberWithoutShutdownAndCompletesTheRecordings) {
  struct Case {
    const char* what;
    Moment at;
    Signals signals;
    bool everything;
    int status;
  };
  const Case cases[] = {
      {"start-up, SIGINT twice", {-1, 0.5}, {{SIGINT, SIGINT}, {}}, false, 130},
      {"scene 3, SIGTERM twice", {3, 0.5}, {{SIGTERM, SIGTERM}, {}}, false, 143},
      // Start-up reads no keys, so the Escape of the first signal is still
      // pending a frame later; in a scene the demo may see it and restore
      // the timer within the frame, depending on where its frame stands.
      {"start-up, SIGINT then SIGTERM a frame later", {-1, 0.5}, {{SIGINT}, {SIGTERM}}, false, 143},
      {"recording sound and pictures, SIGTERM then SIGINT", {2, 1.0}, {{SIGTERM, SIGINT}, {}}, true, 130},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    EXPECT_EQ(run_show(dir.path(), c.at, c.signals, {c.everything}), c.status) << c.what;
    // The trace says how it ended; nothing of the shutdown ran.
    const auto events = faults::trace_events(dir.path() / "trace.jsonl");
    ASSERT_FALSE(events.empty()) << c.what;
    EXPECT_EQ(events.back().ev, "\"ev\":\"exit\",\"code\":" + std::to_string(c.status)) << c.what;
    for (const faults::TraceEvent& e : events) EXPECT_NE(e.ev, "\"ev\":\"pit\",\"divisor\":65535") << c.what;
    const std::vector<std::string> left =
        c.everything ? std::vector<std::string>{"show.dro", "show.wav", "show.y4m", "trace.jsonl"}
                     : std::vector<std::string>{"show.dro", "trace.jsonl"};
    EXPECT_EQ(faults::folder_names(dir.path()), left) << c.what;
  }
}

TEST(SecondSignal, DuringStartUpLeavesNoFileOpenAndEndsWith128PlusItsNumber) {
  // Start-up runs to the key prompt at 2.46 s, loading the model and the
  // pictures; the signals come inside a read (the refresh falls in the
  // time a read takes), unwinding out of the loader with its file open.
  const double moments[] = {0.0, 0.6, 1.2, 1.8, 2.3};
  int n = 0;
  for (double seconds : moments) {
    const int sig = n++ % 2 ? SIGTERM : SIGINT;
    test::TempDir dir;
    EXPECT_EQ(run_show(dir.path(), {kWhileAFileIsOpen, seconds}, {{sig, sig}, {}}, {}), 128 + sig)
        << seconds << " s, " << signal_name(sig);
  }
}

TEST(ThirdSignal, EndsTheProcessFromTheHandlerWithNothingUnderAFinalName) {
  test::TempDir dir;
  EXPECT_EQ(run_show(dir.path(), {2, 0.5}, {{SIGTERM, SIGTERM, SIGTERM}, {}}, {true}), 143);
  // The process ended inside raise(): the trace has no last line, and no
  // recording was completed (their hidden temporaries may be left).
  const auto events = faults::trace_events(dir.path() / "trace.jsonl");
  for (const faults::TraceEvent& e : events) EXPECT_EQ(e.ev.find("\"exit\""), std::string::npos);
  for (const char* name : {"show.dro", "show.wav", "show.y4m"}) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
}

}  // namespace
