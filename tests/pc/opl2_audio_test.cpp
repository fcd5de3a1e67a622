// The chip's sound on the machine's clock: where a write lands among the
// samples, output that does not depend on how it is asked for, and the
// machine's part (off until a host asks, everything up to a refresh handed
// over before it).
#include "pc/opl2_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/opl2_synth.h"
#include "pc/vga.h"

namespace {

using pc::Opl2Audio;

struct Write {
  uint64_t cycle;
  uint8_t reg;
  uint8_t value;
};

// Channel 0 sounding a held sine from cycle `at` on: the modulator silent,
// the carrier at full level at once.
std::vector<Write> tone(uint64_t at, uint8_t fnum_low = 0x41, uint8_t block_and_key = 0x32) {
  return {{at, 0x20, 0x21}, {at, 0x23, 0x21}, {at, 0x40, 0x3F}, {at, 0x43, 0x00}, {at, 0x60, 0xF0},
          {at, 0x63, 0xF0}, {at, 0x80, 0x00}, {at, 0x83, 0x00}, {at, 0xA0, fnum_low}, {at, 0xB0, block_and_key}};
}

// A little tune's worth of writes at uneven cycles: notes on three channels
// with their level and pitch changing.
std::vector<Write> tune() {
  std::vector<Write> w;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  uint64_t cycle = 0;
  for (int ch = 0; ch < 3; ++ch) {
    const uint8_t o = static_cast<uint8_t>(ch);
    for (const Write& t : {Write{0, 0x20, 0x21}, Write{0, 0x23, 0x01}, Write{0, 0x40, 0x18}, Write{0, 0x43, 0x00},
                           Write{0, 0x60, 0xF4}, Write{0, 0x63, 0xF2}, Write{0, 0x80, 0x24}, Write{0, 0x83, 0x45}}) {
      w.push_back({cycle, static_cast<uint8_t>(t.reg + o), t.value});
    }
  }
  for (int i = 0; i < 300; ++i) {
    cycle += 37 + next() % 5000;
    const uint8_t ch = static_cast<uint8_t>(next() % 3);
    switch (next() % 3) {
      case 0:
        w.push_back({cycle, static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(next())});
        w.push_back({cycle, static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x20 | (next() % 32))});
        break;
      case 1:
        w.push_back({cycle, static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(next() % 32)});
        break;
      default:
        w.push_back({cycle, static_cast<uint8_t>(0x40 + ch), static_cast<uint8_t>(next() % 64)});
        break;
    }
  }
  return w;
}

// Renders `writes` up to `end_cycle`, calling render_until() at each of
// `flushes` too; returns every sample the sink got, in order.
std::vector<int16_t> render(const std::vector<Write>& writes, uint64_t end_cycle,
                            const std::vector<uint64_t>& flushes = {}) {
  std::vector<int16_t> out;
  Opl2Audio audio;
  audio.set_sink([&](const int16_t* s, size_t n) { out.insert(out.end(), s, s + n); });
  audio.set_enabled(true, 0);
  size_t f = 0;
  for (const Write& w : writes) {
    while (f < flushes.size() && flushes[f] <= w.cycle) audio.render_until(flushes[f++]);
    audio.write(w.cycle, w.reg, w.value);
  }
  while (f < flushes.size() && flushes[f] <= end_cycle) audio.render_until(flushes[f++]);
  audio.render_until(end_cycle);
  return out;
}

