// The window's host without an audio device: one warning, and the show
// plays silent to its end. Run as a user runs it, ended by Ctrl+C at the
// key prompt (whose first Escape answers the prompt, the next ends the
// show). SDL's dummy video driver stands in for a display.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "faults/fault_checks.h"
#include "faults/stalled_pipe.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

TEST(WindowFault, NoAudioDeviceIsOneWarningAndTheShowGoesOnSilent) {
  test::TempDir dir;
  const auto trace = dir.path() / "trace.jsonl";
  test::ProcessOptions options;
  options.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=no-such-driver"};
  options.signal_when = "press any key to start demo\n";
  options.signals = {SIGINT};
  const test::ProcessResult r = test::run_moonvale({"--pace", "8", "--trace", trace.string()}, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(faults::count_lines(r.err), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("moonvale: no sound: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("the show goes on without it"), std::string::npos) << r.err;
  EXPECT_EQ(faults::last_events(faults::trace_events(trace), 8), faults::shutdown_events());
}

TEST(WindowFault, TheSecondSignalEndsARecordingIntoAStalledPipeAtOnce) {
  // As headless (tests/faults/signal_process_test.cpp): the machine's
  // thread blocks writing pictures nobody reads; the window's thread takes
  // the signals, and the second ends the process within a second.
  test::TempDir dir;
  const faults::StalledRun run = faults::run_into_stalled_pipe(
      MOONVALE_BINARY,
      {"--mute", "--stop-after", "120", "--record-video", (dir.path() / "pipe.y4m").string(), "--video-size",
       "320x240", "--record-audio", (dir.path() / "show.wav").string()},
      dir.path() / "pipe.y4m", {"SDL_VIDEODRIVER=dummy"}, SIGINT);
  ASSERT_TRUE(run.stalled) << run.err;
  EXPECT_FALSE(run.first_ended) << run.err;
  EXPECT_EQ(run.exit_status, 130) << run.err;
  EXPECT_LT(run.end_s, 3.0) << run.err;
  EXPECT_EQ(faults::folder_names(dir.path()), std::vector<std::string>{"pipe.y4m"});
}

}  // namespace
