// The window host end to end: a small program on the machine, the window
// driven through WindowProbe (the events a window system delivers), SDL's
// dummy video driver in place of a display. WindowXvfb repeats the picture
// check in a real X window when DISPLAY names one.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/window/window.h"
#include "host/run/show_control.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using host::window::KeyId;
using host::window::Modifiers;
using host::window::Rect;
using host::window::ScaleMode;
using host::window::WindowOptions;
using host::window::WindowProbe;

using test::ScopedEnv;

struct Outcome {
  int status = 0;
  std::string error;
};

Outcome run(const WindowOptions& options, const std::function<int()>& program,
            host::ShowOptions show = {}) {
  host::ShowControl control(std::move(show));
  Outcome out;
  std::string error;
  EXPECT_TRUE(control.start(&error)) << error;
  out.status = host::window::run_window(pc::MachineConfig{}, control, options, program, &out.error,
                                     [&](const pc::Machine& machine, const pc::RunResult& result) {
                                       std::string e;
                                       EXPECT_TRUE(control.finish(machine, result.exit_status, &e)) << e;
                                       return result.exit_status;
                                     });
  return out;
}

// Reads keys with getch() and records them; `waiting` is set before the
// first read.
struct KeyLog {
  std::vector<int> codes;  // the machine's thread writes, the test reads after the run
  std::atomic<bool> waiting{false};
  std::atomic<int> escapes{0};
};

// Until Escape, then returns `result`.
std::function<int()> read_until_escape(KeyLog& log, int result) {
  return [&log, result] {
    log.waiting = true;
    for (;;) {
      const int c = getch();
      log.codes.push_back(c);
      if (c == 27) return result;
    }
  };
}

// Never stops by itself: Escape is only counted.
std::function<int()> ignore_escape(KeyLog& log) {
  return [&log] {
    log.waiting = true;
    for (;;) {
      const int c = getch();
      log.codes.push_back(c);
      if (c == 27) ++log.escapes;
    }
    return 0;
  };
}

class WindowRun : public ::testing::Test {
 protected:
  ScopedEnv driver_{"SDL_VIDEODRIVER", "dummy"};
};

// ---- closing ----------------------------------------------------------------

using Action = std::function<void(WindowProbe&)>;
const Action kClose = [](WindowProbe& p) { p.close(); };
const Action kSigInt = [](WindowProbe&) { std::raise(SIGINT); };
const Action kSigTerm = [](WindowProbe&) { std::raise(SIGTERM); };

TEST_F(WindowRun, CloseOrSignalPressesEscapeAndTheProgramsResultIsTheStatus) {
  struct Case {
    const char* what;
    Action action;
  };
  const Case cases[] = {{"close", kClose}, {"SIGINT", kSigInt}, {"SIGTERM", kSigTerm}};
  for (const Case& c : cases) {
    KeyLog log;
    bool acted = false;
    WindowOptions options;
    options.on_tick = [&](WindowProbe& probe) {
      if (log.waiting && !acted) {
        acted = true;
        c.action(probe);
      }
    };
    const Outcome out = run(options, read_until_escape(log, 42));
    EXPECT_EQ(out.status, 42) << c.what << ": " << out.error;
    EXPECT_EQ(log.codes, std::vector<int>{27}) << c.what;
  }
}

TEST_F(WindowRun, SecondCloseOrSignalEndsTheProgramAtOnce) {
  struct Case {
    const char* what;
    Action first;
    Action second;
    int status;
  };
  const Case cases[] = {
      {"close twice", kClose, kClose, 1},
      {"SIGINT twice", kSigInt, kSigInt, 130},
      {"SIGTERM twice", kSigTerm, kSigTerm, 143},
      {"close, then SIGINT", kClose, kSigInt, 130},
      {"SIGINT, then close", kSigInt, kClose, 1},
  };
  for (const Case& c : cases) {
    KeyLog log;
    int step = 0;
    WindowOptions options;
    options.on_tick = [&](WindowProbe& probe) {
      if (step == 0 && log.waiting) {
        c.first(probe);
        ++step;
      } else if (step == 1 && log.escapes >= 2) {
        // Escape stays pressed for a program that reads it and runs on.
        c.second(probe);
        ++step;
      }
    };
    const Outcome out = run(options, ignore_escape(log));
    EXPECT_EQ(out.status, c.status) << c.what << ": " << out.error;
    EXPECT_EQ(step, 2) << c.what;
    ASSERT_FALSE(log.codes.empty()) << c.what;
    for (int code : log.codes) EXPECT_EQ(code, 27) << c.what;
  }
}

