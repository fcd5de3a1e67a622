// The OPL2's timing, one behaviour a case: how many samples after a write
// each part of the chip takes it in, slot by slot, and what the chip makes
// of the samples around a key-on, a key-off, an envelope reaching the
// bottom and the counters' first steps. docs/OPL2.md lists the behaviours
// and the conformance streams that show them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/opl2_conformance_files.h"
#include "pc/opl2_synth.h"

namespace {

using opl2_conformance::Write;
using pc::Opl2Synth;

// Writes at the start of their tick's sample, as `opl render` makes them.
std::vector<int16_t> render(const std::vector<Write>& writes, size_t n) {
  Opl2Synth s;
  std::vector<int16_t> out(n);
  size_t done = 0;
  for (const Write& w : writes) {
    if (w.tick >= n) break;
    s.generate(out.data() + done, w.tick - done);
    done = w.tick;
    s.write(w.reg, w.value);
  }
  s.generate(out.data() + done, n - done);
  return out;
}

// Register offset of channel ch's modulator (op 0) or carrier (op 1).
uint8_t op_offset(int ch, int op) { return static_cast<uint8_t>(8 * (ch / 3) + ch % 3 + 3 * op); }

// Channel ch holding a sine from a key-on at tick 10: the carrier at full
// level at once (release 15), the modulator at full level too when heard
// (additive), else silent (FM with TL 63).
std::vector<Write> held_sine(int ch, bool modulator_heard, bool rhythm = false) {
  const uint8_t m = op_offset(ch, 0);
  const uint8_t c = op_offset(ch, 1);
  std::vector<Write> w = {{0, 0x01, 0x20},
                          {0, static_cast<uint8_t>(0x20 + m), 0x21},
                          {0, static_cast<uint8_t>(0x40 + m), static_cast<uint8_t>(modulator_heard ? 0x00 : 0x3F)},
                          {0, static_cast<uint8_t>(0x60 + m), 0xF0},
                          {0, static_cast<uint8_t>(0x80 + m), 0x0F},
                          {0, static_cast<uint8_t>(0x20 + c), 0x21},
                          {0, static_cast<uint8_t>(0x60 + c), 0xF0},
                          {0, static_cast<uint8_t>(0x80 + c), 0x0F},
                          {0, static_cast<uint8_t>(0xC0 + ch), static_cast<uint8_t>(modulator_heard ? 0x01 : 0x00)},
                          {0, static_cast<uint8_t>(0xA0 + ch), 0x44}};
  if (rhythm) {
    w.push_back({0, 0xBD, 0x20});
  } else {
    w.push_back({10, static_cast<uint8_t>(0xB0 + ch), 0x32});
  }
  return w;
}

struct LatencyCase {
  const char* what;
  int ch;
  bool modulator_heard;
  bool rhythm;
  uint8_t reg;
  uint8_t value;
  size_t heard_after;  // samples from the write's sample to the first one that differs
};

// A write at tick T changes nothing before sample T + heard_after and that
// sample itself. T is picked on the sine's negative half, where every probe
// here changes the output at once when it is heard.
const LatencyCase kLatencies[] = {
    {"total level, channel 0's carrier (slot 3)", 0, false, false, 0x43, 0x10, 1},
    {"total level, channel 7's carrier (slot 16)", 7, false, false, 0x54, 0x10, 1},
    {"waveform, channel 0's carrier", 0, false, false, 0xE3, 0x01, 1},
    {"waveform, channel 7's carrier", 7, false, false, 0xF4, 0x01, 1},
    {"fnum, channel 0's carrier: the phase steps anew from the write's sample", 0, false, false, 0xA0, 0x80, 1},
    {"fnum, channel 6's carrier (slot 15, a sample late)", 6, false, false, 0xA6, 0x80, 2},
    {"MULT, channel 0's carrier: read a sample late", 0, false, false, 0x23, 0x22, 2},
    {"MULT, channel 7's carrier (slot 16)", 7, false, false, 0x34, 0x22, 2},
    {"MULT, channel 6's carrier (slot 15, two samples late)", 6, false, false, 0x33, 0x22, 3},
    {"key-off, channel 0: the release steps from the sample after", 0, false, false, 0xB0, 0x12, 2},
    {"key-off, channel 7 (slot 16, a sample late)", 7, false, false, 0xB7, 0x12, 3},
    {"feedback, channel 5's modulator heard (slot 8): read a sample late", 5, true, false, 0xC5, 0x0F, 1},
    {"feedback, channel 7's modulator heard (slot 13): read at once", 7, true, false, 0xC7, 0x0F, 0},
    {"bass drum key-on in BDh (slot 15 reads BDh at once)", 6, false, true, 0xBD, 0x30, 1},
};

TEST(Opl2Timing, AWriteIsHeardAsManySamplesLaterAsItsSlotTakesItIn) {
  for (const LatencyCase& c : kLatencies) {
    SCOPED_TRACE(c.what);
    const std::vector<Write> base = held_sine(c.ch, c.modulator_heard, c.rhythm);
    const size_t n = 4000;
    const std::vector<int16_t> without = render(base, n);
    size_t at = 3000;
    if (!c.rhythm) {
      while (at + 8 < n && !(without[at] < -500 && without[at + 3] < -500)) ++at;
      ASSERT_LT(at + 8, n);
    }
    std::vector<Write> with = base;
    with.push_back({at, c.reg, c.value});
    const std::vector<int16_t> probed = render(with, n);
    size_t first = 0;
    while (first < n && probed[first] == without[first]) ++first;
    EXPECT_EQ(first, at + c.heard_after);
  }
}

// Sample facts of the chip's own output on short streams of the
// conformance set (the values are the chip's, from the die model).
struct FactCase {
  const char* what;
  const char* stream;
  size_t from;
  std::vector<int16_t> samples;  // the chip's output from sample `from` on
};

const FactCase kFacts[] = {
    {"key-on at 410: its sample is heard at the old level, the phase restarts and the next sample reads one step",
     "micro_keyon_release", 409, {0, 0, 238, 463}},
    {"key-off at 20000: the release's first step is heard two samples on", "micro_keyon_release", 19999,
     {3066, 2912, 2752, 2370}},
    {"an envelope at the bottom adds 0 to the sum, on the negative half too", "micro_keyon_release", 20124,
     {0, 0, 0, 0, 0, 0}},
    {"an attack still at the bottom is heard: -1 on the negative half", "micro_attack_rates", 475, {-1, -1}},
    {"a key-on's own sample plays the old phase (negative) at the old level", "micro_attack_rates", 9417,
     {0, -1, 0}},
    {"the modulator of the same sample modulates channel 0's carrier", "micro_fm", 410, {0, 238, 2984, 4084}},
    {"the tremolo steps are heard from samples 30 + 64 k: here 478 (deep)", "micro_tremolo", 476,
     {-2005, -2193, -2321, -2489}},
    {"the noise: the hi-hat's first samples", "micro_rhythm_each", 400,
     {-2, -7826, -2586, -7826, -7178, -2176, -1994, -1830}},
};

TEST(Opl2Timing, ShortStreamsGiveTheChipsSamples) {
  const auto folder = std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "opl2-conformance";
  for (const FactCase& c : kFacts) {
    SCOPED_TRACE(c.what);
    std::string error;
    const auto text = opl2_conformance::read_file((folder / (std::string(c.stream) + ".txt")).string(), &error);
    ASSERT_TRUE(text) << error;
    const auto stream = opl2_conformance::parse_stream(*text, &error);
    ASSERT_TRUE(stream) << error;
    const std::vector<int16_t> x = render(stream->writes, c.from + c.samples.size());
    EXPECT_EQ(std::vector<int16_t>(x.begin() + static_cast<std::ptrdiff_t>(c.from), x.end()), c.samples);
  }
}

}  // namespace
