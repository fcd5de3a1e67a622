// opl2_audio.h - the OPL2's sound on the machine's clock.
//
// The chip's master clock (14.31818 MHz / 4 = 3,579,545 Hz) is three times
// the PIT's input clock (14.31818 MHz / 12), and the chip makes one sample
// every 72 master clocks, so one chip sample lasts exactly 24 PIT cycles:
// sample n covers cycles [24 n, 24 n + 24). A register write at cycle c is
// handed to the synthesiser after samples 0 .. c / 24 - 1 have been made: it
// lands in sample c / 24, and the synthesiser's own pipelines decide when
// each slot hears it (a level a sample later, docs/OPL2.md). Output
// therefore depends only on the writes and their cycles, never on when or
// in what pieces the owner asks for samples.
//
// Samples are handed to the sink in blocks of at most kBlockSamples, and
// whatever is pending when render_until() is called; the concatenation of
// the blocks is the same however they are cut.
//
// In fast-forward the samples are not made at all: the synthesiser is
// carried over them exactly (Opl2Synth::skip) and the sink gets nothing, so
// that the samples made once it ends are those of a run that made every
// one. A seek uses it for the stretch nobody hears. With
// set_fast_forward_thread(true) that work goes to a thread of its own
// (opl2_catch_up.h) while the machine runs on, and the end of the
// fast-forward waits for it.
//
// While disabled, writes still reach the synthesiser's registers but no
// sample is made (the headless show pays nothing for sound). Enabling at
// cycle c starts the output at sample c / 24 from the registers as they
// stand; the time the chip spent disabled is not made up.
//
// Not emulated: anything after the chip's digital sum (the DAC's
// floating-point format, the card's analogue filter).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "pc/clock.h"
#include "pc/opl2_catch_up.h"
#include "pc/opl2_synth.h"

namespace pc {

class Opl2Audio {
 public:
  static constexpr uint64_t kCyclesPerSample = 24;
  // The chip's rate on the machine's clock: 1,193,182 / 24 = 49,715.92 Hz
  // (the chip's own 3,579,545 / 72 = 49,715.90 Hz, with the PIT's rounding).
  static constexpr double kSampleRateHz = static_cast<double>(kPitHz) / static_cast<double>(kCyclesPerSample);
  static constexpr size_t kBlockSamples = 1024;

  using Sink = std::function<void(const int16_t* samples, size_t n)>;

  static constexpr uint64_t sample_at(uint64_t cycle) { return cycle / kCyclesPerSample; }

  void set_sink(Sink sink) { sink_ = std::move(sink); }
  // Starts or stops making samples; `now_cycles` is where a start begins.
  // Stopping hands what was made to the sink first.
  void set_enabled(bool enabled, uint64_t now_cycles);
  bool enabled() const { return enabled_; }
  // Starts or ends fast-forward (above). Starting hands what was made to
  // the sink first.
  void set_fast_forward(bool on);
  bool fast_forward() const { return fast_forward_; }
  // Whether a fast-forward started from now on works on a thread of its
  // own (where the platform has threads).
  void set_fast_forward_thread(bool on) { fast_forward_thread_ = on; }

  // A register write at `cycle` (never earlier than a previous write or
  // render_until()).
  void write(uint64_t cycle, uint8_t reg, uint8_t value);
  // Makes every sample before sample_at(cycle) and hands all of them to the
  // sink. Nothing happens while disabled.
  void render_until(uint64_t cycle);

  // Index of the next sample to be made.
  uint64_t next_sample() const { return next_sample_; }
  // The chip at power-on, output starting again at sample 0.
  void reset();

 private:
  void make_until(uint64_t sample);
  void hand_over();

  Opl2Synth synth_;
  Opl2CatchUp catch_up_;  // running: synth_ is its thread's
  std::array<int16_t, kBlockSamples> block_{};
  size_t fill_ = 0;
  uint64_t next_sample_ = 0;
  bool enabled_ = false;
  bool fast_forward_ = false;
  bool fast_forward_thread_ = false;
  Sink sink_;
};

}  // namespace pc
