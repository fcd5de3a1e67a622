// Signals sent to a running moonvale from outside, as a user's Ctrl+C or
// `kill` does: the process is started, the signal goes once the key
// prompt's line has come out.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "faults/fault_checks.h"
#include "faults/stalled_pipe.h"
#include "host/capture/ffmpeg_pipe.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/wav_read.h"

namespace {

constexpr const char* kPrompt = "press any key to start demo\n";
// Ends a show whose signal went unheeded, long after the signal's Escape.
constexpr const char* kGuard = "scene4+0";

TEST(SignalProcess, SigintAtThePromptRunsTheShutdownAndKeepsTheRecordings) {
  test::TempDir dir;
  const auto trace = dir.path() / "trace.jsonl", wav = dir.path() / "show.wav", dro = dir.path() / "show.dro";
  test::ProcessOptions options;
  options.signal_when = kPrompt;
  options.signals = {SIGINT};
  const test::ProcessResult r = test::run_moonvale(
      {"--headless", "--stop-after", kGuard, "--trace", trace.string(), "--record-audio", wav.string(),
       "--record-opl", dro.string()},
      options);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto events = faults::trace_events(trace);
  EXPECT_EQ(faults::last_events(events, 8), faults::shutdown_events());
  const double end_s = static_cast<double>(events.back().us) / 1e6;
  EXPECT_LT(end_s, 160.0);  // the signal's Escape, not the guard's
  const test::WavFile w = test::read_wav(wav);
  ASSERT_TRUE(w.ok);
  EXPECT_NEAR(static_cast<double>(w.frames()) / 48000.0, end_s, 0.015);
  EXPECT_NEAR(static_cast<double>(faults::dro_length_ms(dro)), end_s * 1000.0, 2.0);
}

TEST(SignalProcess, TwoSignalsTogetherEndWith128PlusTheLastAndKeepTheRecordings) {
  test::TempDir dir;
  test::ProcessOptions options;
  options.signal_when = kPrompt;
  options.signals = {SIGINT, SIGTERM};  // delivered together: which comes last is the kernel's choice
  const test::ProcessResult r = test::run_moonvale(
      {"--headless", "--stop-after", kGuard, "--record-audio", (dir.path() / "show.wav").string(), "--record-video",
       (dir.path() / "show.y4m").string(), "--video-size", "64x48"},
      options);
  EXPECT_TRUE(r.exit_status == 130 || r.exit_status == 143) << r.exit_status << " " << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(faults::folder_names(dir.path()), (std::vector<std::string>{"show.wav", "show.y4m"}));
}

TEST(SignalProcess, CtrlCToTheWholeProcessGroupStillCompletesAnFfmpegRecording) {
  // A terminal's Ctrl+C goes to every process of the foreground group; the
  // ffmpeg that encodes must not be ended by it under moonvale's feet.
  if (host::FfmpegPipe::find_ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  test::TempDir dir;
  const auto mkv = dir.path() / "show.mkv";
  test::ProcessOptions options;
  options.signal_when = kPrompt;
  options.signals = {SIGINT};
  options.to_process_group = true;
  const test::ProcessResult r =
      test::run_moonvale(
          {"--headless", "--stop-after", kGuard, "--record-video", mkv.string(), "--video-size", "64x48"}, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(faults::folder_names(dir.path()), std::vector<std::string>{"show.mkv"});
}

TEST(SignalProcess, TheSecondSignalEndsARecordingIntoAStalledPipeAtOnce) {
  // The pictures go into a pipe nobody reads; moonvale blocks writing them.
  // The first signal asks for the shutdown, which cannot come while the
  // write waits; the second ends the process within a second, 128 + the
  // signal, and leaves nothing of the sound recorded beside it.
  for (int sig : {SIGINT, SIGTERM}) {
    test::TempDir dir;
    const faults::StalledRun run = faults::run_into_stalled_pipe(
        MOONVALE_BINARY,
        {"--headless", "--stop-after", "120", "--record-video", (dir.path() / "pipe.y4m").string(), "--video-size",
         "320x240", "--record-audio", (dir.path() / "show.wav").string()},
        dir.path() / "pipe.y4m", {}, sig);
    ASSERT_TRUE(run.stalled) << run.err;
    EXPECT_FALSE(run.first_ended) << run.err;
    EXPECT_EQ(run.exit_status, 128 + sig) << run.err;
    EXPECT_LT(run.end_s, 3.0) << run.err;
    EXPECT_EQ(faults::count_lines(run.err), 1u) << run.err;
    EXPECT_EQ(faults::folder_names(dir.path()), std::vector<std::string>{"pipe.y4m"});
  }
}

}  // namespace
