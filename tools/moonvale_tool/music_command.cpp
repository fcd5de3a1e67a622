// music_command.cpp - `moonvale-tool music`: look into and listen to the
// demo's music file.
//
//   info FILE                 layout, rate, events, length, channels used
//   events FILE               every music_next_event call, as the handler
//                             would see it
//   render FILE OUT.wav       the music as the show plays it, to a WAV file
//
// The file is read by the demo's own music_open and music_next_event, run on
// a virtual PC bound to dos.h, and scheduled by the timer handler's rule:
// tick k (the k-th timer interrupt, tick_count = k after it) comes k x
// divisor PIT cycles after the timer was programmed, divisor = 1193182 /
// music_rate; at each tick with tick_count >= next_event_tick one event is
// read, a register event below 256 is written to the chip, and
// next_event_tick grows by the event's delay whatever the result. A write at
// tick k reaches the chip at sample k x divisor / 24.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "console_host.h"
#include "user_files.h"
#include "host/capture/chip_wav_writer.h"
#include "music/music.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/opl2_audio.h"

namespace tool {

namespace {

extern const Command kMusicCommand;

using Bytes = std::vector<uint8_t>;

constexpr const char* kDosName = "music.dat";
constexpr double kTailSeconds = 2.0;

int fail(const std::string& message) {
  std::fprintf(stderr, "moonvale-tool music: %s\n", message.c_str());
  return 1;
}


// A virtual PC whose drive holds one file, music.dat, with the given bytes;
// bound to dos.h while it lives.
class MusicMachine {
 public:
  explicit MusicMachine(const Bytes& bytes)
      : file_{kDosName, bytes.data(), bytes.size()}, machine_(pc::MachineConfig{}, &host_) {
    machine_.drive().set_embedded(&file_, 1);
    machine_.bind();
    _disable();  // nothing but the calls below runs on it
  }
  ~MusicMachine() {
    music_close(&music_);
    machine_.unbind();
  }
  MusicMachine(const MusicMachine&) = delete;
  MusicMachine& operator=(const MusicMachine&) = delete;

  // music_open as start-up calls it; false when it returns 0.
  bool open() { return music_open(&music_, kDosName) == 1; }
  int16_t next(MusicEvent* event) { return music_next_event(&music_, event); }
  int16_t type() const { return music_.type; }
  const std::string& console() const { return host_.console; }

 private:
  pc::EmbeddedFile file_;
  ConsoleHost host_;
  pc::Machine machine_;
  MusicFile music_{nullptr, MUSIC_IMF0};
};

bool is_imf(int16_t type) { return type == MUSIC_IMF0 || type == MUSIC_IMF1; }

// The line demo_main prints for the layout.
const char* type_line(int16_t type) {
  switch (type) {
    case MUSIC_IMF0:
      return "IMF type 0 file";
    case MUSIC_IMF1:
      return "IMF type 1 file";
    case MUSIC_DRO1:
      return "DRO 1.0 file";
    default:
      return "DRO 2.0 file";
  }
}

const char* layout_text(int16_t type) {
  switch (type) {
    case MUSIC_IMF0:
      return "IMF type 0 (4-byte records from offset 0; delays in 560 Hz ticks)";
    case MUSIC_IMF1:
      return "IMF type 1 (a 16-bit length, then 4-byte records from offset 2; delays in 560 Hz ticks)";
    case MUSIC_DRO1:
      return "DRO 1.0 (command stream; delays in milliseconds)";
    default:
      return "DRO 2.0 (register pairs through a codemap; delays in milliseconds)";
  }
}

struct ChipWrite {
  uint64_t tick;
  uint8_t reg;
  uint8_t value;
};

// The music as the timer handler plays it.
struct Schedule {
  int16_t type = MUSIC_IMF0;
  uint32_t rate_hz = 560;
  uint32_t divisor = 1193182 / 560;
  std::vector<ChipWrite> writes;
  uint64_t calls = 0;            // music_next_event calls before the end
  uint64_t register_events = 0;  // result 1
  uint64_t delay_events = 0;     // result 2
  uint64_t empty_events = 0;     // result 0
  uint64_t dropped = 0;          // register events at 256 and above
  uint64_t end_tick = 0;         // the tick at which the end (-1) was read

