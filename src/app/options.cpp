/*
 * Turns the command line into an Options value and prints the help from the same table, so what is
 * parsed and what is listed come from one place. parse_options finds the kOptions row of an
 * argument, takes the following argument as its value if the row wants one, and hands it to the
 * row's action, which checks and stores it. Checks that involve several options wait until the
 * whole line has been read. window_options then copies the window's share of the result. A build
 * without the window keeps its rows in the table but hides them from the help and refuses them.
 */
#include "app/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host/capture/file_kind.h"
#include "host/capture/recorder.h"
#include "host/capture/video_quality.h"
#include "host/run/pixel_size.h"

#ifndef MOONVALE_WINDOW
// A build that leaves the window out defines this as 0 beforehand; left undefined, the window
// counts as built in.
#define MOONVALE_WINDOW 1
#endif

namespace app {

namespace {

// Accepts what strtod accepts, as long as the whole text is used up: "1e3" and " 5" pass, "5x"
// does not. `out` may be overwritten even when the result is false, so callers that must keep the
// old value pass a local.
bool parse_number(const std::string& text, double& out) {
  if (text.empty()) return false;
  // strtod sets errno on a range error but does not clear it on success, so an older error would
  // otherwise be taken for this call's.
  errno = 0;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  // The end pointer refuses trailing characters, errno refuses overflow such as "1e999", and
  // isfinite refuses "inf" and "nan", which strtod reads as valid numbers.
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(out);
}

// Whole seconds since 1970, or a UTC date and time from 1980 to 2099 (the
// years a DOS clock can hold).
std::optional<int64_t> parse_clock_start(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  // The last %c is there to catch leftovers: a clean date converts exactly 6 fields, while
  // "2000-01-01T12:00:00Z" converts 7 and falls through to the number path, which refuses it.
  // Plain seconds such as 946728000 stop at the first dash after one field and take the same path.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second,
                  &tail) == 6) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is checked before it indexes kDays, so this order must stay. The tests below zero
    // are needed because %2d accepts a sign: "T-1:00:00" reads as hour -1.
    if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23 || minute > 59 || second > 59 ||
        hour < 0 || minute < 0 || second < 0) {
      return std::nullopt;
    }
    // Counts the days of the full years, then of the full months, then of the month so far. For
    // 2000-01-01T12:00:00 that is 30 years with 7 leap days, 10957 days, and the result is 10957 *
    // 86400 + 43200 = 946728000.
    int64_t days = 0;
    for (int y = 1970; y < year; ++y) days += ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 366 : 365;
    for (int m = 1; m < month; ++m) days += kDays[m - 1] + (m == 2 && leap ? 1 : 0);
    days += day - 1;
    // `days` is 64 bits wide, which makes the product so too; dates from 2038 on would overflow 32
    // signed bits.
    return days * 86400 + hour * 3600 + minute * 60 + second;
  }
  double seconds = 0;
  // The two limits are 1980-01-01T00:00:00 and 2099-12-31T23:59:59 in seconds, so both forms cover
  // the same range. Fractions of a second are refused, not rounded.
  if (!parse_number(text, seconds) || seconds < 315532800 || seconds > 4102444799.0 ||
      seconds != std::floor(seconds)) {
    return std::nullopt;
  }
  return static_cast<int64_t>(seconds);
}

// One row a command-line option: its names, its argument (nullptr: a flag),
// its help (lines after the first go under it) and what it does. `needs` is
// the error when the argument is missing, and when the action refuses it
// without a message of its own.
struct OptionRow {
  // Compared with the whole argument, so "--pace=2" matches no row; the value has to be an
  // argument of its own.
  const char* name;
  const char* short_name;  // nullptr: none
  // Also decides the parsing: when it is set, parse_options takes the next argument as the value.
  const char* argument;
  const char* help;
  bool window_only;  // refused when the window is not built in
  // May be nullptr only in a row that takes no argument and whose action cannot fail, since
  // parse_options makes a string of it in both of those cases.
  const char* needs;
  // A plain function pointer, so the lambdas in the table cannot capture anything and reach their
  // target through `options`. Returning false refuses the value; leaving `error` empty then
  // selects `needs`.
  bool (*action)(Options& options, const std::string& value, std::string& error);
};

