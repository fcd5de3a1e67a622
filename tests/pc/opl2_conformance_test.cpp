// The synthesiser against the chip itself: each register stream of the
// conformance set (tests/data/opl2-conformance, the output of a gate-level
// model of the YM3812's die) is rendered the way `moonvale-tool opl render`
// renders it, through pc::Opl2Audio, and compared sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pc/opl2_audio.h"
#include "pc/opl2_conformance_files.h"

namespace {

namespace fs = std::filesystem;
using opl2_conformance::Stream;

fs::path data_folder() { return fs::path(__FILE__).parent_path().parent_path() / "data" / "opl2-conformance"; }

// Every write whose tick is at most n lands, in file order, before sample n
// is made; writes at or past the end are never heard.
std::vector<int16_t> render(Stream stream) {
  std::stable_sort(stream.writes.begin(), stream.writes.end(),
                   [](const auto& a, const auto& b) { return a.tick < b.tick; });
  std::vector<int16_t> out;
  out.reserve(stream.samples);
  pc::Opl2Audio chip;
  chip.set_sink([&](const int16_t* samples, size_t n) { out.insert(out.end(), samples, samples + n); });
  chip.set_enabled(true, 0);
  for (const auto& w : stream.writes) {
    if (w.tick >= stream.samples) break;
    chip.write(w.tick * pc::Opl2Audio::kCyclesPerSample, w.reg, w.value);
  }
  chip.render_until(stream.samples * pc::Opl2Audio::kCyclesPerSample);
  return out;
}

std::string samples_around(const std::vector<int16_t>& x, size_t at) {
  std::ostringstream s;
  const size_t from = at < 3 ? 0 : at - 3;
  for (size_t i = from; i < std::min(x.size(), at + 4); ++i) s << (i == from ? "" : " ") << x[i];
  return s.str();
}

struct Case {
  const char* name;
  // The share of samples that must be identical. 1 for every stream but the
  // two whose drums read phases that no register write restarts (see
  // docs/OPL2.md): they hold the best share reached so far.
  double floor;
};

// Reads and renders one stream of the set, and compares it with the chip's
// output: the share of identical samples and where the first difference is.
struct Comparison {
  double share = 0;
  std::string first_difference;
};

const Case kCases[] = {
    {"busy", 1.0},
    {"eg_rates", 1.0},
    {"feedback", 1.0},
    {"fm", 1.0},
    {"lfo_deep", 1.0},
    {"lfo_shallow", 1.0},
    {"rhythm", 0.8736},
    {"wse_gate", 1.0},
    {"micro_attack_rates", 1.0},
    {"micro_decay_sustain", 1.0},
    {"micro_feedback", 1.0},
    {"micro_fm", 1.0},
    {"micro_keyon_release", 1.0},
    {"micro_levels", 1.0},
    {"micro_percussive", 1.0},
    {"micro_rhythm_each", 0.9997},
    {"micro_tremolo", 1.0},
    {"micro_vibrato", 1.0},
    {"micro_waveforms", 1.0},
};

// `moved` gives some set-up writes (tick 0) the tick they land at instead.
Comparison compare(const std::string& name, const std::vector<std::pair<uint8_t, uint64_t>>& moved = {}) {
  const fs::path base = data_folder() / name;
  std::string error;
  Comparison c;
  const auto text = opl2_conformance::read_file(base.string() + ".txt", &error);
  auto stream = text ? opl2_conformance::parse_stream(*text, &error) : std::nullopt;
  const auto wav = stream ? opl2_conformance::read_file(base.string() + ".die.wav", &error) : std::nullopt;
  const auto want = wav ? opl2_conformance::parse_wav(*wav, &error) : std::nullopt;
  if (!want) {
    c.first_difference = name + ": " + error;
    return c;
  }
  for (auto& w : stream->writes) {
    for (const auto& [reg, tick] : moved) {
      if (w.tick == 0 && w.reg == reg) w.tick = tick;
    }
  }
  const std::vector<int16_t> got = render(*stream);
  if (got.size() != want->size()) {
    c.first_difference = name + ": " + std::to_string(got.size()) + " samples, the chip " + std::to_string(want->size());
    return c;
  }
  size_t same = 0;
  size_t first = got.size();
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == (*want)[i]) {
      ++same;
    } else if (first == got.size()) {
      first = i;
    }
  }
  c.share = got.empty() ? 1.0 : static_cast<double>(same) / static_cast<double>(got.size());
  if (first < got.size()) {
    c.first_difference = name + ": " + std::to_string(c.share) + " identical; first difference at sample " +
                         std::to_string(first) + ": got " + samples_around(got, first) + ", the chip " +
                         samples_around(*want, first) + " (from sample " + std::to_string(first < 3 ? 0 : first - 3) +
                         ")";
  }
  return c;
}