std::atomic<bool> g_stuck{false};

// Never calls into the machine again: no safe point to end it at.
int stuck_program() {
  g_stuck = true;
  volatile uint64_t spins = 0;
  for (;;) spins = spins + 1;
  return 0;
}

TEST(WindowRunDeathTest, StuckProgramStillEndsAfterASecondClose) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
        int closes = 0;
        WindowOptions options;
        options.on_tick = [&](WindowProbe& probe) {
          if (g_stuck && closes < 2) {
            ++closes;
            probe.close();
          }
        };
        run(options, stuck_program);
      },
      ::testing::ExitedWithCode(1), "");
}

// ---- keys ---------------------------------------------------------------------

TEST_F(WindowRun, TypedKeysReachGetchAndHotkeysDoNot) {
  KeyLog log;
  bool typed = false;
  bool fullscreen_seen = false;
  test::TempDir captures;
  WindowOptions options;
  options.capture_dir = captures.path().string();
  options.capture.video_width = 64;
  options.capture.video_height = 48;
  options.capture_format = host::VideoFormat::kY4m;
  options.on_tick = [&](WindowProbe& probe) {
    fullscreen_seen = fullscreen_seen || probe.fullscreen();
    if (!log.waiting || typed) return;
    typed = true;
    probe.type_text("aZ!\xC3\xA9");  // e acute
    probe.press_key(KeyId::kF1);
    probe.press_key(KeyId::kUp);
    probe.press_key(KeyId::kReturn);
    probe.press_key(KeyId::kTab, Modifiers{.shift = true});
    probe.press_key(KeyId::kC, Modifiers{.ctrl = true});
    probe.press_key(KeyId::kA);                             // a letter key alone: its text carries it
    probe.press_key(KeyId::kReturn, Modifiers{.alt = true});  // the host's: full screen
    probe.press_key(KeyId::kF12);
    // The host's Ctrl keys take nothing from the program: the same letters
    // typed, and other Ctrl letters, still reach it.
    const Modifiers ctrl{.ctrl = true};
    probe.press_key(KeyId::kP, ctrl);  // pause, and resume
    probe.press_key(KeyId::kP, ctrl);
    probe.press_key(KeyId::kF, ctrl);  // fast forward, let go at once
    probe.press_key(KeyId::kS, Modifiers{.shift = true, .ctrl = true});
    probe.press_key(KeyId::kR, ctrl);  // a recording started and stopped
    probe.press_key(KeyId::kR, ctrl);
    probe.press_key(KeyId::kP, Modifiers{.ctrl = true, .alt = true});  // nobody's
    probe.type_text("pfsr");
    probe.press_key(KeyId::kA, ctrl);
    probe.press_key(KeyId::kEscape);
  };
  const Outcome out = run(options, read_until_escape(log, 7));
  EXPECT_EQ(out.status, 7) << out.error;
  const std::vector<int> want = {'a', 'Z', '!', 0x82, 0, 0x3B, 0, 0x48, 13, 0, 0x0F, 3, 0, 0x86,
                                 'p', 'f', 's', 'r', 1, 27};
  EXPECT_EQ(log.codes, want);
  EXPECT_TRUE(fullscreen_seen);
}

// ---- what the window shows --------------------------------------------------

double luminance(const pc::Image& image, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3;
  return (image.rgb[at] + image.rgb[at + 1] + image.rgb[at + 2]) / 3.0;
}

double mean_luminance(const pc::Image& image, int x0, int y0, int x1, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x, ++n) sum += luminance(image, x, y);
  }
  return n ? sum / n : 0;
}

