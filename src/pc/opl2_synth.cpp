#include "pc/opl2_synth.h"

#include <algorithm>
#include <bit>

#include "pc/opl2_tables.h"
#include "pc/opl2_timing.h"

namespace pc {

namespace {

constexpr uint32_t kPhaseMask = (1u << 19) - 1;
constexpr uint16_t kMaxAttenuation = 0x1FF;
// From here on an envelope that is not attacking counts as off: it goes to
// the bottom at its next step and the output sum leaves it out.
constexpr uint16_t kEnvelopeOff = 0x1F8;
// The attenuation entry of a sample in which the operator is left out of
// the output sum (its output still modulates and feeds back).
constexpr uint16_t kSilent = 0xFFFF;

// One waveform entry: the log-sine attenuation of the 10-bit phase in bits
// 0-14, and bit 15 set on a negative half. kSilentEntry is where the
// exponent stage reaches 0: 4084 >> 12.
constexpr uint16_t kNegative = 0x8000;
constexpr uint16_t kSilentEntry = 3072;
using WaveTable = std::array<std::array<int16_t, 1024>, 4>;

constexpr WaveTable make_wave_table() {
  WaveTable t{};
  for (uint32_t p = 0; p < 1024; ++p) {
    // The quarter-wave ROM is read forwards in the first and third quarters
    // and backwards in the second and fourth.
    const uint16_t quarter = opl2::kLogSin[(p & 0x100) ? 255 - (p & 0xFF) : (p & 0xFF)];
    const bool second_half = (p & 0x200) != 0;
    t[0][p] = static_cast<int16_t>(quarter | (second_half ? kNegative : 0));  // sine
    t[1][p] = static_cast<int16_t>(second_half ? kSilentEntry : quarter);     // half sine
    t[2][p] = static_cast<int16_t>(quarter);                                  // |sine|
    t[3][p] = static_cast<int16_t>((p & 0x100) ? kSilentEntry : quarter);     // quarter pulses
  }
  return t;
}

// The exponent stage. With A = 256 k + f (f the low 8 bits) the magnitude is
// 4096 * 2^(-A / 256) = 2^(12 - k) * 2^(-f / 256). The ROM holds
// 1024 * (2^(i / 256) - 1) with the 1024 implied, so 1024 + ROM[i] =
// 1024 * 2^(i / 256); reading it at i = 255 - f = ~f & 255 gives
// 1024 * 2^((255 - f) / 256), which falls as f rises and is largest for
// f = 0. Doubling it and shifting right by k gives the 13-bit magnitude:
// (1024 + 1018) * 2 = 4084 at A = 0, down to 0 from A = 3072.
// kExpOut folds the complement, the implied bit and the doubling together.
using ExpTable = std::array<int32_t, 256>;

constexpr ExpTable make_exp_table() {
  ExpTable t{};
  for (uint32_t f = 0; f < 256; ++f) t[f] = (opl2::kExp[~f & 0xFF] + 1024) * 2;
  return t;
}

// The envelope's step for each moment of the envelope clock and each
// effective rate (0-63). The rule gives a shift s: 0 for no step, else a
// step of 2^(s - 1) when decaying or of ~level >> (4 - s) when attacking.
// The table holds 2^(s - 1) (0, 1, 2 or 4) and kAttackShift maps it back
// to 4 - s.
//
// The global counter T advances every second sample (on "tick" samples).
// Rate r has the parts hi = r >> 2 (capped at 15 by the caller) and
// lo = r & 3.
//  - hi 1-11 step only on ticks, chosen by a = 1 + the index of T's lowest
//    set bit (0 when T's low 13 bits are 0): a step when hi + a is 12
//    (every 2^(12 - hi) ticks), and extra steps when hi + a is 13 and lo
//    bit 1 is set, or 14 and lo bit 0 is set: 4 + lo steps every
//    2^(14 - hi) ticks.
//  - hi 12-15 may step on every sample: s = (hi - 12) + kPattern[lo][T & 3],
//    at most 3, and a step of one (s = 1) on a tick when that is 0.
// Rows 0-3: the non-tick samples, by T & 3. Rows 4 + 4 a + (T & 3): ticks.
constexpr int kEgRows = 4 + 14 * 4;
using EgStepTable = std::array<std::array<uint8_t, 64>, kEgRows>;

constexpr EgStepTable make_eg_step_table() {
  constexpr uint8_t kPattern[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
  EgStepTable t{};
  for (int row = 0; row < kEgRows; ++row) {
    const bool tick = row >= 4;
    const int a = tick ? (row - 4) / 4 : 0;
    const int t3 = row & 3;
    for (int rate = 0; rate < 64; ++rate) {
      const int hi = rate >> 2;
      const int lo = rate & 3;
      int s = 0;
      if (hi == 0) {
        s = 0;
      } else if (hi < 12) {
        if (tick && a != 0) {
          const int d = hi + a;
          s = d == 12 ? 1 : d == 13 ? (lo >> 1) & 1 : d == 14 ? lo & 1 : 0;
        }
      } else {
        s = std::min(hi - 12 + kPattern[lo][t3], 3);
        if (s == 0) s = tick ? 1 : 0;
      }
      t[static_cast<size_t>(row)][static_cast<size_t>(rate)] = static_cast<uint8_t>((1 << s) >> 1);
    }
  }
  return t;
}

// The exponent stage for every A up to kSilentEntry (all larger A give 0 as
// well), so that a sample costs one load from a table that stays in cache.
using MagnitudeTable = std::array<int16_t, kSilentEntry + 1>;

constexpr MagnitudeTable make_magnitude_table(const ExpTable& e) {
  MagnitudeTable t{};
  for (uint32_t a = 0; a < t.size(); ++a) t[a] = static_cast<int16_t>(e[a & 0xFF] >> (a >> 8));
  return t;
}

constexpr std::array<uint8_t, 5> kAttackShift = {0, 3, 2, 0, 1};

constexpr WaveTable kWave = make_wave_table();
constexpr ExpTable kExpOut = make_exp_table();
constexpr MagnitudeTable kMagnitude = make_magnitude_table(kExpOut);
constexpr EgStepTable kEgStep = make_eg_step_table();

static_assert(kExpOut[0] == 4084, "A = 0 must give the largest magnitude");
static_assert(kExpOut[255] == 2048, "the top fraction halves it, less one step");
static_assert(kMagnitude[kSilentEntry] == 0 && kMagnitude[kSilentEntry - 1] == 1);

// The row of kEgStep for sample number n since reset: ticks on odd samples,
// T = n / 2.
inline size_t eg_row(uint64_t n) {
  const uint32_t t = static_cast<uint32_t>(n >> 1);
  if ((n & 1) == 0) return t & 3;
  const uint32_t low = t & 0x1FFF;
  const uint32_t a = low == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(low)) + 1;
  return 4 + a * 4 + (t & 3);
}

// Eighteen clocks of the noise LFSR (x^23 + x^14 + 1, shifting right, the
// new bit entering at bit 22) at once. The generated sequence is
// b[n + 23] = b[n] ^ b[n + 14]; the first nine new bits need only the old
// state, the next nine also the first nine.
inline uint32_t noise_after_18(uint32_t s) {
  const uint32_t first = (s ^ (s >> 14)) & 0x1FF;      // b[23..31]
  const uint32_t second = ((s >> 9) ^ first) & 0x1FF;  // b[32..40]
  return (s >> 18) | (first << 5) | (second << 14);    // b[18..40]
}

// The noise generator at the start of sample n (n from -1): started at 1
// and clocked 18 times a sample for the samples before sample 0, and two
// clocks more.
constexpr uint32_t noise_at_start_of(int64_t n) {
  uint32_t s = 1;
  const auto clocks = static_cast<int64_t>(18 * opl2::kSamplesBeforeZero + 2) + 18 * n;
  for (int64_t k = 0; k < clocks; ++k) s = (s >> 1) | (((s ^ (s >> 14)) & 1) << 22);
  return s;
}
constexpr uint32_t kNoiseAtZero = noise_at_start_of(0);
constexpr uint32_t kNoiseBeforeZero = noise_at_start_of(-1);
static_assert(kNoiseAtZero == 0x2878D9);

// The tremolo's position heard at sample n (0-209, one step every 64
// samples, the first at sample 30) and the vibrato's position the phase
// steps with in sample n (0-7, one step every 1024 samples, the first at
// sample 925); a slot that sees the counters late, one sample behind.
inline uint32_t tremolo_position(uint64_t n, bool lag) {
  return static_cast<uint32_t>(((n + opl2::kSamplesBeforeZero - 65 - (lag ? 1 : 0)) >> 6) % 210);
}
inline uint32_t vibrato_position(uint64_t n, bool lag) {
  return static_cast<uint32_t>(((n + opl2::kSamplesBeforeZero - (lag ? 1 : 0)) >> 10) & 7);
}

// The next sample after n at which a run must start so that every operator
// sees one tremolo and one vibrato position throughout it.
inline uint64_t next_lfo_boundary(uint64_t n) {
  constexpr uint64_t kTremolo = 30;  // first samples of a new tremolo step, for slots
  constexpr uint64_t kVibrato = 925; // on time and one behind; the same for the vibrato
  uint64_t best = ~0ull;
  for (uint64_t first : {kTremolo, kTremolo + 1}) {
    const uint64_t m = n + 1 + ((first + 64 - (n + 1) % 64) % 64);
    best = std::min(best, m);
  }
  for (uint64_t first : {kVibrato, kVibrato + 1}) {
    const uint64_t m = n + 1 + ((first + 1024 - (n + 1) % 1024) % 1024);
    best = std::min(best, m);
  }
  return best;
}

// An operator's output: A = logsin(phase) + 8 x attenuation (att8, already
// capped at 0x1FF and multiplied), the magnitude from the exponent stage,
// and the bitwise NOT of it on a negative half (so an operator that gives 0
// on the positive half gives -1 on the negative one).
inline int32_t operator_output(const int16_t* wave, uint32_t phase10, uint32_t att8) {
  const int32_t entry = wave[phase10 & 0x3FF];
  const int32_t magnitude =
      kMagnitude[std::min<uint32_t>(static_cast<uint32_t>(entry & 0x7FFF) + att8, kSilentEntry)];
  return magnitude ^ (entry >> 15);
}

// What the output sum takes from an operator: nothing at all while its
// envelope is off (its -1 on a negative half still modulates).
inline int32_t heard(int32_t out, uint32_t att8) {
  return att8 == kSilent ? 0 : out;
}

inline uint32_t att8_of(uint32_t level_plus_static) {
  return std::min<uint32_t>(level_plus_static, kMaxAttenuation) << 3;
}

}  // namespace

void Opl2Synth::reset() {
  ops_ = {};
  channels_ = {};
  regs_ = {};
  pending_ = {};
  pending_list_ = {};
  pending_count_ = 0;
  wrote_this_sample_ = false;
  sample_count_ = 0;
  noise_ = kNoiseAtZero;
  noise_before_ = kNoiseBeforeZero;
  hh_before_ = 0;
  rhythm_ = 0;
  for (size_t n = 0; n < ops_.size(); ++n) refresh_operator(n);
}

// Per run: each operator's tremolo (the triangle 0-105 and back, >> 2 with
// the depth bit, 4.9 dB at the deepest, else >> 4, 1.1 dB) and vibrato
// position, as its slot sees the LFO clock.
void Opl2Synth::start_run() {
  std::array<uint32_t, 2> triangle{};
  std::array<uint8_t, 2> vib{};
  for (size_t lag = 0; lag < 2; ++lag) {
    const uint32_t pos = tremolo_position(sample_count_, lag != 0);
    triangle[lag] = pos <= 105 ? pos : 210u - pos;
    vib[lag] = static_cast<uint8_t>(vibrato_position(sample_count_, lag != 0));
  }
  for (size_t n = 0; n < ops_.size(); ++n) {
    Operator& op = ops_[n];
    const size_t lag = opl2::counters_lag(opl2::slot_of(n)) ? 1 : 0;
    op.run_tremolo = static_cast<uint8_t>(op.am ? triangle[lag] >> op.tremolo_shift : 0);
    if (vib[lag] != op.vibrato_pos) {
      op.vibrato_pos = vib[lag];
      refresh_operator(n);
    }
  }
}

// The envelope of one operator over a run, as the attenuation for each
// sample ready to add to the log-sine: 8 x min(level + TL, KSL and tremolo,
// 0x1FF), or kSilent while the envelope is off.
//
// A sample is heard at the level the envelope had when it began; then the
// envelope takes that sample's step. A stage that has ended (attack at level
// 0, decay at level >> 4 = the sustain level) spends the sample changing
// stage instead of stepping. Attack adds ~level >> (4 - s), decay, sustain
// and release 2^(s - 1), s from kEgStep. From kEnvelopeOff on, an envelope
// that is not attacking goes to the bottom instead of stepping.
//
// The key is taken in at the run's first sample (every write starts a run):
// the step of that sample is the old stage's, then a rising key starts the
// attack (at rate 60 and up with the level at 0 at once) and restarts the
// phase, and a clear key starts the release.
//
// Without Heard (a run skipped over) no attenuation is written, and a decay
// or release that cannot reach the end of its stage or kEnvelopeOff within
// the run takes the run's steps as one sum: below those levels every step is
// a plain addition.
template <bool Heard>
void Opl2Synth::run_envelope(Operator& op, const uint8_t* const* eg_rows, size_t run, uint16_t* att8) {
  uint32_t level = op.level;
  EnvStage stage = op.stage;
  const uint32_t static_att = op.base_att + op.run_tremolo;
  const uint32_t sustain = op.sustain;
  const auto heard_att = [static_att](uint32_t l) { return static_cast<uint16_t>(att8_of(l + static_att)); };
  // Not attacking: left out of the sum while off.
  const auto settled_att = [&heard_att](uint32_t l) { return l >= kEnvelopeOff ? kSilent : heard_att(l); };
  const auto step_down = [](uint32_t l, uint32_t step) {
    return l >= kEnvelopeOff ? kMaxAttenuation : std::min<uint32_t>(l + step, kMaxAttenuation);
  };
  const auto put = [att8](size_t i, uint16_t a) {
    if constexpr (Heard) att8[i] = a;
  };
  const auto put_rest = [att8, run](size_t i, uint16_t a) {
    if constexpr (Heard) std::fill(att8 + i, att8 + run, a);
  };

  // The run's first sample, in which the key is taken in.
  {
    const bool reset = op.key && !op.eg_key;
    const uint8_t rate = op.rate[static_cast<size_t>(stage)];
    const uint32_t step = eg_rows[0][rate];
    const uint32_t before = level;
    switch (stage) {
      case EnvStage::kAttack:
        if (level == 0) {
          stage = EnvStage::kDecay;
        } else if (op.key && rate < 60 && step != 0) {
          level = static_cast<uint32_t>(static_cast<int32_t>(level) +
                                        (~static_cast<int32_t>(level) >> kAttackShift[step])) &
                  kMaxAttenuation;
        }
        break;
      case EnvStage::kDecay:
        if ((level >> 4) == sustain) {
          stage = EnvStage::kSustain;
        } else if (!reset) {
          level = step_down(level, step);
        }
        break;
      default:
        if (!reset) level = step_down(level, step);
        break;
    }
    if (reset) {
      stage = EnvStage::kAttack;
      if (op.rate[static_cast<size_t>(EnvStage::kAttack)] >= 60) level = 0;
    }
    if (!op.key) stage = EnvStage::kRelease;
    op.eg_key = op.key;
    op.phase_reset = reset;
    put(0, stage == EnvStage::kAttack ? heard_att(before) : settled_att(before));
  }

  size_t i = 1;
  while (i < run) {
    const uint8_t rate = op.rate[static_cast<size_t>(stage)];
    if (stage == EnvStage::kAttack) {
      if (level == 0) {
        put(i++, heard_att(0));
        stage = EnvStage::kDecay;
        continue;
      }
      if (rate == 0 || rate >= 60 || !op.key) {
        // Stuck until a write: a zero rate, or an attack rate raised to 15
        // after the key-on (only a key-on jumps to 0).
        put_rest(i, heard_att(level));
        break;
      }
      for (; i < run && level != 0; ++i) {
        put(i, heard_att(level));
        const uint32_t step = eg_rows[i][rate];
        if (step != 0) {
          level = static_cast<uint32_t>(static_cast<int32_t>(level) +
                                        (~static_cast<int32_t>(level) >> kAttackShift[step])) &
                  kMaxAttenuation;
        }
      }
      continue;
    }
    if (stage == EnvStage::kDecay && (level >> 4) == sustain) {
      put(i++, settled_att(level));
      stage = EnvStage::kSustain;
      continue;
    }
    if (rate == 0 || level == kMaxAttenuation) {
      // Nothing moves before the next write.
      put_rest(i, settled_att(level));
      break;
    }
    if constexpr (!Heard) {
      uint32_t sum = 0;
      for (size_t j = i; j < run; ++j) sum += eg_rows[j][rate];
      const uint32_t end = stage == EnvStage::kDecay && (level >> 4) < sustain
                               ? std::min<uint32_t>(sustain << 4, kEnvelopeOff)
                               : kEnvelopeOff;
      if (level + sum < end) {
        level += sum;
        break;
      }
    }
    if (stage == EnvStage::kDecay) {
      for (; i < run && (level >> 4) != sustain; ++i) {
        put(i, settled_att(level));
        level = step_down(level, eg_rows[i][rate]);
      }
    } else {
      for (; i < run && level != kMaxAttenuation; ++i) {
        put(i, settled_att(level));
        level = step_down(level, eg_rows[i][rate]);
      }
    }
  }
  op.level = static_cast<uint16_t>(level);
  op.stage = stage;
}

// One two-operator channel's state while a run is made, in locals.
struct Opl2Synth::ChannelRun {
  const int16_t* mod_wave = nullptr;
  const int16_t* car_wave = nullptr;
  const uint16_t* mod_att8 = nullptr;
  const uint16_t* car_att8 = nullptr;
  uint32_t mod_phase = 0;  // the 19-bit phases and steps << 13, so that
  uint32_t car_phase = 0;  // they wrap by themselves
  uint32_t mod_step = 0;
  uint32_t car_step = 0;
  int32_t out1 = 0;
  int32_t out2 = 0;
  uint32_t fb_shift = 0;
  int32_t fb_mask = 0;
  int32_t fm_mask = 0;
  int32_t heard_mask = 0;  // where the modulator's output is heard
};

Opl2Synth::ChannelRun Opl2Synth::begin_channel(size_t ch, const Attenuations& att8,
                                               bool modulator_heard) const {
  const Channel& channel = channels_[ch];
  const Operator& m = ops_[2 * ch];
  const Operator& c = ops_[2 * ch + 1];
  ChannelRun r;
  r.mod_wave = kWave[m.waveform].data();
  r.car_wave = kWave[c.waveform].data();
  r.mod_att8 = att8[2 * ch].data();
  r.car_att8 = att8[2 * ch + 1].data();
  r.mod_phase = m.phase << 13;
  r.car_phase = c.phase << 13;
  r.mod_step = m.step << 13;
  r.car_step = c.step << 13;
  r.out1 = channel.mod_out1;
  r.out2 = channel.mod_out2;
  r.fb_shift = channel.fb_shift;
  r.fb_mask = channel.fb_mask;
  r.fm_mask = channel.fm_mask;
  r.heard_mask = modulator_heard ? ~channel.fm_mask : 0;
  return r;
}

void Opl2Synth::end_channel(size_t ch, const ChannelRun& r) {
  ops_[2 * ch].phase = r.mod_phase >> 13;
  ops_[2 * ch + 1].phase = r.car_phase >> 13;
  channels_[ch].mod_out1 = r.out1;
  channels_[ch].mod_out2 = r.out2;
}

// A key-on's first sample still reads the old phase; the accumulator then
// starts again from 0, so the next sample reads one step.
void Opl2Synth::restart_phases(size_t ch, ChannelRun& r) const {
  if (ops_[2 * ch].phase_reset) r.mod_phase = r.mod_step;
  if (ops_[2 * ch + 1].phase_reset) r.car_phase = r.car_step;
}

// Sample i of a run of a two-operator channel. The modulator takes its own
// last two outputs as feedback. The carrier's modulation is the modulator's
// output of the same sample, or, where the carrier's slot comes first in
// the sample (LateModulation), of the sample before. In additive mode the
// modulator's output of the same sample is heard.
template <bool LateModulation>
inline int32_t Opl2Synth::channel_sample(ChannelRun& r, size_t i) {
  const int32_t feedback = ((r.out1 + r.out2) >> r.fb_shift) & r.fb_mask;
  const int32_t mod_out =
      operator_output(r.mod_wave, (r.mod_phase >> 22) + static_cast<uint32_t>(feedback), r.mod_att8[i]);
  const int32_t modulation = (LateModulation ? r.out1 : mod_out) & r.fm_mask;
  const int32_t car_out =
      operator_output(r.car_wave, (r.car_phase >> 22) + static_cast<uint32_t>(modulation), r.car_att8[i]);
  r.mod_phase += r.mod_step;
  r.car_phase += r.car_step;
  const int32_t out = heard(car_out, r.car_att8[i]) + (heard(mod_out, r.mod_att8[i]) & r.heard_mask);
  r.out2 = r.out1;
  r.out1 = mod_out;
  return out;
}

// Three channels over a run, side by side: each sample's modulator waits
// for the channel's previous one, and three independent chains keep the
// processor busy meanwhile.
template <bool LateModulation>
void Opl2Synth::run_three_channels(size_t first, const Attenuations& att8, size_t run, int32_t* mix) {
  ChannelRun a = begin_channel(first, att8, true);
  ChannelRun b = begin_channel(first + 1, att8, true);
  ChannelRun c = begin_channel(first + 2, att8, true);
  mix[0] += channel_sample<LateModulation>(a, 0) + channel_sample<LateModulation>(b, 0) +
            channel_sample<LateModulation>(c, 0);
  restart_phases(first, a);
  restart_phases(first + 1, b);
  restart_phases(first + 2, c);
  for (size_t i = 1; i < run; ++i) {
    mix[i] += channel_sample<LateModulation>(a, i) + channel_sample<LateModulation>(b, i) +
              channel_sample<LateModulation>(c, i);
  }
  end_channel(first, a);
  end_channel(first + 1, b);
  end_channel(first + 2, c);
}

// Channels 6-8 in rhythm mode, over a run. The bass drum is channel 6 as
// usual but only its carrier sounds. The hi-hat, snare and cymbal read
// phases made from bits of the hi-hat's and the cymbal's own phase and the
// noise; the tom-tom is a plain operator. No drum operator is modulated, and
// each drum counts double.
void Opl2Synth::run_rhythm(const Attenuations& att8, size_t run, int32_t* mix) {
  constexpr uint32_t kCymbalPhase = 0x100;
  const auto bit = [](uint32_t v, int n) { return (v >> n) & 1; };
  const auto tone_bit = [&bit](uint32_t hp, uint32_t cp) {
    return (bit(hp, 2) ^ bit(hp, 7)) | (bit(hp, 3) ^ bit(cp, 5)) | (bit(cp, 3) ^ bit(cp, 5));
  };
  ChannelRun bd = begin_channel(6, att8, false);
  const int16_t* const hh_wave = kWave[ops_[14].waveform].data();
  const int16_t* const sd_wave = kWave[ops_[15].waveform].data();
  const int16_t* const tt_wave = kWave[ops_[16].waveform].data();
  const int16_t* const cy_wave = kWave[ops_[17].waveform].data();
  const uint16_t* const hh_att8 = att8[14].data();
  const uint16_t* const sd_att8 = att8[15].data();
  const uint16_t* const tt_att8 = att8[16].data();
  const uint16_t* const cy_att8 = att8[17].data();
  const uint32_t hh_step = ops_[14].step;
  const uint32_t sd_step = ops_[15].step;
  const uint32_t tt_step = ops_[16].step;
  const uint32_t cy_step = ops_[17].step;
  uint32_t hh_phase = ops_[14].phase;
  uint32_t sd_phase = ops_[15].phase;
  uint32_t tt_phase = ops_[16].phase;
  uint32_t cy_phase = ops_[17].phase;
  int32_t hh_out1 = channels_[7].mod_out1;
  int32_t hh_out2 = channels_[7].mod_out2;
  int32_t tt_out1 = channels_[8].mod_out1;
  int32_t tt_out2 = channels_[8].mod_out2;
  uint32_t noise = noise_;
  uint32_t noise_before = noise_before_;
  uint32_t hh_before = hh_before_;
  const auto sample = [&](size_t i) {
    // The hi-hat's tone bit from its own phase and the cymbal's; the
    // cymbal's slot (17) comes before the hi-hat's (13) in the sample and
    // sees the hi-hat's phase of the sample before.
    const uint32_t cp = cy_phase >> 9;
    const uint32_t tone = tone_bit(hh_phase >> 9, cp);
    const uint32_t cy_tone = tone_bit(hh_before >> 9, cp);
    const uint32_t hb = hh_before >> 9;
    hh_before = hh_phase;
    // The LFSR's output at the hi-hat's slot, and at the snare's, which
    // reads it a sample behind.
    const uint32_t noise_hh = (noise >> 13) & 1;
    const uint32_t noise_sd = (noise_before >> 16) & 1;
    const uint32_t hh_in = (tone << 9) | ((tone ^ noise_hh) ? 0xD0 : 0x34);
    const uint32_t sd_in = (bit(hb, 8) << 9) | ((bit(hb, 8) ^ noise_sd) << 8);
    const uint32_t cy_in = (cy_tone << 9) | kCymbalPhase;

    const int32_t hh_out = operator_output(hh_wave, hh_in, hh_att8[i]);
    const int32_t sd_out = operator_output(sd_wave, sd_in, sd_att8[i]);
    const int32_t tt_out = operator_output(tt_wave, tt_phase >> 9, tt_att8[i]);
    const int32_t cy_out = operator_output(cy_wave, cy_in, cy_att8[i]);
    // The drums' modulator slots still leave their output where the
    // channel's feedback and FM would read it.
    hh_out2 = hh_out1;
    hh_out1 = hh_out;
    tt_out2 = tt_out1;
    tt_out1 = tt_out;

    hh_phase = (hh_phase + hh_step) & kPhaseMask;
    sd_phase = (sd_phase + sd_step) & kPhaseMask;
    tt_phase = (tt_phase + tt_step) & kPhaseMask;
    cy_phase = (cy_phase + cy_step) & kPhaseMask;
    noise_before = noise;
    noise = noise_after_18(noise);
    mix[i] += 2 * (channel_sample<true>(bd, i) + heard(hh_out, hh_att8[i]) + heard(sd_out, sd_att8[i]) +
                   heard(tt_out, tt_att8[i]) + heard(cy_out, cy_att8[i]));
  };
  sample(0);
  restart_phases(6, bd);
  if (ops_[14].phase_reset) hh_phase = hh_step;
  if (ops_[15].phase_reset) sd_phase = sd_step;
  if (ops_[16].phase_reset) tt_phase = tt_step;
  if (ops_[17].phase_reset) cy_phase = cy_step;
  for (size_t i = 1; i < run; ++i) sample(i);
  end_channel(6, bd);
  ops_[14].phase = hh_phase;
  ops_[15].phase = sd_phase;
  ops_[16].phase = tt_phase;
  ops_[17].phase = cy_phase;
  channels_[7].mod_out1 = hh_out1;
  channels_[7].mod_out2 = hh_out2;
  channels_[8].mod_out1 = tt_out1;
  channels_[8].mod_out2 = tt_out2;
  noise_ = noise;
  noise_before_ = noise_before;
  hh_before_ = hh_before;
}

// A write reaches some slots only one or two samples later, so after writes
// samples are made one at a time until every slot has taken them in.
void Opl2Synth::generate(int16_t* out, size_t n) {
  if (n > 0) wrote_this_sample_ = false;
  while (pending_count_ > 0 && n > 0) {
    generate_runs(out, 1);
    advance_writes();
    ++out;
    --n;
  }
  generate_runs(out, n);
}

// As generate(), but the samples between the writes' arrival and the last
// two are skipped over (skip_runs); those two are made in full and thrown
// away, which leaves every modulator's last two outputs (the feedback and
// late modulation of the samples that follow read them) as generate()
// leaves them.
void Opl2Synth::skip(size_t n) {
  std::array<int16_t, 2> unheard{};
  if (n > 0) wrote_this_sample_ = false;
  while (pending_count_ > 0 && n > 0) {
    generate_runs(unheard.data(), 1);
    advance_writes();
    --n;
  }
  if (n > unheard.size()) {
    skip_runs(n - unheard.size());
    n = unheard.size();
  }
  generate_runs(unheard.data(), n);
}

// Samples are made in runs of up to 64 in which every operator keeps one
// tremolo and vibrato position.
size_t Opl2Synth::next_run_length(size_t n) const {
  return static_cast<size_t>(std::min<uint64_t>({n, kRun, next_lfo_boundary(sample_count_) - sample_count_}));
}

// Every envelope over a run of samples from sample_count_ on. The envelope
// clock is a sample behind for the slots that see the counters late. While
// samples are skipped (`heard` not null) only the operators marked in
// `heard` get their attenuations.
void Opl2Synth::envelopes_over_run(size_t run, Attenuations& att8, const std::array<bool, 18>* heard) {
  std::array<const uint8_t*, kRun> eg_rows{};
  std::array<const uint8_t*, kRun> eg_rows_behind{};
  for (size_t i = 0; i < run; ++i) {
    const uint64_t s = sample_count_ + i;
    eg_rows[i] = kEgStep[eg_row(s)].data();
    eg_rows_behind[i] = kEgStep[s == 0 ? eg_row(0) : eg_row(s - 1)].data();
  }
  for (size_t j = 0; j < ops_.size(); ++j) {
    const bool lag = opl2::counters_lag(opl2::slot_of(j));
    const uint8_t* const* rows = lag ? eg_rows_behind.data() : eg_rows.data();
    if (heard == nullptr || (*heard)[j]) {
      run_envelope<true>(ops_[j], rows, run, att8[j].data());
    } else {
      run_envelope<false>(ops_[j], rows, run, nullptr);
    }
  }
}

// Each run: first every envelope over the run, then one channel at a time.
void Opl2Synth::generate_runs(int16_t* out, size_t n) {
  std::array<int32_t, kRun> mix{};
  Attenuations att8{};
  while (n > 0) {
    start_run();
    const size_t run = next_run_length(n);
    envelopes_over_run(run, att8);
    for (size_t i = 0; i < run; ++i) mix[i] = 0;
    run_three_channels<false>(0, att8, run, mix.data());
    run_three_channels<false>(3, att8, run, mix.data());
    if (rhythm_ & 0x20) {
      run_rhythm(att8, run, mix.data());
    } else {
      run_three_channels<true>(6, att8, run, mix.data());
      // The hi-hat's phase as its last sample began, for the drums should
      // rhythm mode start with the next sample.
      hh_before_ = (ops_[14].phase - ops_[14].step) & kPhaseMask;
      for (size_t i = 0; i < run; ++i) {
        noise_before_ = noise_;
        noise_ = noise_after_18(noise_);
      }
    }
    for (size_t i = 0; i < run; ++i)
      out[i] = static_cast<int16_t>(std::clamp<int32_t>(mix[i], -32768, 32767));
    sample_count_ += run;
    out += run;
    n -= run;
  }
}

// The runs of generate_runs() with only what later samples depend on:
// every envelope (its level, stage and key), every phase (stepped over the
// run at once: a key-on's restart at the run's first sample is the only
// break in it), the noise generator, and the output of each modulator whose
// feedback is on, which depends on its own outputs before. Nothing else a
// sample computes is ever read again, except the modulators' last two
// outputs and the hi-hat's last phase, which skip() leaves to two samples
// made in full.
void Opl2Synth::skip_runs(size_t n) {
  Attenuations att8{};
  std::array<uint8_t, 9> feedback{};  // the channels whose modulator has it
  while (n > 0) {
    start_run();
    const size_t run = next_run_length(n);
    // The drums' modulator slots (the hi-hat and the tom-tom) take no
    // feedback.
    const size_t feedback_channels = (rhythm_ & 0x20) ? 7 : 9;
    std::array<bool, 18> heard{};
    for (size_t ch = 0; ch < feedback_channels; ++ch) heard[2 * ch] = channels_[ch].fb_mask != 0;
    envelopes_over_run(run, att8, &heard);
    size_t count = 0;
    for (size_t ch = 0; ch < channels_.size(); ++ch) {
      Operator& m = ops_[2 * ch];
      if (heard[2 * ch]) {
        feedback[count++] = static_cast<uint8_t>(ch);
      } else {
        m.phase = ((m.phase_reset ? 0 : m.phase) + m.step * static_cast<uint32_t>(run)) & kPhaseMask;
      }
      Operator& c = ops_[2 * ch + 1];
      c.phase = ((c.phase_reset ? 0 : c.phase) + c.step * static_cast<uint32_t>(run)) & kPhaseMask;
    }
    run_feedback(feedback, count, att8, run);
    for (size_t i = 0; i < run; ++i) {
      noise_before_ = noise_;
      noise_ = noise_after_18(noise_);
    }
    sample_count_ += run;
    n -= run;
  }
}

// The modulators with feedback of `channels` over a run: their outputs as
// channel_sample() makes them, for the feedback of the samples after. Each
// output waits for the one before it, so all of them go side by side, one
// sample of each in turn.
void Opl2Synth::run_feedback(const std::array<uint8_t, 9>& channels, size_t count, const Attenuations& att8,
                             size_t run) {
  std::array<const int16_t*, 9> wave{};
  std::array<const uint16_t*, 9> mod_att8{};
  std::array<uint32_t, 9> phase{};  // << 13, as in a ChannelRun
  std::array<uint32_t, 9> step{};
  std::array<uint32_t, 9> fb_shift{};
  std::array<int32_t, 9> out1{};
  std::array<int32_t, 9> out2{};
  for (size_t k = 0; k < count; ++k) {
    const Operator& m = ops_[2 * channels[k]];
    const Channel& c = channels_[channels[k]];
    wave[k] = kWave[m.waveform].data();
    mod_att8[k] = att8[2 * channels[k]].data();
    phase[k] = m.phase << 13;
    step[k] = m.step << 13;
    fb_shift[k] = c.fb_shift;
    out1[k] = c.mod_out1;
    out2[k] = c.mod_out2;
  }
  const auto sample = [&](size_t k, size_t i) {
    const int32_t feedback = (out1[k] + out2[k]) >> fb_shift[k];
    const int32_t out =
        operator_output(wave[k], (phase[k] >> 22) + static_cast<uint32_t>(feedback), mod_att8[k][i]);
    phase[k] += step[k];
    out2[k] = out1[k];
    out1[k] = out;
  };
  // A key-on's first sample reads the old phase, then it starts from 0.
  for (size_t k = 0; k < count; ++k) {
    sample(k, 0);
    if (ops_[2 * channels[k]].phase_reset) phase[k] = step[k];
  }
  for (size_t i = 1; i < run; ++i) {
    for (size_t k = 0; k < count; ++k) sample(k, i);
  }
  for (size_t k = 0; k < count; ++k) {
    ops_[2 * channels[k]].phase = phase[k] >> 13;
    channels_[channels[k]].mod_out1 = out1[k];
    channels_[channels[k]].mod_out2 = out2[k];
  }
}

}  // namespace pc
