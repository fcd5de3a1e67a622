// opl2_synth.h - the OPL2 (YM3812) FM synthesiser: register writes in, the
// chip's digital output out, one mono sample per 72 master clocks
// (3,579,545 Hz / 72 = 49,715.9 Hz). The class knows no clock: whoever owns it
// calls write() and generate() in time order.
//
// Register map. An operator offset o is 00h-15h without 06h, 07h, 0Eh, 0Fh;
// channel c (0-8) has its modulator at o = 8 * (c / 3) + c % 3 and its
// carrier at o + 3. Writes to unused addresses are ignored.
//   01h       bit 5: waveform select enable (gates writes to E0h-F5h)
//   08h       bit 6: NTS, the fnum bit used for key scaling (0: bit 9, 1: bit 8)
//             bit 7: CSM (ignored)
//   20h+o     bit 7 AM (tremolo), bit 6 VIB (vibrato), bit 5 EGT (hold the
//             sustain), bit 4 KSR (full key scaling of rates), bits 3-0 MULT
//   40h+o     bits 7-6 KSL (0, 3, 1.5, 6 dB/octave for 0, 1, 2, 3),
//             bits 5-0 TL (0.75 dB steps)
//   60h+o     bits 7-4 AR (attack rate), bits 3-0 DR (decay rate)
//   80h+o     bits 7-4 SL (sustain level, 3 dB steps; 15 = 93 dB),
//             bits 3-0 RR (release rate)
//   A0h+c     fnum bits 7-0
//   B0h+c     bit 5 key-on, bits 4-2 block (octave), bits 1-0 fnum bits 9-8
//   BDh       bit 7 AM depth (4.8 dB / 1 dB), bit 6 VIB depth (14 / 7 cents),
//             bit 5 rhythm mode, bits 4-0 key-on of BD, SD, TT, CY, HH
//   C0h+c     bits 3-1 feedback (FB), bit 0 connection (0: FM, 1: additive)
//   E0h+o     bits 1-0 waveform (0 sine, 1 half sine, 2 rectified sine,
//             3 quarter pulses)
// Rhythm mode takes channels 6-8: channel 6 is the bass drum (both operators,
// carrier output only), channel 7's modulator the hi-hat and its carrier the
// snare, channel 8's modulator the tom-tom and its carrier the cymbal.
//
// Timing. A write lands at the start of the next sample generated; each slot
// takes each register in zero, one or two samples later, as the chip's
// pipelines do (opl2_timing.h), so that the output is the chip's sample for
// sample. Samples then come in runs that share the LFO positions.
//
// Not emulated: the status register and the two timers (and so their IRQ),
// CSM speech mode, the test register's bits other than bit 5, the chip's
// minimum time between writes (a second write within one sample finds the
// first already taken in everywhere), and the floating-point format of the
// serial output to the DAC: generate() returns the chip's linear digital
// sum, saturated to 16 bits. docs/OPL2.md describes the model, the chip
// behaviours it reproduces and the conformance streams that show them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

class Opl2Synth {
 public:
  static constexpr double kSampleRateHz = 3579545.0 / 72.0;

  Opl2Synth() { reset(); }

  // Power-on state: every register 0, every envelope at the bottom, every
  // counter at its start.
  void reset();
  void write(uint8_t reg, uint8_t value);
  // The next n samples, mono. Deterministic; allocates nothing.
  void generate(int16_t* out, size_t n);
  // Carries the chip over the next n samples without making them: the
  // state afterwards, and so every sample generated from there on, is
  // exactly what generate(n) would have left. Costs a fraction of
  // generate(): only what the chip's later samples depend on is worked out
  // (docs/OPL2.md, "Fast-forward"). Allocates nothing.
  void skip(size_t n);

  // The same state: every register on its way, envelope, phase, counter
  // and output history (so the same samples from here on).
  friend bool operator==(const Opl2Synth&, const Opl2Synth&) = default;

 private:
  enum class EnvStage : uint8_t { kAttack, kDecay, kSustain, kRelease };