// Parses a SPEC for the option named, putting the option and the refused text in front of the
// parser's own reason. `out` changes only on success. `allow_prompt` is true for --screenshot
// alone, the one option that takes 'prompt'.
bool moment(const char* option, bool allow_prompt, const std::string& text, std::optional<host::ShowMoment>& out,
            std::string& error) {
  std::string why;
  const std::optional<host::ShowMoment> when = host::ShowMoment::parse(text, allow_prompt, &why);
  if (!when) {
    error = std::string(option) + ": '" + text + "' " + why;
    return false;
  }
  out = when;
  return true;
}

// A number above 0 and at most 1000 (--speed, --pace).
bool above_zero_to_1000(const std::string& text, double& out) {
  // Parsed into a local so that a refused value leaves the option's default in place.
  double v = 0;
  if (!parse_number(text, v) || v <= 0 || v > 1000) return false;
  out = v;
  return true;
}

// Both ends of the range are allowed. `out` can hold a refused number afterwards, which is why
// whole_in passes its own variable.
bool number_in(const std::string& text, double low, double high, bool whole, double& out) {
  return parse_number(text, out) && out >= low && out <= high && (!whole || out == std::floor(out));
}

// A whole number from low to high (--volume, --conventional-kb, --xms-kb).
template <typename T>
bool whole_in(const std::string& text, double low, double high, T& out) {
  double v = 0;
  if (!number_in(text, low, high, true, v)) return false;
  // The range has been checked by now, so the cast loses nothing as long as low and high
  // themselves fit T, for example 0 to 65535 in an unsigned.
  out = static_cast<T>(v);
  return true;
}

// Refuses an empty value without a message, so the user sees the row's `needs` text.
bool text_to(std::string& out, const std::string& value) {
  if (value.empty()) return false;
  out = value;
  return true;
}

// --data: a folder that is there, checked before the show starts so that
// the demo never runs against nothing.
bool data_folder(const std::string& value, std::string& out, std::string& error) {
  if (value.empty()) return false;
  std::error_code ec;
  // The overload with an error_code does not throw on a path that cannot be examined; the file
  // type in `st` alone then decides the outcome and the wording.
  const std::filesystem::file_status st = std::filesystem::status(value, ec);
  if (!std::filesystem::is_directory(st)) {
    error = "--data: '" + value + "' " + (std::filesystem::exists(st) ? "is not a folder" : "does not exist");
    return false;
  }
  out = value;
  return true;
}

// A file name whose extension (in any case) is `ext`, or that has none
// (/dev/stdout, a pipe's name); any other extension is a usage error naming
// the kind the option writes.
bool file_of_kind(const char* option, const char* ext, const char* kind, std::string& out, const std::string& value,
                  std::string& error) {
  if (value.empty()) return false;
  // The extension is compared with its dot, so `ext` must be given as ".png" and in lower case.
  const std::string given = host::lower_extension(value);
  if (!given.empty() && given != ext) {
    error = std::string(option) + ": '" + value + "' is not a " + ext + " file (" + option + " writes " + kind + ")";
    return false;
  }
  out = value;
  return true;
}

using O = Options;
using S = const std::string;
using E = std::string;

