#include "app/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace app {

const char* usage_text() {
  return
      "usage: moonvale [options]\n"
      "\n"
      "Plays the show on the virtual PC.\n"
      "\n"
      "  --data DIR            the folder the demo's files are read from (default: .)\n"
      "  --headless            no window or sound; run as fast as the machine allows\n"
      "  --stop-after SPEC     press Escape at SPEC (the show then shuts down and exits)\n"
      "  --screenshot SPEC=FILE.png\n"
      "                        save the picture shown at SPEC (may be repeated)\n"
      "  --trace FILE          write the machine's events as JSON lines\n"
      "  --trace-opl           include every sound chip write in the trace\n"
      "  --speed X             an emulated PC X times as fast as the default 486 (default: 1)\n"
      "  --conventional-kb N   conventional memory free for the program, in KB (default: 600)\n"
      "  -h, --help            show this help\n"
      "  -V, --version         show the version\n"
      "\n"
      "SPEC is seconds of show time since the music clock started (95.5), or\n"
      "sceneN+S, S seconds after scene N was set up (scene6+10); screenshots also\n"
      "take 'prompt', the screen at the key prompt.\n"
      "\n"
      "Exit status: the demo's own result (0 after Escape, 1 without usable music,\n"
      "255 when the model cannot be read), 2 on a usage error.\n";
}

namespace {

bool parse_number(const std::string& text, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(out);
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
      auto spec = host::TimeSpec::parse(v, false);
      if (!spec) return fail("--stop-after: '" + v + "' is not seconds or sceneN+S");
      options.show.stop_after = spec;
    } else if (arg == "--screenshot") {
      if (!value(v)) return fail("--screenshot needs SPEC=FILE.png");
      const size_t eq = v.find('=');
      if (eq == std::string::npos || eq + 1 >= v.size()) {
        return fail("--screenshot: '" + v + "' is not SPEC=FILE.png");
      }
      auto spec = host::TimeSpec::parse(v.substr(0, eq), true);
      if (!spec) return fail("--screenshot: '" + v.substr(0, eq) + "' is not seconds, sceneN+S or prompt");
      options.show.screenshots.push_back({*spec, v.substr(eq + 1)});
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
    } else {
      return fail("unknown option '" + arg + "' (see --help)");
    }
  }
  return {};
}

}  // namespace app