  struct Operator {
    uint32_t phase = 0;      // 19-bit phase accumulator
    uint32_t step = 0;       // phase increment per sample
    uint16_t level = 0x1FF;  // envelope attenuation, 0.1875 dB units
    uint16_t base_att = 0;   // 4 * TL + KSL, same units
    uint8_t run_tremolo = 0;  // the tremolo for this run, same units
    EnvStage stage = EnvStage::kRelease;
    uint8_t sustain = 0;            // level >> 4 at which the decay stops
    std::array<uint8_t, 4> rate{};  // effective rate (0-63) for each stage
    uint8_t waveform = 0;
    uint8_t vibrato_pos = 0;    // 0-7, as this slot sees the LFO clock
    uint8_t tremolo_shift = 4;  // 2 with the depth bit
    bool am = false;            // tremolo on
    bool key = false;           // the key as the slot reads its registers
    bool eg_key = false;        // the key as the envelope last took it in
    bool phase_reset = false;   // this run's first sample is a key-on's
    friend bool operator==(const Operator&, const Operator&) = default;
  };

  struct Channel {
    int32_t mod_out1 = 0;  // the modulator's output one sample ago
    int32_t mod_out2 = 0;  // and two samples ago
    uint8_t fb_shift = 0;  // 9 - FB
    int32_t fb_mask = 0;   // all ones when FB is not 0
    int32_t fm_mask = -1;  // all ones when the carrier is modulated
    friend bool operator==(const Channel&, const Channel&) = default;
  };

  static constexpr size_t kRun = 64;  // samples per run at most
  using Attenuations = std::array<std::array<uint16_t, kRun>, 18>;

  template <bool Heard>
  static void run_envelope(Operator& op, const uint8_t* const* eg_rows, size_t run, uint16_t* att8);
  struct ChannelRun;
  ChannelRun begin_channel(size_t ch, const Attenuations& att8, bool modulator_heard) const;
  void end_channel(size_t ch, const ChannelRun& r);
  void restart_phases(size_t ch, ChannelRun& r) const;
  template <bool LateModulation>
  static int32_t channel_sample(ChannelRun& r, size_t i);
  template <bool LateModulation>
  void run_three_channels(size_t first, const Attenuations& att8, size_t run, int32_t* mix);
  void run_rhythm(const Attenuations& att8, size_t run, int32_t* mix);
  void start_run();
  size_t next_run_length(size_t n) const;
  void envelopes_over_run(size_t run, Attenuations& att8, const std::array<bool, 18>* heard = nullptr);
  void generate_runs(int16_t* out, size_t n);
  void skip_runs(size_t n);
  void run_feedback(const std::array<uint8_t, 9>& channels, size_t count, const Attenuations& att8, size_t run);

  void advance_writes();
  void complete_writes();
  void refresh_after_write(uint8_t reg);
  void refresh_operator(size_t n);

  std::array<Operator, 18> ops_{};  // channel c's modulator at 2c, carrier at 2c + 1
  std::array<Channel, 9> channels_{};
  uint64_t sample_count_ = 0;  // samples since reset; drives the envelope
                               // clock and both LFOs
  uint32_t noise_ = 1;         // 23-bit LFSR
  uint32_t noise_before_ = 1;  // and as it stood a sample before
  uint32_t hh_before_ = 0;     // the hi-hat's phase a sample before
  uint8_t rhythm_ = 0;         // register BDh as last written
  // The registers as written (0) and as they stood one and two samples
  // before (1, 2): a slot reads each register from the file of its delay.
  // pending_ counts the samples until a write has reached every file;
  // pending_list_ holds the first pending_count_ registers still on their
  // way.
  std::array<std::array<uint8_t, 256>, 3> regs_{};
  std::array<uint8_t, 256> pending_{};
  std::array<uint8_t, 256> pending_list_{};
  size_t pending_count_ = 0;
  bool wrote_this_sample_ = false;  // no sample made since the last write
};

}  // namespace pc