// In the order --help lists them.
constexpr OptionRow kOptions[] = {
    {"--data", nullptr, "DIR", "read the demo's files from DIR (default: the built-in set)", false,
     "--data needs a folder", [](O& o, S& v, E& e) { return data_folder(v, o.data_dir, e); }},
    {"--headless", nullptr, nullptr, "no window or sound; run as fast as the machine allows", false, nullptr,
     [](O& o, S&, E&) { return o.headless = true; }},
    {"--window", nullptr, "WxH", "the window's size (default: a 4:3 size that suits the screen)", true,
     "--window needs WIDTHxHEIGHT",
     [](O& o, S& v, E& e) { return host::window::parse_window_size(v, o.window, &e); }},
    {"--fullscreen", nullptr, nullptr, "start full screen at the desktop's resolution (Alt+Enter toggles)", true,
     nullptr, [](O& o, S&, E&) { return o.fullscreen = true; }},
    {"--scale", nullptr, "MODE", "sharp (default), nearest or linear", true, "--scale needs sharp, nearest or linear",
     [](O& o, S& v, E& e) { return host::window::parse_scale_mode(v, o.scale, &e); }},
    {"--renderer", nullptr, "PATH",
     "how the window is drawn: auto (default: the GPU, or the CPU\n"
     "when the only renderer is software), gpu or software",
     true, "--renderer needs auto, gpu or software",
     [](O& o, S& v, E& e) { return host::window::parse_renderer_choice(v, o.renderer, &e); }},
    {"--pace", nullptr, "X", "in the window, X seconds of show per second of wall time (default: 1)", true,
     "--pace needs a number above 0 and at most 1000",
     [](O& o, S& v, E&) { return above_zero_to_1000(v, o.pace); }},
    {"--mute", nullptr, nullptr, "no sound in the window", true, nullptr, [](O& o, S&, E&) { return o.mute = true; }},
    {"--volume", nullptr, "N", "the window's sound volume, 0 to 100 per cent (default: 100)", true,
     "--volume needs a whole number from 0 to 100",
     [](O& o, S& v, E&) { return whole_in(v, 0, 100, o.volume); }},
    {"--capture-dir", nullptr, "DIR",
     "where the window's Ctrl+S and Ctrl+R write (default:\n"
     "moonvale-captures, made on first use)",
     true, "--capture-dir needs a folder", [](O& o, S& v, E&) { return text_to(o.capture_dir, v); }},
    {"--stop-after", nullptr, "SPEC", "press Escape at SPEC (the show then shuts down and exits)", false,
     "--stop-after needs a time (seconds or sceneN+S)",
     [](O& o, S& v, E& e) { return moment("--stop-after", false, v, o.show.stop_after, e); }},
    {"--screenshot", nullptr, "SPEC=FILE.png", "save the picture shown at SPEC (may be repeated)", false,
     "--screenshot needs SPEC=FILE.png",
     [](O& o, S& v, E& e) {
       // Splits at the first '=', so a file name may contain more of them: "5=a=b.png" is the
       // moment 5 and the file a=b.png. Nothing after the '=' is an error here, while an empty
       // SPEC is left for moment() to judge.
       const size_t eq = v.find('=');
       if (eq == std::string::npos || eq + 1 >= v.size()) {
         e = "--screenshot: '" + v + "' is not SPEC=FILE.png";
         return false;
       }
       std::optional<host::ShowMoment> when;
       if (!moment("--screenshot", true, v.substr(0, eq), when, e)) return false;
       std::string path;
       if (!file_of_kind("--screenshot", ".png", "PNG pictures", path, v.substr(eq + 1), e)) return false;
       // Reached only when both halves are valid, so a refused option adds no entry. Repeated
       // options pile up in the order given.
       o.show.screenshots.push_back({*when, path});
       return true;
     }},
    {"--record-audio", nullptr, "FILE.wav", "record the sound: 16-bit PCM, 48 kHz, stereo", false,
     "--record-audio needs a file name",
     [](O& o, S& v, E& e) { return file_of_kind("--record-audio", ".wav", "WAV files", o.show.record.audio_path, v, e); }},
    {"--record-video", nullptr, "FILE",
     "record every frame: FILE.y4m, FILE.mkv or FILE.mp4 (the two\n"
     "through ffmpeg), or a folder of PNG files (a name ending in /\n"
     "or without an extension)",
     false, "--record-video needs a file or folder name",
     [](O& o, S& v, E& e) {
       // An empty value skips this message and is refused by text_to below, which brings up the
       // shorter `needs` text. The parsed format serves only as a yes or no; what gets stored is
       // the path.
       if (!v.empty() && !host::parse_video_format(v)) {
         e = "--record-video: '" + v +
             "' is not a .y4m, .mkv or .mp4 file, nor a folder for PNG files (a name ending in / or without an "
             "extension)";
         return false;
       }
       return text_to(o.show.record.video_path, v);
     }},
    {"--video-quality", nullptr, "NAME",
     "an .mp4's encoding: fast (x264 veryfast, CRF 18), standard\n"
     "(medium, CRF 16; the default) or best (slow, CRF 14)",
     false, "--video-quality needs fast, standard or best",
     [](O& o, S& v, E&) {
       const std::optional<host::VideoQuality> quality = host::parse_video_quality(v);
       if (!quality) return false;
       o.show.record.quality = *quality;
       return true;
     }},
    {"--video-size", nullptr, "WxH",
     "the recording's picture size (default: 1440x1080); 'native'\n"
     "keeps each mode's own size (PNG folder only)",
     false, "--video-size needs WIDTHxHEIGHT or native",
     [](O& o, S& v, E& e) {
       // Native is stored as 0 x 0. A typed size cannot be mistaken for it, because each side must
       // be at least 16.
       if (v == "native") {
         o.show.record.video_width = 0;
         o.show.record.video_height = 0;
         return true;
       }
       const std::optional<host::PixelSize> size = host::parse_pixel_size(v);
       // `size` is tested first, as the other conditions read through it. The limits are
       // inclusive: 7680x4320 passes, 7680x4321 does not.
       if (!size || size->width < 16 || size->height < 16 || size->width > 7680 || size->height > 4320) {
         e = "--video-size: '" + v + "' is not WIDTHxHEIGHT (16x16 to 7680x4320) or native";
         return false;
       }
       o.show.record.video_width = size->width;
       o.show.record.video_height = size->height;
       return true;
     }},
    {"--video-fps", nullptr, "N", "70 (the native 70.086, default) or 60", false, "--video-fps needs 70 or 60",
     [](O& o, S& v, E&) {
       // Compared as text, so another spelling of the same number, such as "70.0", is refused.
       if (v != "70" && v != "60") return false;
       o.show.record.video_fps = v == "60" ? 60 : 70;
       return true;
     }},
    {"--video-chroma", nullptr, "N", "Y4M chroma: 444 (default) or 420", false, "--video-chroma needs 444 or 420",
     [](O& o, S& v, E&) {
       if (v != "444" && v != "420") return false;
       o.show.record.chroma420 = v == "420";
       return true;
     }},
    {"--record-opl", nullptr, "FILE.dro", "record every sound chip write (DRO 2.0)", false,
     "--record-opl needs a file name",
     [](O& o, S& v, E& e) { return file_of_kind("--record-opl", ".dro", "DRO 2.0 captures", o.show.record.opl_path, v, e); }},
    {"--seek", nullptr, "SPEC",
     "run flat out, unseen and unrecorded, up to SPEC; then play (or\n"
     "record) from there",
     false, "--seek needs a time (seconds or sceneN+S)",
     [](O& o, S& v, E& e) { return moment("--seek", false, v, o.show.seek, e); }},
    {"--trace", nullptr, "FILE", "write the machine's events as JSON lines", false, "--trace needs a file name",
     [](O& o, S& v, E&) { return text_to(o.show.trace_path, v); }},
    {"--trace-opl", nullptr, nullptr, "include every sound chip write in the trace", false, nullptr,
     [](O& o, S&, E&) { return o.show.trace_opl = true; }},
    {"--speed", nullptr, "X", "an emulated PC X times as fast as the default 486 (default: 1)", false,
     "--speed needs a number above 0 and at most 1000",
     [](O& o, S& v, E&) { return above_zero_to_1000(v, o.speed); }},
    {"--conventional-kb", nullptr, "N", "conventional memory free for the program, in KB (default: 600)", false,
     "--conventional-kb needs a whole number of KB from 0 to 640",
     [](O& o, S& v, E&) { return whole_in(v, 0, 640, o.conventional_kb); }},
    {"--no-xms", nullptr, nullptr, "no extended memory driver is installed", false, nullptr,
     [](O& o, S&, E&) {
       // The other flags return the value they have just assigned, which is true. This one stores
       // false, and returning that would count as a refusal, hence the separate return.
       o.xms = false;
       return true;
     }},
    {"--xms-kb", nullptr, "N", "extended memory the driver manages, in KB (default: 15360)", false,
     "--xms-kb needs a whole number of KB from 0 to 65535",
     [](O& o, S& v, E&) { return whole_in(v, 0, 65535, o.xms_kb); }},
    {"--clock-start", nullptr, "TIME",
     "the PC's time of day at power-on: YYYY-MM-DDTHH:MM:SS (UTC)\n"
     "or seconds since 1970 (headless default: 2000-01-01T12:00:00)",
     false, "--clock-start needs YYYY-MM-DDTHH:MM:SS or seconds since 1970",
     [](O& o, S& v, E& e) {
       const std::optional<int64_t> seconds = parse_clock_start(v);
       if (!seconds) {
         e = "--clock-start: '" + v + "' is not YYYY-MM-DDTHH:MM:SS or seconds since 1970";
         return false;
       }
       // Stays empty when the option is not given, so a chosen start can be told from the default.
       o.clock_start = seconds;
       return true;
     }},
    {"--help", "-h", nullptr, "show this help", false, nullptr, [](O& o, S&, E&) { return o.help = true; }},
    {"--version", "-V", nullptr, "show the version", false, nullptr, [](O& o, S&, E&) { return o.version = true; }},
};

