// The window's host without an audio device: one warning, and the show
// plays silent to its end. Run as a user runs it, ended by Ctrl+C at the
// key prompt (whose first Escape answers the prompt, the next ends the
// show). SDL's dummy video driver stands in for a display.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "faults/fault_checks.h"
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

}  // namespace
