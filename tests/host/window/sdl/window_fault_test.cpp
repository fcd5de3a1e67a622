// The window's host without an audio device: one warning, and the show
// plays silent to its end. Run as a user runs it, ended by Ctrl+C at the
// key prompt (whose first Escape answers the prompt, the next ends the
// show). SDL's dummy video driver stands in for a display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_checks.h"
#include "faults/stalled_pipe.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/wav_read.h"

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

// A private X server for one test: Xvfb on a display of its choosing.
class PrivateXServer {
 public:
  PrivateXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 3);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 10000) > 0 && read(fds[0], number, sizeof number - 1) > 0) {
      display_ = ":" + std::string(number, std::strcspn(number, "\n"));
    }
    close(fds[0]);
  }
  ~PrivateXServer() { stop(); }
  const std::string& display() const { return display_; }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// True once a window named moonvale is on `display` (polled for up to 30 s:
// on a loaded machine the window may come after the prompt's line). Without
// xdotool it waits half a second and hopes.
bool wait_for_window(const std::string& display) {
  if (access("/usr/bin/xdotool", X_OK) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
  }
  const std::string command = "DISPLAY=" + display + " xdotool search --name moonvale >/dev/null 2>&1";
  for (int i = 0; i < 300; ++i) {
    if (std::system(command.c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Runs moonvale on `display`; once its key prompt's line is out and its
// window is there, and the show has run a moment, `lose` takes the display
// away. Waits for the end. The show is cut at 60 s of play, so a loss that
// goes unnoticed fails the checks on its message instead of running the
// whole show.
test::ProcessResult run_and_lose_display(const std::string& display, std::vector<std::string> args,
                                         const std::function<void()>& lose) {
  test::ProcessOptions options;
  options.env = {"DISPLAY=" + display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="};
  options.signal_when = "press any key to start demo\n";
  options.when_seen = [&] {
    EXPECT_TRUE(wait_for_window(display)) << "no moonvale window on " << display;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    lose();
  };
  args.insert(args.end(), {"--stop-after", "60"});
  return test::run_moonvale(args, options);
}

TEST(WindowFault, ALostDisplayEndsTheShowAsAClose) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  struct Case {
    const char* what;
    bool kill_server;  // else the window is killed from outside
  };
  const Case cases[] = {{"xdotool windowkill", false}, {"the X server gone", true}};
  for (const Case& c : cases) {
    if (!c.kill_server && access("/usr/bin/xdotool", X_OK) != 0) continue;
    PrivateXServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    test::TempDir dir;
    const auto trace = dir.path() / "trace.jsonl", wav = dir.path() / "show.wav", dro = dir.path() / "show.dro",
               y4m = dir.path() / "show.y4m";
    const test::ProcessResult r = run_and_lose_display(
        server.display(),
        {"--mute", "--trace", trace.string(), "--record-audio", wav.string(), "--record-opl", dro.string(),
         "--record-video", y4m.string(), "--video-size", "64x48"},
        [&] {
          if (c.kill_server) {
            server.stop();
          } else {
            const std::string command = "DISPLAY=" + server.display() + " xdotool search --name moonvale windowkill";
            EXPECT_EQ(std::system(command.c_str()), 0) << c.what;
          }
        });
    // Status and trace as after a first close: the show's shutdown ran.
    EXPECT_EQ(r.exit_status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, "moonvale: lost the window on DISPLAY=" + server.display() +
                         " (its X connection broke, or the window was destroyed); the show ends as after a close\n")
        << c.what;
    const auto events = faults::trace_events(trace);
    EXPECT_EQ(faults::last_events(events, 8), faults::shutdown_events()) << c.what;
    // Every recording complete under its final name, nothing hidden left.
    EXPECT_EQ(faults::folder_names(dir.path()),
              (std::vector<std::string>{"show.dro", "show.wav", "show.y4m", "trace.jsonl"}))
        << c.what;
    EXPECT_TRUE(test::read_wav(wav).ok) << c.what;
    EXPECT_GT(faults::dro_length_ms(dro), 0) << c.what;
    EXPECT_GT(faults::y4m_frames(y4m, 64, 48), 0) << c.what;
  }
}

}  // namespace