// A constant rather than an #if around the code, so both branches that test it are compiled in
// either build.
constexpr bool kWindowBuilt = MOONVALE_WINDOW != 0;

// "  --name ARG" padded to the help's column, or on a line of its own when
// it reaches the column; the help's later lines are indented to it.
void append_help_row(std::string& out, const OptionRow& row) {
  constexpr size_t kColumn = 24;
  std::string label = "  ";
  if (row.short_name) label += std::string(row.short_name) + ", ";
  label += row.name;
  if (row.argument) label += std::string(" ") + row.argument;
  out += label;
  // "  --data DIR" is 12 characters and gets 12 spaces. "  --screenshot SPEC=FILE.png" is 28, so
  // its help starts on the next line. A label of exactly 24 moves down too, which keeps at least
  // one space before the help.
  if (label.size() < kColumn) {
    out.append(kColumn - label.size(), ' ');
  } else {
    out += "\n" + std::string(kColumn, ' ');
  }
  // A help text must not end in a newline: the final one is added after the loop, and an extra one
  // would leave a line of blanks.
  for (const char* c = row.help; *c; ++c) {
    out += *c;
    if (*c == '\n') out.append(kColumn, ' ');
  }
  out += '\n';
}

}  // namespace

// The text is put together on the first call and kept in a static, so the pointer stays valid and
// the caller must not free it.
const char* usage_text() {
  static const std::string text = [] {
    std::string out =
        "usage: moonvale [options]\n"
        "\n"
        "Plays the show on the virtual PC.\n"
        "\n";
    for (const OptionRow& row : kOptions) {
      if (kWindowBuilt || !row.window_only) append_help_row(out, row);
    }
    out += "\n";
    if (kWindowBuilt) {
      out +=
          "Keys in the window: Alt+Enter full screen, Ctrl+P pause/resume, Ctrl+F fast\n"
          "forward while held, Ctrl+S screenshot, Ctrl+R start/stop recording (into the\n"
          "capture folder, with the --video-size/--video-fps/--video-chroma settings).\n";
    } else {
      // This list is written by hand and has to match the rows marked window_only; adding such a
      // row means adding its name here.
      out +=
          "The window is not built into this moonvale (built with MOONVALE_WINDOW=OFF):\n"
          "run it with --headless. The window's options (--window, --fullscreen,\n"
          "--scale, --renderer, --pace, --mute, --volume, --capture-dir) are refused.\n";
    }
    out +=
        "\n"
        "SPEC is seconds of show time since the music clock started (95.5), or\n"
        "sceneN+S, S seconds after scene N was set up (scene6+10); screenshots also\n"
        "take 'prompt', the screen at the key prompt.\n"
        "\n"
        "Exit status: the demo's own result (0 after Escape, 1 without usable music,\n"
        "255 when the model cannot be read), 2 on a usage error, 3 when a recording\n"
        "or a screenshot could not be written or a screenshot's moment never came\n"
        "(see docs/RECORDING.md).\n"
        "\n"
        "Ctrl+C, SIGTERM or closing the window presses Escape, so the show shuts down\n"
        "as usual; a second one ends the program at once: 128 + the signal's number\n"
        "(130 for Ctrl+C, 143 for SIGTERM), or 1 for a second close.\n";
    return out;
  }();
  return text.c_str();
}