  uint64_t cycle_of(uint64_t tick) const { return tick * divisor; }
  double seconds_of(uint64_t tick) const {
    return static_cast<double>(cycle_of(tick)) / static_cast<double>(pc::kPitHz);
  }
};

// Opens `path` with music_open; on failure `error` holds the line for the
// user and `console` what music_open printed.
bool schedule_music(const std::string& path, Schedule* schedule, std::string* error) {
  Bytes bytes;
  if (!read_user_file(path, &bytes, error)) return false;
  MusicMachine m(bytes);
  if (!m.open()) {
    std::string said = m.console();
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    *error = path + " is not music the demo can play" + (said.empty() ? std::string() : ": " + said);
    return false;
  }
  Schedule& s = *schedule;
  s.type = m.type();
  s.rate_hz = is_imf(s.type) ? 560 : 1000;
  s.divisor = 1193182u / s.rate_hz;
  // next_event_tick starts at tick_count (0); each interrupt first counts
  // the tick, then plays one event if it is due. Between events nothing
  // happens, so the loop goes from one due tick to the next.
  uint64_t next_event_tick = 0;
  uint64_t tick = 0;
  MusicEvent event{0, 0, 0};
  for (;;) {
    tick = std::max(tick + 1, next_event_tick);
    const int16_t r = m.next(&event);
    if (r == -1) break;
    ++s.calls;
    if (r == 1) {
      ++s.register_events;
      if (event.reg < 256) {
        s.writes.push_back({tick, static_cast<uint8_t>(event.reg), event.value});
      } else {
        ++s.dropped;
      }
    } else if (r == 2) {
      ++s.delay_events;
    } else {
      ++s.empty_events;
    }
    next_event_tick += event.delay;
  }
  s.end_tick = tick;
  return true;
}

// ---- info ---------------------------------------------------------------------

int run_info(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error(kMusicCommand, "info takes one FILE");
  Schedule s;
  std::string error;
  if (!schedule_music(args[1], &s, &error)) return fail(error);

  // Channels that were keyed on, and the drums of rhythm mode.
  bool keyed[9] = {};
  uint8_t drums = 0;
  bool rhythm = false;
  for (const ChipWrite& w : s.writes) {
    if (w.reg >= 0xB0 && w.reg <= 0xB8 && (w.value & 0x20)) keyed[w.reg - 0xB0] = true;
    if (w.reg == 0xBD && (w.value & 0x20)) {
      rhythm = true;
      drums |= w.value & 0x1F;
    }
  }
  std::string channels;
  for (int c = 0; c < 9; ++c) {
    if (keyed[c]) channels += (channels.empty() ? "" : " ") + std::to_string(c);
  }
  if (channels.empty()) channels = "none";
  std::string drum_names;
  static const char* const kDrums[5] = {"hi-hat", "cymbal", "tom-tom", "snare", "bass drum"};
  for (int b = 4; b >= 0; --b) {
    if (drums & (1 << b)) drum_names += (drum_names.empty() ? "" : ", ") + std::string(kDrums[b]);
  }

  std::printf("layout:    %s\n", layout_text(s.type));
  std::printf("rate:      %u Hz (timer divisor %u, %.2f Hz)\n", s.rate_hz, s.divisor,
              static_cast<double>(pc::kPitHz) / s.divisor);
  auto count = [](uint64_t n, const char* one, const char* many) {
    return plural(static_cast<long long>(n), one, many);
  };
  std::printf("events:    %llu (%s, %s, %llu without effect)\n", static_cast<unsigned long long>(s.calls),
              count(s.register_events, "register write", "register writes").c_str(),
              count(s.delay_events, "delay", "delays").c_str(), static_cast<unsigned long long>(s.empty_events));
  if (s.dropped > 0) {
    std::printf("dropped:   %s to the second register bank (the chip is a single OPL2)\n",
                count(s.dropped, "write", "writes").c_str());
  }
  std::printf("length:    %s, %.3f s\n", count(s.end_tick, "tick", "ticks").c_str(), s.seconds_of(s.end_tick));
  std::printf("channels:  %s\n", channels.c_str());
  std::printf("rhythm:    %s\n", rhythm ? (drum_names.empty() ? "on, no drum struck" : drum_names.c_str()) : "off");
  return 0;
}

// ---- events -------------------------------------------------------------------

int run_events(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error(kMusicCommand, "events takes one FILE");
  Bytes bytes;
  std::string error;
  if (!read_user_file(args[1], &bytes, &error)) return fail(error);
  MusicMachine m(bytes);
  const bool opened = m.open();
  std::fputs(m.console().c_str(), stdout);
  if (!opened) {
    std::fflush(stdout);
    return fail(args[1] + " is not music the demo can play");
  }
  std::printf("%s\n", type_line(m.type()));
  MusicEvent event{0, 0, 0};
  for (;;) {
    const int16_t r = m.next(&event);
    std::printf("%d %u %u %u\n", r, event.reg, event.value, event.delay);
    if (r == -1) break;
  }
  return std::fflush(stdout) == 0 ? 0 : fail("cannot write the events");
}

// ---- render -------------------------------------------------------------------

bool parse_seconds(const std::string& text, double* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0) return false;
  *out = v;
  return true;
}

int run_render(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  bool native = false;
  double seconds = -1;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--native") {
      native = true;
    } else if (args[i] == "--seconds") {
      if (i + 1 >= args.size() || !parse_seconds(args[i + 1], &seconds)) {
        return usage_error(kMusicCommand, "--seconds needs a number of seconds, 0 or more");
      }
      ++i;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return usage_error(kMusicCommand, "unknown option '" + args[i] + "'");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return usage_error(kMusicCommand, "render takes FILE and OUT.wav");
  const std::string& path = positional[0];
  const std::string& out = positional[1];
  const host::ChipWavWriter::Form form =
      native ? host::ChipWavWriter::Form::kNative : host::ChipWavWriter::Form::kStereo48k;

  Schedule s;
  std::string error;
  if (!schedule_music(path, &s, &error)) return fail(error);

  // The length in PIT cycles from the moment the timer was programmed.
  const double length_s = seconds >= 0 ? seconds : s.seconds_of(s.end_tick) + kTailSeconds;
  if (length_s * static_cast<double>(pc::kPitHz) / pc::Opl2Audio::kCyclesPerSample >
      static_cast<double>(host::ChipWavWriter::max_chip_samples(form))) {
    char seconds_text[32];
    std::snprintf(seconds_text, sizeof seconds_text, "%.0f", length_s);
    return fail(out + ": " + seconds_text + " s is more than a WAV file holds (use --seconds)");
  }
  const uint64_t total_cycles = pc::Clock::from_seconds(length_s);
  const uint64_t total_samples = pc::Opl2Audio::sample_at(total_cycles);

  host::ChipWavWriter wav;
  if (!wav.open(out, form, &error)) return fail(error);
  pc::Opl2Audio chip;
  chip.set_sink([&](const int16_t* samples, size_t n) { wav.add(samples, n); });
  chip.set_enabled(true, 0);
  const uint64_t end_cycle = total_samples * pc::Opl2Audio::kCyclesPerSample;
  for (const ChipWrite& w : s.writes) {
    const uint64_t cycle = s.cycle_of(w.tick);
    if (pc::Opl2Audio::sample_at(cycle) >= total_samples) break;
    chip.write(cycle, w.reg, w.value);
  }
  chip.render_until(end_cycle);
  if (!wav.close(&error)) return fail(error);
  return 0;
}

int run_music(const std::vector<std::string>& args) {
  return run_subcommand(kMusicCommand, args, {{"info", run_info}, {"events", run_events}, {"render", run_render}},
                        "which of info, events or render?");
}

const Command kMusicCommand = {
    "music",
    "look into and render the demo's music file (IMF, DRO)",
    "usage: moonvale-tool music info FILE\n"
    "       moonvale-tool music events FILE\n"
    "       moonvale-tool music render FILE OUT.wav [--native] [--seconds S]\n"
    "\n"
    "The file is read by the demo's own decoder and scheduled as its timer\n"
    "handler plays it: one due event per tick, 560 ticks a second for IMF,\n"
    "1000 for DRO (timer divisors 2130 and 1193).\n"
    "\n"
    "  info      the layout, rate, event counts, length and channels used\n"
    "  events    the layout line the demo prints, then one line per decoder\n"
    "            call: RESULT REG VALUE DELAY, up to and including the first -1\n"
    "  render    the music to a WAV file: 48 kHz stereo, or with --native the\n"
    "            chip's own 16-bit mono output at 49,716 Hz; --seconds S sets\n"
    "            the length (default: until the end of the music plus 2 s)\n",
    &run_music,
};

MOONVALE_TOOL_COMMAND(kMusicCommand);

}  // namespace

}  // namespace tool