// The window's output against the emulated picture it shows: black outside
// `dest`, and inside it each of grid_x x grid_y regions as bright on
// average as the same region of the picture.
void expect_shows(const pc::Image& window, const pc::Image& picture, const Rect& dest, int grid_x, int grid_y,
                  const char* what) {
  SCOPED_TRACE(what);
  ASSERT_GT(window.width, 0);
  int lit_outside = 0;
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      const bool inside = x >= dest.x && x < dest.x + dest.w && y >= dest.y && y < dest.y + dest.h;
      if (!inside && luminance(window, x, y) > 8) ++lit_outside;
    }
  }
  EXPECT_EQ(lit_outside, 0) << "the bars are not black";
  int mismatched = 0;
  for (int gy = 0; gy < grid_y; ++gy) {
    for (int gx = 0; gx < grid_x; ++gx) {
      const double src = mean_luminance(picture, gx * picture.width / grid_x, gy * picture.height / grid_y,
                                        (gx + 1) * picture.width / grid_x, (gy + 1) * picture.height / grid_y);
      const double win = mean_luminance(window, dest.x + gx * dest.w / grid_x, dest.y + gy * dest.h / grid_y,
                                        dest.x + (gx + 1) * dest.w / grid_x, dest.y + (gy + 1) * dest.h / grid_y);
      if (std::abs(src - win) > 40) {
        ++mismatched;
        ADD_FAILURE() << "region " << gx << "," << gy << ": picture " << src << ", window " << win;
      }
      if (mismatched > 10) return;
    }
  }
}

// Console text on row 0 and a row of full blocks at the bottom (the last
// thing drawn), cursor hidden.
int console_picture() {
  cprintf("HELLO FROM THE WINDOW HOST\r\n");
  outp(0x3D4, 0x0A);
  outp(0x3D5, 0x20);
  for (uint16_t col = 0; col < 80; ++col) {
    pokeb(0xB800, static_cast<uint16_t>((24 * 80 + col) * 2), 0xDB);
    pokeb(0xB800, static_cast<uint16_t>((24 * 80 + col) * 2 + 1), 0x0F);
  }
  while (getch() != 27) {
  }
  return 0;
}

// Mode 13h: a checkerboard of 20-pixel squares, white at the top left and
// at the bottom right (drawn last).
int checkerboard_picture() {
  REGS r{};
  r.h.ah = 0x00;
  r.h.al = 0x13;
  int86(0x10, &r, &r);
  for (uint16_t y = 0; y < 200; ++y) {
    for (uint16_t x = 0; x < 320; ++x) {
      const bool white = (x / 20 + y / 20) % 2 == 0;
      pokeb(0xA000, static_cast<uint16_t>(y * 320 + x), white ? 15 : 0);
    }
  }
  while (getch() != 27) {
  }
  return 0;
}

struct PictureCase {
  const char* what;
  int (*program)();
  int window_w, window_h;
  ScaleMode scale;
  int picture_w, picture_h;
  int ready_x, ready_y;  // bright in the picture once it is complete
  Rect dest;             // where the 4:3 picture must be
  int grid_x, grid_y;
};

const PictureCase kConsoleCase = {
    "console text, wide window", console_picture, 800, 450, ScaleMode::kSharp, 720, 400, 715, 398,
    {100, 0, 600, 450}, 80, 25};

// Runs the case's program in a window, waits until the picture on show is
// complete, checks the window's output against it, and closes the window.
void check_picture(const PictureCase& c) {
  SCOPED_TRACE(c.what);
  bool checked = false;
  std::string renderer_problem;
  WindowOptions options;
  options.width = c.window_w;
  options.height = c.window_h;
  options.scale = c.scale;
  options.on_tick = [&](WindowProbe& probe) {
    if (checked) return;
    const pc::Image* shown = probe.shown_picture();
    if (!shown || shown->width != c.picture_w || shown->height != c.picture_h ||
        luminance(*shown, c.ready_x, c.ready_y) < 128) {
      return;
    }
    checked = true;
    pc::Image window;
    if (!probe.read_output(window)) {
      renderer_problem = "the renderer cannot read back";
    } else {
      EXPECT_EQ(window.width, c.window_w);
      EXPECT_EQ(window.height, c.window_h);
      expect_shows(window, *shown, c.dest, c.grid_x, c.grid_y, c.what);
    }
    probe.close();
  };
  const Outcome out = run(options, c.program);
  EXPECT_EQ(out.status, 0) << out.error;
  EXPECT_TRUE(checked);
  EXPECT_EQ(renderer_problem, "");
}