namespace {

// Matches the long or short name exactly, case included, so "-v" is not "-V". The result points
// into the constant table, or is nullptr for an unknown name.
const OptionRow* find_option(const std::string& arg) {
  for (const OptionRow& row : kOptions) {
    if (arg == row.name || (row.short_name && arg == row.short_name)) return &row;
  }
  return nullptr;
}

}  // namespace

// `args` must not include the program's name, since the first element is already looked up as an
// option. Parsing stops at the first error, and values stored before it remain in `options`, so a
// caller should use them only when the result is ok.
ParseResult parse_options(const std::vector<std::string>& args, Options& options) {
  auto fail = [](const std::string& message) { return ParseResult{false, message}; };
  // Needed because an explicit "standard" leaves the same value in `options` as no option at all.
  bool quality_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const OptionRow* row = find_option(args[i]);
    if (!row) return fail("unknown option '" + args[i] + "' (see --help)");
    // Refused before the value is fetched, so the user learns that the window is absent rather
    // than that an argument is missing.
    if (row->window_only && !kWindowBuilt) {
      return fail(std::string(row->name) +
                  ": the window is not built into this moonvale (built with MOONVALE_WINDOW=OFF); use --headless");
    }
    std::string value;
    if (row->argument) {
      // Whatever follows is the value, even if it starts with a dash; only the end of the line
      // counts as a missing argument.
      if (i + 1 >= args.size()) return fail(row->needs);
      // Advancing `i` here keeps the loop from reading the value as an option of its own.
      value = args[++i];
    }
    std::string error;
    if (!row->action(options, value, error)) return fail(error.empty() ? row->needs : error);
    // Uses the row's name because `i` may already have moved on to the value. The string_view
    // makes this a comparison of characters, not of pointers.
    if (std::string_view(row->name) == "--video-quality") quality_given = true;
  }
  const std::string& video = options.show.record.video_path;
  // Done after the loop because --record-video may come after --video-quality. Without any
  // recording the path is empty, and the option is refused as well.
  if (quality_given && host::lower_extension(video) != ".mp4") {
    return fail("--video-quality is for an .mp4 recording (--record-video FILE.mp4); .mkv is lossless");
  }
  // Help and version need no show, so they work in a build without the window even when --headless
  // is absent.
  if (!kWindowBuilt && !options.headless && !options.help && !options.version) {
    return fail("the window is not built in; run with --headless");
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
  // The copy above is wanted for its settings: size, rate, chroma and quality. The paths belong to
  // the recording asked for on the command line, so they are cleared after the copy; the window's
  // own captures go to capture_dir.
  window.capture.audio_path.clear();
  window.capture.video_path.clear();
  window.capture.opl_path.clear();
  return window;
}

}  // namespace app
