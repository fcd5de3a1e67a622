// The window's --seek and its hotkeys, end to end on SDL's dummy drivers:
// a seek reaches the frame a headless run shows at the same moment, a pause
// holds the machine (and its sound) and a resume goes on, Ctrl+S saves the
// picture on show, Ctrl+R records an exact span, and a recording in the
// window is byte for byte the headless one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/run/headless_host.h"
#include "host/capture/png_writer.h"
#include "host/window/window.h"
#include "host/run/show_control.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "support/scoped_env.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/wav_read.h"

namespace {

namespace fs = std::filesystem;
using host::window::KeyId;
using host::window::Modifiers;
using host::window::WindowOptions;
using host::window::WindowProbe;
using WallClock = std::chrono::steady_clock;

constexpr Modifiers kCtrl{.ctrl = true};

using test::ScopedEnv;

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> files_in(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().extension() == extension) found.push_back(entry.path());
  }
  return found;
}

// Mode 13h, scene 0 marked, then each refresh paints one more row in a
// colour counting up, so that every frame differs from the one before and
// what is on screen tells how many refreshes have passed. Sound: one note.
// With `prompt` a key is read first, as the show's prompt does.
int counting_rows(bool prompt) {
  if (prompt) getch();
  REGS r{};
  r.h.ah = 0x00;
  r.h.al = 0x13;
  int86(0x10, &r, &r);
  const uint8_t writes[][2] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                               {0x63, 0xF0}, {0xA0, 0x41}, {0xB0, 0x32}};
  for (const auto& w : writes) {
    outp(0x388, w[0]);
    outp(0x389, w[1]);
  }
  dos_mark_scene(0);
  for (uint32_t n = 0;; ++n) {
    while (inp(0x3DA) & 0x08) {
    }
    while (!(inp(0x3DA) & 0x08)) {
    }
    const uint16_t row = static_cast<uint16_t>(n % 200);
    for (uint16_t x = 0; x < 320; ++x) pokeb(0xA000, static_cast<uint16_t>(row * 320 + x), static_cast<uint8_t>(n + 1));
    if (kbhit() && getch() == 27) return 0;
  }
}

int run_window(const WindowOptions& options, host::ShowOptions show, bool prompt) {
  host::ShowControl control(std::move(show));
  std::string error;
  EXPECT_TRUE(control.start(&error)) << error;
  EXPECT_TRUE(control.start_recording(&error)) << error;
  const int status = host::window::run_window(pc::MachineConfig{}, control, options, [prompt] { return counting_rows(prompt); },
                                           &error, [&](const pc::Machine& machine, const pc::RunResult& result) {
                                             std::string e;
                                             EXPECT_TRUE(control.finish_recording(machine, &e)) << e;
                                             return result.exit_status;
                                           });
  EXPECT_GE(status, 0) << error;
  return status;
}

class WindowHotkeys : public ::testing::Test {
 protected:
  ScopedEnv video_{"SDL_VIDEODRIVER", "dummy"};
  ScopedEnv audio_{"SDL_AUDIODRIVER", "dummy"};
  test::TempDir dir_;
};

// The headless host's view of the same program: the frame at `spec`, as
// --screenshot writes it, and its refresh.
class ReferenceHost : public pc::MachineHost {
 public:
  explicit ReferenceHost(host::ShowControl& control) : control_(control) {}
  void console_output(std::string_view) override {}
  void refresh(pc::Machine& machine, uint64_t frame_index) override {
    control_.refresh(machine, frame_index);
    if (!first_after_seek && !control_.seeking(machine)) {
      first_after_seek = frame_index;
      machine.keyboard().push(27);
    }
  }
  void waiting_for_key(pc::Machine& machine) override { machine.keyboard().push('\r'); }
  void event(pc::Machine& machine, const pc::MachineEvent& e) override { control_.event(machine, e); }
  std::optional<uint64_t> first_after_seek;

 private:
  host::ShowControl& control_;
};