class Opl2Conformance : public testing::TestWithParam<Case> {};

TEST_P(Opl2Conformance, RendersAsTheChipDoes) {
  const Case& c = GetParam();
  const Comparison r = compare(c.name);
  if (c.floor >= 1.0) {
    EXPECT_TRUE(r.first_difference.empty()) << r.first_difference;
  } else {
    EXPECT_GE(r.share, c.floor) << r.first_difference;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Opl2Conformance, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// What keeps the two drum streams from being identical: the hi-hat, snare
// and cymbal read the phases of channels 7 and 8, which run freely from the
// set-up writes on and are never restarted before those drums sound. The
// chip took in the set-up writes one after another over the first samples;
// with the frequency writes of channels 7 and 8 at the samples it took them
// in (found from these two streams, the same for both), every sample is the
// chip's.
TEST(Opl2Conformance, DrumStreamsAreTheChipsWithTheSetUpWritesWhereTheyLanded) {
  const std::vector<std::pair<uint8_t, uint64_t>> landed = {{0xA7, 87}, {0xB7, 89}, {0xA8, 90}, {0xB8, 92}};
  for (const char* name : {"rhythm", "micro_rhythm_each"}) {
    const Comparison r = compare(name, landed);
    EXPECT_TRUE(r.first_difference.empty()) << r.first_difference;
  }
}

TEST(Opl2ConformanceFiles, BadStreamsAndWavesAreRefusedWithTheReason) {
  std::string error;
  EXPECT_FALSE(opl2_conformance::parse_stream("0 0x20 0x01\n", &error));
  EXPECT_EQ(error, "no 'end' line");
  EXPECT_FALSE(opl2_conformance::parse_stream("0 0x120 0x01\nend 4\n", &error));
  EXPECT_EQ(error, "line 1: expected 'TICK REG VAL' (REG and VAL 0-255)");
  EXPECT_FALSE(opl2_conformance::parse_stream("end 999999999\n", &error));
  EXPECT_EQ(error, "line 1: expected 'end SAMPLES'");
  EXPECT_FALSE(opl2_conformance::parse_stream("end 4\n5 1 1\n", &error));
  EXPECT_EQ(error, "line 2: nothing may follow 'end'");
  const auto ok = opl2_conformance::parse_stream("# c\n3 0x20 1 # x\nend 0x10\n", &error);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->samples, 16u);
  ASSERT_EQ(ok->writes.size(), 1u);
  EXPECT_EQ(ok->writes[0].tick, 3u);

  std::string wav = "RIFF____WAVEfmt ";
  wav += std::string("\x10\0\0\0\1\0\1\0\0\0\0\0\0\0\0\0\2\0\x10\0", 20);
  EXPECT_FALSE(opl2_conformance::parse_wav(wav, &error));
  EXPECT_EQ(error, "no data chunk");
  EXPECT_FALSE(opl2_conformance::parse_wav(wav + std::string("data\xFF\0\0\0\1\2", 10), &error));
  EXPECT_EQ(error, "chunk 'data' runs past the end of the file");
  const auto two = opl2_conformance::parse_wav(wav + std::string("data\4\0\0\0\1\0\xFF\xFF", 12), &error);
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (std::vector<int16_t>{1, -1}));
  EXPECT_FALSE(opl2_conformance::parse_wav("RIFF", &error));
  EXPECT_EQ(error, "not a RIFF WAVE file");
}

}  // namespace
