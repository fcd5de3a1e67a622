// Opl2Synth::skip() against making every sample: on every register stream
// of the conformance set and on random streams that touch every register
// (feedback and rhythm mode switched on and off mid-note, waveforms,
// vibrato and tremolo), skipping over stretches leaves the synthesiser in
// exactly the state making them does. The show's own song has the same
// check in tests/assets/music_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pc/opl2_conformance_files.h"
#include "pc/opl2_fast_forward_check.h"

namespace {

namespace fs = std::filesystem;
using opl2_fast_forward::Write;

std::vector<Write> stream_writes(const opl2_conformance::Stream& stream) {
  std::vector<Write> writes;
  for (const auto& w : stream.writes) writes.push_back({w.tick, w.reg, w.value});
  std::stable_sort(writes.begin(), writes.end(), [](const Write& a, const Write& b) { return a.sample < b.sample; });
  return writes;
}

class Opl2FastForward : public testing::TestWithParam<const char*> {};

TEST_P(Opl2FastForward, SkippingEqualsMakingOnTheConformanceStream) {
  const fs::path base = fs::path(__FILE__).parent_path().parent_path() / "data" / "opl2-conformance" / GetParam();
  std::string error;
  const auto text = opl2_conformance::read_file(base.string() + ".txt", &error);
  const auto stream = text ? opl2_conformance::parse_stream(*text, &error) : std::nullopt;
  ASSERT_TRUE(stream) << error;
  uint64_t skipped = 0;
  for (uint32_t seed : {1u, 2u, 3u}) {
    const opl2_fast_forward::Result r = opl2_fast_forward::check(stream_writes(*stream), stream->samples, seed);
    EXPECT_EQ(r.mismatch, "") << "seed " << seed;
    skipped += r.skipped;
  }
  EXPECT_GT(skipped, stream->samples);  // a third of the stream in each run, about
}

INSTANTIATE_TEST_SUITE_P(Streams, Opl2FastForward,
                         testing::Values("busy", "eg_rates", "feedback", "fm", "lfo_deep", "lfo_shallow", "rhythm",
                                         "wse_gate", "micro_attack_rates", "micro_decay_sustain", "micro_feedback",
                                         "micro_fm", "micro_keyon_release", "micro_levels", "micro_percussive",
                                         "micro_rhythm_each", "micro_tremolo", "micro_vibrato", "micro_waveforms"));

// Writes of any value to every register the chip has, a few at a time with
// gaps from one sample to a few thousand: key-ons and -offs at every stage
// of an envelope, feedback and connection changed while a note sounds,
// rhythm mode on and off, NTS, the depth bits and the waveform enable.
std::vector<Write> random_stream(uint32_t seed, uint64_t samples) {
  std::mt19937 random(seed);
  const auto below = [&random](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); };
  std::vector<Write> writes;
  const uint8_t channel_groups[] = {0xA0, 0xB0, 0xC0};
  const uint8_t operator_groups[] = {0x20, 0x40, 0x60, 0x80, 0xE0};
  for (uint64_t at = 0; at < samples; at += below(4) == 0 ? below(3000) : below(3)) {
    uint8_t reg = 0;
    switch (below(8)) {
      case 0:
        reg = below(4) == 0 ? 0x01 : below(2) == 0 ? 0x08 : 0xBD;
        break;
      case 1:
      case 2:
      case 3:
        reg = static_cast<uint8_t>(channel_groups[below(3)] + below(9));
        break;
      default:
        reg = static_cast<uint8_t>(operator_groups[below(5)] + below(0x16));
        break;
    }
    writes.push_back({at, reg, static_cast<uint8_t>(below(256))});
  }
  return writes;
}

TEST(Opl2FastForward, SkippingEqualsMakingOnRandomStreams) {
  constexpr uint64_t kSamples = 200000;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    const opl2_fast_forward::Result r = opl2_fast_forward::check(random_stream(seed, kSamples), kSamples, seed);
    EXPECT_EQ(r.mismatch, "") << "seed " << seed;
  }
}

TEST(Opl2FastForward, SkippingNothingOrAFewSamplesAfterAWrite) {
  // Key-on with feedback, then skips of 0-4 samples while the write is on
  // its way to the slots, each against the same count made.
  for (size_t n = 0; n <= 4; ++n) {
    pc::Opl2Synth played;
    pc::Opl2Synth skipping;
    for (pc::Opl2Synth* s : {&played, &skipping}) {
      s->write(0xC0, 0x0E);
      s->write(0x60, 0xF0);
      s->write(0x63, 0xF0);
      s->write(0xA0, 0x80);
      s->write(0xB0, 0x31);
    }
    std::vector<int16_t> out(n + 1);
    played.generate(out.data(), n);
    skipping.skip(n);
    EXPECT_TRUE(played == skipping) << n;
  }
}

}  // namespace
