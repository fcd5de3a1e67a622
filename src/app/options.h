// options.h - the moonvale command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/window/scaling.h"
#include "host/window/window.h"
#include "host/run/show_control.h"

namespace app {

struct Options {
  std::string data_dir;  // empty: the built-in asset set
  bool headless = false;
  double speed = 1.0;
  unsigned conventional_kb = 600;
  bool xms = true;
  unsigned xms_kb = 15360;
  std::optional<int64_t> clock_start;  // seconds since 1970 (UTC)
  host::ShowOptions show;
  host::window::WindowSize window;  // 0 x 0: chosen for the screen
  bool fullscreen = false;
  host::window::ScaleMode scale = host::window::ScaleMode::kSharp;
  host::window::RendererChoice renderer = host::window::RendererChoice::kAuto;
  double pace = 1.0;
  bool mute = false;  // in the window: no sound at all
  int volume = 100;   // in the window: 0-100 per cent
  std::string capture_dir = "moonvale-captures";  // in the window: Ctrl+S and Ctrl+R
  bool help = false;
  bool version = false;
};

struct ParseResult {
  bool ok = true;
  std::string error;  // one line naming the bad option
};

ParseResult parse_options(const std::vector<std::string>& args, Options& options);
const char* usage_text();

// The window host's options from the command line's (on_tick left empty).
host::window::WindowOptions window_options(const Options& options);

}  // namespace app
