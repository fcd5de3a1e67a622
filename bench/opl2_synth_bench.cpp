#include "pc/opl2_synth.h"

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using pc::Opl2Synth;

struct Write {
  uint32_t at_sample;
  uint8_t reg;
  uint8_t value;
};

constexpr uint8_t op_offset(int ch, int op) {
  return static_cast<uint8_t>(8 * (ch / 3) + ch % 3 + 3 * op);
}

// One second of a busy tune: nine FM voices with feedback, vibrato and
// tremolo, a note change on one of them every 256-448 samples (each voice
// every few thousand samples, so envelopes pass through every stage), and
// in rhythm mode a drum hit with each change.
std::vector<Write> busy_stream(bool rhythm) {
  std::vector<Write> w;
  const auto at = [&w](uint32_t t, int reg, int value) {
    w.push_back({t, static_cast<uint8_t>(reg), static_cast<uint8_t>(value)});
  };
  at(0, 0x01, 0x20);
  at(0, 0xBD, rhythm ? 0xE0 : 0xC0);
  for (int ch = 0; ch < 9; ++ch) {
    const uint8_t m = op_offset(ch, 0);
    const uint8_t c = op_offset(ch, 1);
    at(0, 0xC0 + ch, ((1 + ch % 7) << 1) | (ch == 4 ? 1 : 0));
    at(0, 0x20 + m, 0x60 | (1 + ch % 4));  // VIB, EGT, MULT
    at(0, 0x20 + c, 0xC1);                 // AM, VIB, MULT 1
    at(0, 0x40 + m, 0x40 | (0x10 + ch));
    at(0, 0x40 + c, 0x80);
    at(0, 0x60 + m, 0xF3);
    at(0, 0x60 + c, 0xC4);
    at(0, 0x80 + m, 0x24);
    at(0, 0x80 + c, 0x36);
    at(0, 0xE0 + m, ch & 3);
    at(0, 0xE0 + c, (ch >> 1) & 1);
  }
  uint32_t t = 64;
  uint32_t seed = 12345;
  for (int i = 0; t < 49716; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int ch = i % 9;
    const int fnum = 300 + static_cast<int>((seed >> 8) % 400);
    const int block = 2 + static_cast<int>((seed >> 20) % 4);
    at(t, 0xB0 + ch, (block << 2) | (fnum >> 8));  // key off
    at(t, 0xA0 + ch, fnum & 0xFF);
    at(t + 1, 0xB0 + ch, 0x20 | (block << 2) | (fnum >> 8));  // key on
    if (rhythm) at(t, 0xBD, 0xE0 | (1 << (i % 5)));
    t += 256 + ((seed >> 12) % 193);
  }
  return w;
}

// Makes the stream's samples, or (`skip`) carries the synthesiser over
// them without making them, as a seek does.
void play(benchmark::State& state, bool rhythm, bool skip = false) {
  const std::vector<Write> stream = busy_stream(rhythm);
  std::vector<int16_t> out(49716);
  Opl2Synth synth;
  for (auto _ : state) {
    synth.reset();
    uint32_t done = 0;
    for (const Write& w : stream) {
      if (w.at_sample > done) {
        if (skip) {
          synth.skip(w.at_sample - done);
        } else {
          synth.generate(out.data() + done, w.at_sample - done);
        }
        done = w.at_sample;
      }
      synth.write(w.reg, w.value);
    }
    if (skip) {
      synth.skip(out.size() - done);
    } else {
      synth.generate(out.data() + done, out.size() - done);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}

// Samples per second on one core: items_per_second.
void BM_Opl2SynthBusyStream(benchmark::State& state) {
  play(state, false);
}
void BM_Opl2SynthBusyStreamRhythm(benchmark::State& state) {
  play(state, true);
}

// The fast-forward over the same streams: samples skipped a second.
void BM_Opl2SynthSkipBusyStream(benchmark::State& state) {
  play(state, false, true);
}
void BM_Opl2SynthSkipBusyStreamRhythm(benchmark::State& state) {
  play(state, true, true);
}

BENCHMARK(BM_Opl2SynthBusyStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Opl2SynthBusyStreamRhythm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Opl2SynthSkipBusyStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Opl2SynthSkipBusyStreamRhythm)->Unit(benchmark::kMillisecond);

}  // namespace
