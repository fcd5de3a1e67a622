#include "app/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace app {

const char* usage_text() {
  return
      "usage: moonvale [options]\n"
      "\n"
      "Plays the show on the virtual PC.\n"
      "\n"
      "  --data DIR            read the demo's files from DIR (default: the built-in set)\n"
      "  --headless            no window or sound; run as fast as the machine allows\n"
      "  --window WxH          the window's size (default: a 4:3 size that suits the screen)\n"
      "  --fullscreen          start full screen at the desktop's resolution (Alt+Enter toggles)\n"
      "  --scale MODE          sharp (default), nearest or linear\n"
      "  --renderer PATH       how the window is drawn: auto (default: the GPU, or the CPU\n"
      "                        when the only renderer is software), gpu or software\n"
      "  --pace X              in the window, X seconds of show per second of wall time (default: 1)\n"
      "  --mute                no sound in the window\n"
      "  --volume N            the window's sound volume, 0 to 100 per cent (default: 100)\n"
      "  --capture-dir DIR     where the window's Ctrl+S and Ctrl+R write (default:\n"
      "                        moonvale-captures, made on first use)\n"
      "  --stop-after SPEC     press Escape at SPEC (the show then shuts down and exits)\n"
      "  --screenshot SPEC=FILE.png\n"
      "                        save the picture shown at SPEC (may be repeated)\n"
      "  --record-audio FILE.wav\n"
      "                        record the sound: 16-bit PCM, 48 kHz, stereo\n"
      "  --record-video FILE   record every frame: FILE.y4m, FILE.mkv or FILE.mp4 (through\n"
      "                        ffmpeg), or a folder of PNG files (any other name)\n"
      "  --video-size WxH      the recording's picture size (default: 1440x1080); 'native'\n"
      "                        keeps each mode's own size (PNG folder only)\n"
      "  --video-fps N         70 (the native 70.086, default) or 60\n"
      "  --video-chroma N      Y4M chroma: 444 (default) or 420\n"
      "  --record-opl FILE.dro record every sound chip write (DRO 2.0)\n"
      "  --seek SPEC           run flat out, unseen and unrecorded, up to SPEC; then play (or\n"
      "                        record) from there\n"
      "  --trace FILE          write the machine's events as JSON lines\n"
      "  --trace-opl           include every sound chip write in the trace\n"
      "  --speed X             an emulated PC X times as fast as the default 486 (default: 1)\n"
      "  --conventional-kb N   conventional memory free for the program, in KB (default: 600)\n"
      "  --no-xms              no extended memory driver is installed\n"
      "  --xms-kb N            extended memory the driver manages, in KB (default: 15360)\n"
      "  --clock-start TIME    the PC's time of day at power-on: YYYY-MM-DDTHH:MM:SS (UTC)\n"
      "                        or seconds since 1970 (headless default: 2000-01-01T12:00:00)\n"
      "  -h, --help            show this help\n"
      "  -V, --version         show the version\n"
      "\n"
      "Keys in the window: Alt+Enter full screen, Ctrl+P pause/resume, Ctrl+F fast\n"
      "forward while held, Ctrl+S screenshot, Ctrl+R start/stop recording (into the\n"
      "capture folder, with the --video-size/--video-fps/--video-chroma settings).\n"
      "\n"
      "SPEC is seconds of show time since the music clock started (95.5), or\n"
      "sceneN+S, S seconds after scene N was set up (scene6+10); screenshots also\n"
      "take 'prompt', the screen at the key prompt.\n"
      "\n"
      "Exit status: the demo's own result (0 after Escape, 1 without usable music,\n"
      "255 when the model cannot be read), 2 on a usage error, 3 when a recording\n"
      "could not be written (see docs/RECORDING.md).\n"
      "\n"
      "Ctrl+C, SIGTERM or closing the window presses Escape, so the show shuts down\n"
      "as usual; a second one ends the program at once: 128 + the signal's number\n"
      "(130 for Ctrl+C, 143 for SIGTERM), or 1 for a second close.\n";
}