TEST_F(WindowRun, ShowsEachModeAt4To3InTheMiddle) {
  const PictureCase cases[] = {
      kConsoleCase,
      {"320x200, tall window", checkerboard_picture, 700, 1000, ScaleMode::kSharp, 320, 200, 319, 199,
       {0, 237, 700, 525}, 16, 10},
      {"320x200, 4:3 window, nearest", checkerboard_picture, 960, 720, ScaleMode::kNearest, 320, 200, 319, 199,
       {0, 0, 960, 720}, 16, 10},
      {"320x200, wide window, linear", checkerboard_picture, 1000, 500, ScaleMode::kLinear, 320, 200, 319, 199,
       {166, 0, 667, 500}, 16, 10},
  };
  for (const PictureCase& c : cases) check_picture(c);
}

TEST(WindowXvfb, ShowsConsoleTextAt4To3InARealWindow) {
  ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY (start Xvfb to run this test)";
  check_picture(kConsoleCase);
}

// ---- the show's command-line controls ---------------------------------------

TEST_F(WindowRun, ScreenshotsAndTraceWorkAsHeadless) {
  test::TempDir dir;
  const std::filesystem::path shot = dir.path() / "prompt.png";
  const std::filesystem::path trace = dir.path() / "trace.jsonl";
  host::ShowOptions show;
  show.screenshots.push_back({*host::ShowMoment::parse("prompt", true), shot.string()});
  show.trace_path = trace.string();
  KeyLog log;
  bool closed = false;
  int ticks = 0;
  WindowOptions options;
  options.on_tick = [&](WindowProbe& probe) {
    // Close once the program has blocked at its prompt (and the screenshot
    // was taken); a key typed before that would answer it ahead.
    if (!closed && (std::filesystem::exists(shot) || ++ticks > 400)) {
      closed = true;
      probe.close();
    }
  };
  const Outcome out = run(options, read_until_escape(log, 0), show);
  EXPECT_EQ(out.status, 0) << out.error;
  EXPECT_TRUE(std::filesystem::exists(shot));
  std::FILE* f = std::fopen(trace.string().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  EXPECT_NE(text.find("\"ev\":\"key\",\"code\":27"), std::string::npos) << text;
  EXPECT_NE(text.find("\"ev\":\"exit\",\"code\":0"), std::string::npos) << text;
}

// ---- no display -------------------------------------------------------------

TEST(WindowNoDisplay, IsAClearErrorAndNothingRuns) {
  struct Case {
    const char* what;
    const char* driver;
    const char* display;
    const char* wayland;
    const char* says;
  };
  const Case cases[] = {
      {"no display named", nullptr, nullptr, nullptr, "no display"},
      {"empty display", nullptr, "", "", "no display"},
      {"unusable video driver", "no-such-driver", nullptr, nullptr, "cannot open a window"},
      {"X display that is not there", nullptr, ":997", nullptr, "cannot open a window"},
  };
  for (const Case& c : cases) {
    ScopedEnv driver("SDL_VIDEODRIVER", c.driver);
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    bool ran = false;
    host::ShowControl control(host::ShowOptions{});
    std::string error;
    const int status = host::window::run_window(pc::MachineConfig{}, control, WindowOptions{},
                                             [&] {
                                               ran = true;
                                               return 0;
                                             },
                                             &error);
    EXPECT_EQ(status, -1) << c.what;
    EXPECT_FALSE(ran) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find("--headless"), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