TEST(AudioOpl2, SamplesAreTheSameHoweverTheyAreAskedFor) {
  const std::vector<Write> writes = tune();
  const uint64_t end = writes.back().cycle + 50'000;
  const std::vector<int16_t> reference = render(writes, end);
  ASSERT_EQ(reference.size(), end / 24);

  struct Pattern {
    const char* what;
    std::vector<uint64_t> flushes;
  };
  std::vector<Pattern> patterns = {{"every cycle of a write", {}}, {"every 1000 cycles", {}},
                                   {"every 24 cycles, then a long gap", {}}, {"a frame's worth each", {}}};
  for (const Write& w : writes) patterns[0].flushes.push_back(w.cycle);
  for (uint64_t c = 0; c < end; c += 1000) patterns[1].flushes.push_back(c);
  for (uint64_t c = 0; c < 24 * 200; c += 24) patterns[2].flushes.push_back(c);
  for (uint64_t c = 0; c < end; c += 17'045) patterns[3].flushes.push_back(c);
  for (const Pattern& p : patterns) {
    const std::vector<int16_t> samples = render(writes, end, p.flushes);
    EXPECT_TRUE(samples == reference) << p.what;
  }
}

TEST(AudioOpl2, AWriteLandsInTheSampleOfItsCycleOver24) {
  // The tone sounds from cycle 0; a write at cycle c turns the carrier
  // down. It lands in sample c / 24, and the chip hears a total level from
  // the sample after the one it lands in: up to sample c / 24 nothing may
  // differ; sample c / 24 + 1 must.
  const uint64_t cycles[] = {24 * 1000, 24 * 1000 + 1, 24 * 1000 + 23, 24 * 1001, 24 * 2047 + 12, 24 * 4096 + 23};
  for (uint64_t c : cycles) {
    std::vector<Write> without = tone(0);
    std::vector<Write> with = without;
    with.push_back({c, 0x43, 0x3F});
    const uint64_t end = c + 24 * 500;
    const std::vector<int16_t> a = render(without, end);
    const std::vector<int16_t> b = render(with, end);
    ASSERT_EQ(a.size(), b.size());
    size_t first = 0;
    while (first < a.size() && a[first] == b[first]) ++first;
    EXPECT_EQ(first, c / 24 + 1) << "write at cycle " << c;
  }
}

TEST(AudioOpl2, OutputIsTheSynthesiserFedAtSampleBoundaries) {
  // What the unit makes is the synthesiser with each write applied after
  // cycle / 24 samples: nothing is added, dropped or smoothed.
  const std::vector<Write> writes = tune();
  const uint64_t end = writes.back().cycle + 10'000;
  pc::Opl2Synth synth;
  std::vector<int16_t> expected(end / 24);
  size_t made = 0;
  for (const Write& w : writes) {
    const size_t upto = w.cycle / 24;
    synth.generate(expected.data() + made, upto - made);
    made = upto;
    synth.write(w.reg, w.value);
  }
  synth.generate(expected.data() + made, expected.size() - made);
  EXPECT_TRUE(render(writes, end) == expected);
}

TEST(AudioOpl2, FastForwardHandsNothingOverAndLeavesTheSoundThatFollowsAsItWas) {
  // Fast-forward from a cycle inside the tune (a block part full) to one
  // past many writes and flushes: nothing reaches the sink meanwhile, and
  // from there on it gets exactly what a run that made every sample got;
  // the same with the work on a thread of its own.
  const std::vector<Write> writes = tune();
  const uint64_t end = writes.back().cycle + 50'000;
  const std::vector<int16_t> reference = render(writes, end);
  constexpr uint64_t kFlush = 17'045;
  for (const bool thread : {false, true})
  for (const auto& [from, to] : {std::pair<uint64_t, uint64_t>{0, 24 * 9000 + 5}, {24 * 1500 + 7, end / 2},
                                 {end / 3, end / 3 + 24}, {end / 2, end}}) {
    SCOPED_TRACE(thread ? "on a thread" : "on the caller's thread");
    std::vector<int16_t> out;
    Opl2Audio chip;
    chip.set_fast_forward_thread(thread);
    chip.set_sink([&](const int16_t* s, size_t n) { out.insert(out.end(), s, s + n); });
    chip.set_enabled(true, 0);
    size_t handed_before = 0;
    bool started = false;
    const auto switch_at = [&](uint64_t cycle) {
      if (!started && cycle >= from) {
        chip.render_until(from);
        chip.set_fast_forward(true);
        handed_before = out.size();
        started = true;
      }
      if (chip.fast_forward() && cycle >= to) {
        chip.render_until(to);
        EXPECT_EQ(out.size(), handed_before) << "nothing is handed over in fast-forward";
        chip.set_fast_forward(false);
      }
    };
    uint64_t flush = 0;
    for (const Write& w : writes) {
      for (; flush <= w.cycle; flush += kFlush) {
        switch_at(flush);
        chip.render_until(flush);
      }
      switch_at(w.cycle);
      chip.write(w.cycle, w.reg, w.value);
    }
    switch_at(end);
    chip.render_until(end);
    EXPECT_EQ(chip.next_sample(), end / 24);
    const auto first_skipped = static_cast<ptrdiff_t>(from / 24);
    const auto first_after = static_cast<ptrdiff_t>(to / 24);
    ASSERT_EQ(out.size(), reference.size() - static_cast<size_t>(first_after - first_skipped)) << from << "-" << to;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + first_skipped, reference.begin()));
    EXPECT_TRUE(std::equal(out.begin() + first_skipped, out.end(), reference.begin() + first_after))
        << from << "-" << to;
  }
}