namespace {

bool parse_number(const std::string& text, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(out);
}

// Whole seconds since 1970, or a UTC date and time from 1980 to 2099 (the
// years a DOS clock can hold).
std::optional<int64_t> parse_clock_start(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second,
                  &tail) == 6) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23 || minute > 59 || second > 59 ||
        hour < 0 || minute < 0 || second < 0) {
      return std::nullopt;
    }
    int64_t days = 0;
    for (int y = 1970; y < year; ++y) days += ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 366 : 365;
    for (int m = 1; m < month; ++m) days += kDays[m - 1] + (m == 2 && leap ? 1 : 0);
    days += day - 1;
    return days * 86400 + hour * 3600 + minute * 60 + second;
  }
  double seconds = 0;
  if (!parse_number(text, seconds) || seconds < 315532800 || seconds > 4102444799.0 ||
      seconds != std::floor(seconds)) {
    return std::nullopt;
  }
  return static_cast<int64_t>(seconds);
}

}  // namespace

ParseResult parse_options(const std::vector<std::string>& args, Options& options) {
  auto fail = [](const std::string& message) { return ParseResult{false, message}; };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "-V" || arg == "--version") {
      options.version = true;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--trace-opl") {
      options.show.trace_opl = true;
    } else if (arg == "--data") {
      if (!value(v) || v.empty()) return fail("--data needs a folder");
      options.data_dir = v;
    } else if (arg == "--trace") {
      if (!value(v) || v.empty()) return fail("--trace needs a file name");
      options.show.trace_path = v;
    } else if (arg == "--stop-after") {
      if (!value(v)) return fail("--stop-after needs a time (seconds or sceneN+S)");
      auto spec = host::ShowMoment::parse(v, false);
      if (!spec) return fail("--stop-after: '" + v + "' is not seconds or sceneN+S");
      options.show.stop_after = spec;
    } else if (arg == "--screenshot") {
      if (!value(v)) return fail("--screenshot needs SPEC=FILE.png");
      const size_t eq = v.find('=');
      if (eq == std::string::npos || eq + 1 >= v.size()) {
        return fail("--screenshot: '" + v + "' is not SPEC=FILE.png");
      }
      auto spec = host::ShowMoment::parse(v.substr(0, eq), true);
      if (!spec) return fail("--screenshot: '" + v.substr(0, eq) + "' is not seconds, sceneN+S or prompt");
      options.show.screenshots.push_back({*spec, v.substr(eq + 1)});
    } else if (arg == "--record-audio") {
      if (!value(v) || v.empty()) return fail("--record-audio needs a file name");
      options.show.record.audio_path = v;
    } else if (arg == "--record-video") {
      if (!value(v) || v.empty()) return fail("--record-video needs a file or folder name");
      options.show.record.video_path = v;
    } else if (arg == "--record-opl") {
      if (!value(v) || v.empty()) return fail("--record-opl needs a file name");
      options.show.record.opl_path = v;
    } else if (arg == "--video-size") {
      if (!value(v)) return fail("--video-size needs WIDTHxHEIGHT or native");
      if (v == "native") {
        options.show.record.video_width = 0;
        options.show.record.video_height = 0;
      } else {
        int w = 0, h = 0;
        char tail = 0;
        if (std::sscanf(v.c_str(), "%5dx%5d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 7680 || h > 4320) {
          return fail("--video-size: '" + v + "' is not WIDTHxHEIGHT (16x16 to 7680x4320) or native");
        }
        options.show.record.video_width = w;
        options.show.record.video_height = h;
      }
    } else if (arg == "--video-fps") {
      if (!value(v) || (v != "70" && v != "60")) return fail("--video-fps needs 70 or 60");
      options.show.record.video_fps = v == "60" ? 60 : 70;
    } else if (arg == "--video-chroma") {
      if (!value(v) || (v != "444" && v != "420")) return fail("--video-chroma needs 444 or 420");
      options.show.record.chroma420 = v == "420";
    } else if (arg == "--seek") {
      if (!value(v)) return fail("--seek needs a time (seconds or sceneN+S)");
      auto spec = host::ShowMoment::parse(v, false);
      if (!spec) return fail("--seek: '" + v + "' is not seconds or sceneN+S");
      options.show.seek = spec;
    } else if (arg == "--speed") {
      double speed = 0;
      if (!value(v) || !parse_number(v, speed) || speed <= 0 || speed > 1000) {
        return fail("--speed needs a number above 0 and at most 1000");
      }
      options.speed = speed;
    } else if (arg == "--conventional-kb") {
      double kb = 0;
      if (!value(v) || !parse_number(v, kb) || kb < 0 || kb > 640 || kb != std::floor(kb)) {
        return fail("--conventional-kb needs a whole number of KB from 0 to 640");
      }
      options.conventional_kb = static_cast<unsigned>(kb);
    } else if (arg == "--fullscreen") {
      options.fullscreen = true;
    } else if (arg == "--window") {
      std::string error;
      if (!value(v)) return fail("--window needs WIDTHxHEIGHT");
      if (!host::window::parse_window_size(v, options.window, &error)) return fail(error);
    } else if (arg == "--scale") {
      std::string error;
      if (!value(v)) return fail("--scale needs sharp, nearest or linear");
      if (!host::window::parse_scale_mode(v, options.scale, &error)) return fail(error);
    } else if (arg == "--renderer") {
      std::string error;
      if (!value(v)) return fail("--renderer needs auto, gpu or software");
      if (!host::window::parse_renderer_choice(v, options.renderer, &error)) return fail(error);
    } else if (arg == "--pace") {
      double pace = 0;
      if (!value(v) || !parse_number(v, pace) || pace <= 0 || pace > 1000) {
        return fail("--pace needs a number above 0 and at most 1000");
      }
      options.pace = pace;
    } else if (arg == "--mute") {
      options.mute = true;
    } else if (arg == "--volume") {
      double volume = 0;
      if (!value(v) || !parse_number(v, volume) || volume < 0 || volume > 100 || volume != std::floor(volume)) {
        return fail("--volume needs a whole number from 0 to 100");
      }
      options.volume = static_cast<int>(volume);
    } else if (arg == "--capture-dir") {
      if (!value(v) || v.empty()) return fail("--capture-dir needs a folder");
      options.capture_dir = v;
    } else if (arg == "--no-xms") {
      options.xms = false;
    } else if (arg == "--xms-kb") {
      double kb = 0;
      if (!value(v) || !parse_number(v, kb) || kb < 0 || kb > 65535 || kb != std::floor(kb)) {
        return fail("--xms-kb needs a whole number of KB from 0 to 65535");
      }
      options.xms_kb = static_cast<unsigned>(kb);
    } else if (arg == "--clock-start") {
      if (!value(v)) return fail("--clock-start needs YYYY-MM-DDTHH:MM:SS or seconds since 1970");
      auto seconds = parse_clock_start(v);
      if (!seconds) return fail("--clock-start: '" + v + "' is not YYYY-MM-DDTHH:MM:SS or seconds since 1970");
      options.clock_start = seconds;
    } else {
      return fail("unknown option '" + arg + "' (see --help)");
    }
  }
  return {};
}

host::window::WindowOptions window_options(const Options& options) {
  host::window::WindowOptions window;
  window.width = options.window.width;
  window.height = options.window.height;
  window.fullscreen = options.fullscreen;
  window.scale = options.scale;
  window.renderer = options.renderer;
  window.pace = options.pace;
  window.mute = options.mute;
  window.volume = options.volume;
  window.capture_dir = options.capture_dir;
  window.capture = options.show.record;
  window.capture.audio_path.clear();
  window.capture.video_path.clear();
  window.capture.opl_path.clear();
  return window;
}

}  // namespace app
