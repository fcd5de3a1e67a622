// opl_command.cpp - `moonvale-tool opl render`: register writes at chip
// samples, straight into the synthesiser.
//
// WRITES.txt has one write a line, `SAMPLE REG VAL` (decimal or 0x hex),
// `#` starting a comment, and optionally a last line `end SAMPLE` giving the
// length. Every write whose SAMPLE is at most n is applied, in file order,
// before output sample n is made. The output is the chip's digital sum with
// nothing after it: 16-bit mono, the header saying 49,716 Hz.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "host/capture/chip_wav_writer.h"
#include "pc/clock.h"
#include "pc/opl2_audio.h"
#include "user_files.h"

namespace tool {

namespace {

// Renders a text list of timed register writes to a WAV file through the emulated chip.
// parse_writes turns the whole file into a WriteList or stops at the first bad line, and
// run_render then settles the length, sorts the writes by time and feeds them to the chip.
// Finished samples flow from the chip through its sink into the WAV writer. The output is opened
// only after the input and length have been accepted, so a bad list leaves an existing file
// untouched.
extern const Command kOplCommand;

int fail(const std::string& message) {
  std::fprintf(stderr, "moonvale-tool opl: %s\n", message.c_str());
  return 1;
}

// The narrow register and value fields rely on parse_writes having limited both numbers to 255.
struct Write {
  uint64_t sample;
  uint8_t reg;
  uint8_t value;
};

struct WriteList {
  std::vector<Write> writes;  // in file order
  // Unset when the file has no end line; this differs from "end 0", which asks for no samples.
  std::optional<uint64_t> end;
};

// A decimal or 0x-hex number no larger than `max`.
bool parse_number(const std::string& text, uint64_t max, uint64_t* out) {
  // A lone "0x" is too short to count as hex and fails on its x, and a leading zero does not mean
  // octal: "010" is ten. *out is written only on success.
  size_t i = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d = -1;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    }
    if (d < 0) return false;
    // Tests before multiplying, so v can neither pass max nor overflow. With max 255, "256"
    // reaches v 25 and digit 6: (255 - 6) / 10 is 24, so it is refused, while "255" gives 25 and
    // passes. max must be at least 15, the largest digit, because the subtraction is unsigned.
    if (v > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

// Splits on spaces, tabs and carriage returns, so files with CR LF line ends parse the same as
// those with plain line feeds.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    // Trailing blanks leave j equal to i, and no empty field is added for them.
    if (j > i) fields.push_back(line.substr(i, j - i));
    i = j;
  }
  return fields;
}

bool parse_writes(const std::string& path, uint64_t max_sample, WriteList* list, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!read_user_file(path, &bytes, error)) return false;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  const std::string max_text = std::to_string(max_sample);
  std::string line;
  size_t number = 0;
  // Zero means no end line has been seen, which works because line numbers start at 1.
  size_t end_line = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    const std::vector<std::string> f = fields_of(line);
    // Comes before the check for text after end, so blank and comment lines may still follow it.
    if (f.empty()) continue;
    if (end_line != 0) {
      *error = where + "nothing may follow 'end' (line " + std::to_string(end_line) + ")";
      return false;
    }
    uint64_t sample = 0, reg = 0, value = 0;
    if (f[0] == "end") {
      if (f.size() != 2 || !parse_number(f[1], max_sample, &sample)) {
        *error = where + "expected 'end SAMPLE' with SAMPLE from 0 to " + max_text;
        return false;
      }
      list->end = sample;
      end_line = number;
      continue;
    }
    if (f.size() != 3) {
      *error = where + "expected 'SAMPLE REG VAL' or 'end SAMPLE', found " + std::to_string(f.size()) + " fields";
      return false;
    }
    if (!parse_number(f[0], max_sample, &sample)) {
      *error = where + "SAMPLE '" + f[0] + "' is not a number from 0 to " + max_text;
      return false;
    }
    if (!parse_number(f[1], 255, &reg)) {
      *error = where + "REG '" + f[1] + "' is not a number from 0 to 255 (0xFF)";
      return false;
    }
    if (!parse_number(f[2], 255, &value)) {
      *error = where + "VAL '" + f[2] + "' is not a number from 0 to 255 (0xFF)";
      return false;
    }
    list->writes.push_back({sample, static_cast<uint8_t>(reg), static_cast<uint8_t>(value)});
  }
  return true;
}

int run_render(const std::vector<std::string>& args) {
  // The file names are at positions 1 and 2; position 0 is not read here.
  if (args.size() != 3) return usage_error(kOplCommand, "render takes WRITES.txt and OUT.wav");
  const std::string& path = args[1];
  const std::string& out = args[2];
  const uint64_t max_samples = host::ChipWavWriter::max_chip_samples(host::ChipWavWriter::Form::kNative);
  WriteList list;
  std::string error;
  if (!parse_writes(path, max_samples, &list, &error)) return fail(error);

  // Without `end`: the last write's sample plus 2 s.
  uint64_t total = 0;
  if (list.end) {
    total = *list.end;
  } else {
    uint64_t last = 0;
    for (const Write& w : list.writes) last = std::max(last, w.sample);
    // An empty list leaves last at 0 and so gives 2 s of output. Only this computed length needs
    // the check below, as an explicit end was already limited while parsing.
    total = last + pc::Opl2Audio::sample_at(2 * pc::kPitHz);
    if (total > max_samples) return fail(out + ": more samples than a WAV file holds (give the length with 'end')");
  }

  // Writes at the same sample keep their file order.
  std::stable_sort(list.writes.begin(), list.writes.end(),
                   [](const Write& a, const Write& b) { return a.sample < b.sample; });

  // Declared before the chip, whose sink refers to it, so it is destroyed after the chip.
  host::ChipWavWriter wav;
  if (!wav.open(out, host::ChipWavWriter::Form::kNative, &error)) return fail(error);
  pc::Opl2Audio chip;
  chip.set_sink([&](const int16_t* samples, size_t n) { wav.add(samples, n); });
  chip.set_enabled(true, 0);
  for (const Write& w : list.writes) {
    // Leaving the loop at the first late write relies on the sort. With a total of 100 the samples
    // are 0 to 99, so a write at 100 is already too late.
    if (w.sample >= total) break;  // past the end: never heard
    // The chip's clock counts cycles, so sample numbers are scaled here and in render_until alike.
    chip.write(w.sample * pc::Opl2Audio::kCyclesPerSample, w.reg, w.value);
  }
  // Carries the sound on from the last write to the full length, and has to run before the WAV
  // file is closed.
  chip.render_until(total * pc::Opl2Audio::kCyclesPerSample);
  if (!wav.close(&error)) return fail(error);
  return 0;
}

int run_opl(const std::vector<std::string>& args) {
  return run_subcommand(kOplCommand, args, {{"render", run_render}}, "which subcommand? (render)");
}

const Command kOplCommand = {
    "opl",
    "render OPL2 register writes at given chip samples to a WAV file",
    "usage: moonvale-tool opl render WRITES.txt OUT.wav\n"
    "\n"
    "WRITES.txt: one write a line, 'SAMPLE REG VAL' (decimal or 0x hex), '#'\n"
    "starting a comment, and optionally a last line 'end SAMPLE', the number of\n"
    "samples to write (default: the last write's sample plus 2 s). Every write\n"
    "whose SAMPLE is at most n is applied, in file order, before sample n is\n"
    "made. OUT.wav is the chip's digital output, 16-bit mono at 49,716 Hz.\n",
    &run_opl,
};

MOONVALE_TOOL_COMMAND(kOplCommand);

}  // namespace

}  // namespace tool