TEST_F(WindowHotkeys, SeekShowsFirstTheFrameAHeadlessRunShowsAtThatMoment) {
  const host::ShowMoment when = *host::ShowMoment::parse("scene0+0.5", false);
  // Headless: the screenshot at the moment, and the refresh it is taken at.
  const fs::path headless_png = dir_.path() / "headless.png";
  host::ShowOptions reference;
  reference.seek = when;
  reference.screenshots.push_back({when, headless_png.string()});
  host::ShowControl control(reference);
  ReferenceHost host(control);
  pc::Machine machine(pc::MachineConfig{}, &host);
  machine.run([] { return counting_rows(true); });
  ASSERT_TRUE(control.errors().empty());
  ASSERT_TRUE(host.first_after_seek.has_value());
  ASSERT_GT(*host.first_after_seek, 30u);

  // The window: nothing is shown while it seeks; the first frame shown is
  // that one.
  host::ShowOptions show;
  show.seek = when;
  std::optional<uint64_t> first_index;
  pc::Image first_picture;
  WindowOptions options;
  options.on_tick = [&](WindowProbe& probe) {
    if (first_index) return;
    if (const pc::Image* shown = probe.shown_picture()) {
      EXPECT_FALSE(probe.seeking());
      first_index = probe.shown_frame_index();
      first_picture = *shown;
      probe.close();
    }
  };
  EXPECT_EQ(run_window(options, show, true), 0);
  ASSERT_TRUE(first_index.has_value());
  EXPECT_EQ(*first_index, *host.first_after_seek);
  const fs::path window_png = dir_.path() / "window.png";
  std::string error;
  ASSERT_TRUE(host::write_png(window_png.string(), first_picture, &error)) << error;
  EXPECT_EQ(read_file(window_png), read_file(headless_png));
}

TEST_F(WindowHotkeys, PauseHoldsTheFrameAndTheSoundResumeGoesOnAndScreenshotsSaveWhatIsShown) {
  enum class Step { kPlay, kPausing, kPaused, kResumed, kDone } step = Step::kPlay;
  uint64_t paused_at = 0;
  uint64_t played_at_pause = 0;
  WallClock::time_point paused_since{};
  int paused_ticks = 0;
  std::vector<std::string> shots;
  pc::Image paused_picture;
  WindowOptions options;
  options.capture_dir = (dir_.path() / "captures" / "new").string();  // made on first use
  options.on_tick = [&](WindowProbe& probe) {
    switch (step) {
      case Step::kPlay:
        if (probe.shown_frame_index() > 10) {
          probe.press_key(KeyId::kP, kCtrl);
          step = Step::kPausing;
        }
        break;
      case Step::kPausing:
        // The last frame before the pause reaches the window with the
        // pause: wait one tick more.
        if (probe.paused()) {
          step = Step::kPaused;
          paused_since = WallClock::now();
        }
        break;
      case Step::kPaused:
        if (++paused_ticks == 1) {
          paused_at = probe.shown_frame_index();
          played_at_pause = probe.audio().frames_played;
          paused_picture = *probe.shown_picture();
          probe.press_key(KeyId::kS, kCtrl);
          probe.press_key(KeyId::kS, kCtrl);  // a second one never replaces the first
          break;
        }
        if (paused_ticks == 2) shots.push_back(probe.last_screenshot());  // both handled by now
        EXPECT_TRUE(probe.paused());
        EXPECT_EQ(probe.shown_frame_index(), paused_at);
        if (WallClock::now() - paused_since > std::chrono::milliseconds(400)) {
          // The device is fed silence all the while rather than left to run
          // dry (an underrun): it has played at least half the pause.
          const double seconds = std::chrono::duration<double>(WallClock::now() - paused_since).count();
          EXPECT_GT(static_cast<double>(probe.audio().frames_played - played_at_pause), seconds * 48000 / 2);
          probe.press_key(KeyId::kP, kCtrl);
          step = Step::kResumed;
        }
        break;
      case Step::kResumed:
        if (probe.shown_frame_index() > paused_at + 5) {
          step = Step::kDone;
          probe.close();
        }
        break;
      case Step::kDone:
        break;
    }
  };
  EXPECT_EQ(run_window(options, {}, false), 0);
  EXPECT_EQ(step, Step::kDone);
  EXPECT_GT(paused_ticks, 4);
  // Two screenshots, both the frame on show, as --screenshot writes it.
  const std::vector<fs::path> pngs = files_in(options.capture_dir, ".png");
  ASSERT_EQ(pngs.size(), 2u);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_TRUE(shots[0] == pngs[0].string() || shots[0] == pngs[1].string()) << shots[0];
  const fs::path expected = dir_.path() / "expected.png";
  std::string error;
  ASSERT_TRUE(host::write_png(expected.string(), paused_picture, &error)) << error;
  for (const fs::path& png : pngs) {
    EXPECT_EQ(png.filename().string().rfind("screenshot-", 0), 0u) << png;
    EXPECT_EQ(read_file(png), read_file(expected)) << png;
  }
}