TEST(AudioOpl2, AFastForwardOnAThreadMayBeLeftAnywhere) {
  // Reset, disabled or destroyed in the middle of a fast-forward on a
  // thread: nothing hangs, and what follows is what the chip would give
  // without the thread.
  const std::vector<Write> writes = tune();
  const uint64_t end = writes.back().cycle + 24 * 100;
  const auto play_half = [&](Opl2Audio& chip) {
    chip.set_enabled(true, 0);
    chip.set_fast_forward_thread(true);
    chip.set_fast_forward(true);
    for (size_t i = 0; i < writes.size() / 2; ++i) chip.write(writes[i].cycle, writes[i].reg, writes[i].value);
  };
  {
    Opl2Audio chip;
    play_half(chip);
  }
  std::vector<int16_t> out;
  Opl2Audio chip;
  chip.set_sink([&](const int16_t* s, size_t n) { out.insert(out.end(), s, s + n); });
  play_half(chip);
  chip.reset();
  chip.set_fast_forward(false);
  for (const Write& w : writes) chip.write(w.cycle, w.reg, w.value);
  chip.render_until(end);
  EXPECT_TRUE(out == render(writes, end));

  // Disabled on the way: the time disabled is not made up, as without the
  // thread.
  std::vector<std::vector<int16_t>> heard;
  for (const bool thread : {false, true}) {
    std::vector<int16_t> got;
    Opl2Audio c;
    c.set_sink([&](const int16_t* s, size_t n) { got.insert(got.end(), s, s + n); });
    c.set_enabled(true, 0);
    c.set_fast_forward_thread(thread);
    c.set_fast_forward(true);
    for (size_t i = 0; i < writes.size(); ++i) {
      if (i == writes.size() / 3) c.set_enabled(false, writes[i].cycle);
      if (i == writes.size() / 2) c.set_enabled(true, writes[i].cycle);
      c.write(writes[i].cycle, writes[i].reg, writes[i].value);
    }
    c.set_fast_forward(false);
    c.render_until(end);
    heard.push_back(got);
  }
  EXPECT_FALSE(heard[0].empty());
  EXPECT_TRUE(heard[0] == heard[1]);
}

// ---- on the machine -------------------------------------------------------------

// Records the sound, and how much of it had arrived at each refresh.
class SoundHost : public pc::MachineHost {
 public:
  void console_output(std::string_view) override {}
  void refresh(pc::Machine&, uint64_t frame) override { at_refresh.push_back({frame, samples.size()}); }
  void waiting_for_key(pc::Machine& machine) override { machine.keyboard().push(13); }
  void audio(const int16_t* s, size_t n) override {
    samples.insert(samples.end(), s, s + n);
    ++blocks;
  }
  struct Mark {
    uint64_t frame;
    size_t samples;
  };
  std::vector<int16_t> samples;
  std::vector<Mark> at_refresh;
  size_t blocks = 0;
};

// The tune through the chip's ports, time passing between writes as the
// list says; `flush_often` makes the program hand the sound over after
// every write, as a host with tiny buffers might.
void play_on(pc::Machine& machine, const std::vector<Write>& writes, bool flush_often) {
  machine.bind();
  _disable();
  for (const Write& w : writes) {
    const uint64_t now = machine.clock().cycles();
    if (w.cycle > now) machine.spend((w.cycle - now) * pc::kCostOne);
    outp(0x388, w.reg);
    outp(0x389, w.value);
    if (flush_often) machine.flush_audio();
  }
  machine.spend(100'000 * pc::kCostOne);
  machine.flush_audio();
  machine.unbind();
}

TEST(AudioMachine, MakesNoSoundUntilAHostAsks) {
  SoundHost host;
  pc::Machine machine(pc::MachineConfig{}, &host);
  EXPECT_FALSE(machine.audio_enabled());
  play_on(machine, tune(), false);
  EXPECT_TRUE(host.samples.empty());
  EXPECT_EQ(machine.opl_audio().next_sample(), 0u);
  EXPECT_FALSE(host.at_refresh.empty());

  // Enabled later, the sound starts at the present.
  const uint64_t now = machine.clock().cycles();
  machine.enable_audio(true);
  machine.spend(50'000 * pc::kCostOne);
  machine.flush_audio();
  EXPECT_EQ(host.samples.size(), machine.clock().cycles() / 24 - now / 24);
}

TEST(AudioMachine, TheSameSoundWhateverTheHostsBlocksAndTheWritesAtTheirCycles) {
  struct Seen {
    uint64_t cycle;
    uint8_t reg;
    uint8_t value;
  };
  std::vector<std::vector<int16_t>> runs;
  std::vector<size_t> blocks;
  std::vector<Write> seen;
  for (bool flush_often : {false, true}) {
    SoundHost host;
    pc::Machine machine(pc::MachineConfig{}, &host);
    machine.enable_audio(true);
    std::vector<Write> writes;
    machine.opl().set_listener([&](uint64_t cycle, uint8_t reg, uint8_t value) { writes.push_back({cycle, reg, value}); });
    play_on(machine, tune(), flush_often);
    runs.push_back(host.samples);
    blocks.push_back(host.blocks);
    EXPECT_EQ(host.samples.size(), machine.clock().cycles() / 24);
    seen = writes;
  }
  EXPECT_NE(blocks[0], blocks[1]);
  EXPECT_TRUE(runs[0] == runs[1]);
  // And it is the chip's output for the writes at the cycles they were made.
  EXPECT_TRUE(runs[0] == render(seen, runs[0].size() * 24));
}

TEST(AudioMachine, TheSoundUpToARefreshArrivesBeforeIt) {
  SoundHost host;
  pc::Machine machine(pc::MachineConfig{}, &host);
  machine.enable_audio(true);
  play_on(machine, tune(), false);
  ASSERT_GT(host.at_refresh.size(), 10u);
  for (const SoundHost::Mark& m : host.at_refresh) {
    EXPECT_EQ(m.samples, pc::VgaTiming::frame_start(m.frame) / 24) << "frame " << m.frame;
  }
}

}  // namespace