TEST_F(WindowHotkeys, RecordStartsAndStopsAtARefreshWithTheSoundOfTheSameSpan) {
  host::window::HotkeyRecordingStatus seen;
  uint64_t index_at_start = 0;
  int step = 0;
  WindowOptions options;
  options.pace = 4;  // the recording is made on the virtual clock whatever the pace
  options.capture_dir = dir_.path().string();
  options.capture.video_width = 64;
  options.capture.video_height = 48;
  options.capture_format = host::VideoFormat::kY4m;
  options.on_tick = [&](WindowProbe& probe) {
    if (step == 0 && probe.shown_frame_index() > 5) {
      index_at_start = probe.shown_frame_index();
      probe.press_key(KeyId::kR, kCtrl);
      step = 1;
    } else if (step == 1 && probe.recording().frames >= 40) {
      probe.press_key(KeyId::kR, kCtrl);
      step = 2;
    } else if (step == 2 && probe.recording().completed == 1) {
      seen = probe.recording();
      probe.close();
      step = 3;
    }
  };
  EXPECT_EQ(run_window(options, {}, false), 0);
  ASSERT_EQ(step, 3);
  EXPECT_FALSE(seen.recording);
  EXPECT_GE(seen.first_frame, index_at_start);
  EXPECT_GE(seen.frames, 40u);

  const std::vector<fs::path> videos = files_in(dir_.path(), ".y4m");
  const std::vector<fs::path> sounds = files_in(dir_.path(), ".wav");
  ASSERT_EQ(videos.size(), 1u);
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(videos[0].stem(), sounds[0].stem());
  const std::vector<uint8_t> y4m = read_file(videos[0]);
  const std::string text(y4m.begin(), y4m.end());
  const size_t header = text.find('\n') + 1;
  const size_t frame_bytes = 6 + 64 * 48 * 3;
  ASSERT_EQ((y4m.size() - header) % frame_bytes, 0u);
  EXPECT_EQ((y4m.size() - header) / frame_bytes, seen.frames);
  // The sound covers the same refreshes: from the first frame's to the one
  // the stop came at.
  const test::WavFile wav = test::read_wav(sounds[0]);
  ASSERT_TRUE(wav.ok);
  const double video_s = static_cast<double>(seen.frames) * 359200.0 / 25175000.0;
  EXPECT_NEAR(static_cast<double>(wav.frames()) / 48000.0, video_s, 3.0 / 48000);
}

TEST_F(WindowHotkeys, ACaptureThatCannotStartLeavesTheShowGoingOn) {
  const fs::path blocker = dir_.write("a-file", std::string("not a folder"));
  int step = 0;
  uint64_t index_at_failure = 0;
  WindowOptions options;
  options.capture_dir = (blocker / "captures").string();
  options.capture_format = host::VideoFormat::kY4m;
  options.on_tick = [&](WindowProbe& probe) {
    if (step == 0 && probe.shown_frame_index() > 5) {
      probe.press_key(KeyId::kS, kCtrl);
      probe.press_key(KeyId::kR, kCtrl);
      step = 1;
    } else if (step == 1) {
      EXPECT_EQ(probe.last_screenshot(), "");
      index_at_failure = probe.shown_frame_index();
      step = 2;
    } else if (step == 2 && probe.shown_frame_index() > index_at_failure + 10) {
      EXPECT_FALSE(probe.recording().recording);
      probe.press_key(KeyId::kEscape);
      step = 3;
    }
  };
  EXPECT_EQ(run_window(options, {}, false), 0);
  EXPECT_EQ(step, 3);
  EXPECT_EQ(read_file(blocker).size(), 12u);
  EXPECT_EQ(files_in(dir_.path(), ".png").size() + files_in(dir_.path(), ".y4m").size(), 0u);
}

// The built-in show in the moonvale program, in a window (dummy drivers)
// and headless, seeking to the same moment and recording the same span.
TEST_F(WindowHotkeys, AWindowRecordingOfASpanIsTheHeadlessOneByteForByte) {
  auto record = [&](const std::string& tag, bool headless) {
    const std::string video = (dir_.path() / (tag + ".y4m")).string();
    const std::string sound = (dir_.path() / (tag + ".wav")).string();
    std::vector<std::string> args = {"--seek", "1", "--stop-after", "1.4", "--record-video", video, "--video-size",
                                     "96x72", "--record-audio", sound, "--clock-start", "2000-01-01T12:00:00",
                                     "--capture-dir", (dir_.path() / "unused").string()};
    args.insert(args.begin(), headless ? "--headless" : "--pace");
    if (!headless) args.insert(args.begin() + 1, "4");
    const test::ProcessResult r = test::run_moonvale(args);
    EXPECT_EQ(r.exit_status, 0) << tag << ": " << r.err;
    return std::vector<std::vector<uint8_t>>{read_file(video), read_file(sound)};
  };
  const auto window = record("window", false);
  const auto headless = record("headless", true);
  ASSERT_GT(headless[0].size(), 96u * 72 * 3 * 20);
  ASSERT_GT(headless[1].size(), 48000u);
  EXPECT_TRUE(window[0] == headless[0]) << "the pictures differ";
  EXPECT_TRUE(window[1] == headless[1]) << "the sound differs";
  EXPECT_FALSE(fs::exists(dir_.path() / "unused"));
}

}  // namespace
