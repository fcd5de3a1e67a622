#include "pc/opl2_synth.h"

#include <algorithm>
#include <bit>

#include "pc/opl2_tables.h"

namespace pc {

namespace {

constexpr uint32_t kPhaseMask = (1u << 19) - 1;
constexpr uint16_t kMaxAttenuation = 0x1FF;

// Twice the frequency multiple, for MULT 0-15 (0 is a half).
constexpr std::array<uint8_t, 16> kMultTimesTwo = {1,  2,  4,  6,  8,  10, 12, 14,
                                                   16, 18, 20, 20, 24, 24, 30, 30};

// Key scale level by fnum >> 6, in 0.75 dB at block 7.
constexpr std::array<uint8_t, 16> kKslRom = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};

// Right shift of the key scale level for KSL 0-3 (0 has none at all).
constexpr std::array<uint8_t, 4> kKslShift = {0, 1, 2, 0};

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

// An operator's output: A = logsin(phase) + 8 x attenuation (att8, already
// capped at 0x1FF and multiplied), the magnitude from the exponent stage,
// and the bitwise NOT of it on a negative half (so even silence gives -1
// there).
inline int32_t operator_output(const int16_t* wave, uint32_t phase10, uint32_t att8) {
  const int32_t entry = wave[phase10 & 0x3FF];
  const int32_t magnitude =
      kMagnitude[std::min<uint32_t>(static_cast<uint32_t>(entry & 0x7FFF) + att8, kSilentEntry)];
  return magnitude ^ (entry >> 15);
}

inline uint32_t att8_of(uint32_t level_plus_static) {
  return std::min<uint32_t>(level_plus_static, kMaxAttenuation) << 3;
}

}  // namespace

void Opl2Synth::reset() {
  ops_ = {};
  channels_ = {};
  sample_count_ = 0;
  noise_ = 1;
  tremolo_pos_ = 0;
  vibrato_pos_ = 0;
  rhythm_ = 0;
  wave_select_ = false;
  note_select_ = false;
  for (int ch = 0; ch < 9; ++ch) update_channel(ch);
}

void Opl2Synth::write(uint8_t reg, uint8_t value) {
  const uint8_t group = reg & 0xE0;
  switch (group) {
    case 0x00:
      if (reg == 0x01) {
        wave_select_ = (value & 0x20) != 0;
      } else if (reg == 0x08) {
        note_select_ = (value & 0x40) != 0;
        for (int ch = 0; ch < 9; ++ch) update_channel(ch);
      }
      return;
    case 0x20:
    case 0x40:
    case 0x60:
    case 0x80:
    case 0xE0:
      write_operator(group, reg & 0x1F, value);
      return;
    case 0xA0: {
      if (reg == 0xBD) {
        const bool vib_depth_changed = ((rhythm_ ^ value) & 0x40) != 0;
        rhythm_ = value;
        if (vib_depth_changed) update_steps(true);
        for (int ch = 6; ch < 9; ++ch) update_keys(ch);
        return;
      }
      const int ch = reg & 0x0F;
      if (ch > 8) return;
      Channel& c = channels_[static_cast<size_t>(ch)];
      if (reg < 0xB0) {
        c.fnum = static_cast<uint16_t>((c.fnum & 0x300) | value);
      } else {
        c.fnum = static_cast<uint16_t>((c.fnum & 0xFF) | ((value & 0x03) << 8));
        c.block = (value >> 2) & 0x07;
        c.key = (value & 0x20) != 0;
      }
      update_channel(ch);
      if (reg >= 0xB0) update_keys(ch);
      return;
    }
    case 0xC0: {
      const int ch = reg & 0x1F;
      if (ch > 8) return;
      Channel& c = channels_[static_cast<size_t>(ch)];
      const int fb = (value >> 1) & 0x07;
      c.fb_shift = static_cast<uint8_t>(fb == 0 ? 0 : 9 - fb);
      c.fb_mask = fb == 0 ? 0 : -1;
      c.fm_mask = (value & 0x01) ? 0 : -1;
      return;
    }
    default:
      return;
  }
}

void Opl2Synth::write_operator(uint8_t group, uint8_t offset, uint8_t value) {
  if (offset >= 0x16 || (offset & 0x07) >= 6) return;
  const int row = offset >> 3;       // three channels per row of eight
  const int column = offset & 0x07;  // 0-2 modulators, 3-5 carriers
  const int ch = row * 3 + column % 3;
  const int index = column / 3;
  Operator& op = ops_[static_cast<size_t>(2 * ch + index)];
  switch (group) {
    case 0x20:
      op.reg20 = value;
      break;
    case 0x40:
      op.reg40 = value;
      break;
    case 0x60:
      op.reg60 = value;
      break;
    case 0x80:
      op.reg80 = value;
      break;
    case 0xE0:
      // Without the enable bit the write does not reach the register; the
      // stored waveform stays whatever the enable bit is later.
      if (wave_select_) op.waveform = value & 0x03;
      return;
    default:
      return;
  }
  update_operator(ch, index);
}

void Opl2Synth::update_channel(int ch) {
  update_operator(ch, 0);
  update_operator(ch, 1);
}

// Everything an operator derives from its registers and its channel's
// pitch: phase step, effective rates, sustain level, static attenuation.
void Opl2Synth::update_operator(int ch, int index) {
  const Channel& c = channels_[static_cast<size_t>(ch)];
  Operator& op = ops_[static_cast<size_t>(2 * ch + index)];

  uint32_t fnum = c.fnum;
  if (op.reg20 & 0x40) {
    // Vibrato: fnum's top three bits, full at step 2 (and 6), half at 1, 3
    // (5, 7), none at 0 and 4; negative in the second half; halved again
    // without the depth bit.
    const uint32_t top = fnum >> 7;
    const uint32_t quarter = vibrato_pos_ & 3;
    uint32_t offset = quarter == 0 ? 0 : quarter == 2 ? top : top >> 1;
    if (!(rhythm_ & 0x40)) offset >>= 1;
    fnum = (vibrato_pos_ & 4) ? fnum - offset : fnum + offset;
  }
  op.step = (((fnum << c.block) >> 1) * kMultTimesTwo[op.reg20 & 0x0F]) >> 1;

  const uint32_t ks_full = 2u * c.block + ((c.fnum >> (note_select_ ? 8 : 9)) & 1);
  const uint32_t ks = (op.reg20 & 0x10) ? ks_full : ks_full >> 2;
  const auto rate = [ks](uint32_t r) -> uint8_t {
    return static_cast<uint8_t>(r == 0 ? 0 : std::min<uint32_t>(4 * r + ks, 63));
  };
  const uint8_t release = rate(op.reg80 & 0x0F);
  op.rate[static_cast<size_t>(EnvStage::kAttack)] = rate(op.reg60 >> 4);
  op.rate[static_cast<size_t>(EnvStage::kDecay)] = rate(op.reg60 & 0x0F);
  op.rate[static_cast<size_t>(EnvStage::kSustain)] = (op.reg20 & 0x20) ? 0 : release;
  op.rate[static_cast<size_t>(EnvStage::kRelease)] = release;

  const uint8_t sl = op.reg80 >> 4;
  op.sustain = sl == 15 ? 31 : sl;

  uint32_t ksl = 0;
  const uint32_t ksl_sel = op.reg40 >> 6;
  if (ksl_sel != 0) {
    const int32_t raw = 4 * kKslRom[c.fnum >> 6] - 32 * (8 - c.block);
    ksl = static_cast<uint32_t>(std::max(raw, 0)) >> kKslShift[ksl_sel];
  }
  op.base_att = static_cast<uint16_t>(4 * (op.reg40 & 0x3F) + ksl);
}

void Opl2Synth::update_steps(bool vibrato_only) {
  for (int ch = 0; ch < 9; ++ch) {
    for (int index = 0; index < 2; ++index) {
      if (!vibrato_only || (ops_[static_cast<size_t>(2 * ch + index)].reg20 & 0x40)) {
        update_operator(ch, index);
      }
    }
  }
}

// Key-on is the channel's own bit ORed, in rhythm mode, with the drum's bit
// in BDh. A rising key restarts the phase and the attack (from the level the
// envelope is at); a falling key starts the release.
void Opl2Synth::update_keys(int ch) {
  // BDh bits for each operator of channels 6-8: BD, BD, HH, SD, TT, CY.
  constexpr uint8_t kDrumBit[6] = {0x10, 0x10, 0x01, 0x08, 0x04, 0x02};
  const bool rhythm = (rhythm_ & 0x20) != 0;
  for (int index = 0; index < 2; ++index) {
    const int n = 2 * ch + index;
    Operator& op = ops_[static_cast<size_t>(n)];
    bool key = channels_[static_cast<size_t>(ch)].key;
    if (rhythm && n >= 12) key = key || (rhythm_ & kDrumBit[n - 12]) != 0;
    if (key && !op.key) {
      op.phase = 0;
      op.stage = EnvStage::kAttack;
    } else if (!key && op.key) {
      op.stage = EnvStage::kRelease;
    }
    op.key = key;
  }
}

// Per run of samples that share one tremolo value: the triangle 0-105 and
// back, >> 2 with the depth bit (4.9 dB at the deepest), else >> 4 (1.1 dB).
void Opl2Synth::start_run() {
  const uint32_t triangle = tremolo_pos_ <= 105 ? tremolo_pos_ : 210u - tremolo_pos_;
  const uint32_t tremolo = triangle >> ((rhythm_ & 0x80) ? 2 : 4);
  for (Operator& op : ops_) {
    op.run_att = static_cast<uint16_t>(op.base_att + ((op.reg20 & 0x80) ? tremolo : 0));
  }
}

// Tremolo: one of 210 steps every 64 samples; vibrato: one of 8 every 1024.
void Opl2Synth::advance_lfos() {
  if ((sample_count_ & 63) != 0) return;
  tremolo_pos_ = static_cast<uint8_t>(tremolo_pos_ == 209 ? 0 : tremolo_pos_ + 1);
  if ((sample_count_ & 1023) == 0) {
    vibrato_pos_ = (vibrato_pos_ + 1) & 7;
    update_steps(true);
  }
}

// The envelope of one operator over a run, as the attenuation for each
// sample ready to add to the log-sine: 8 x min(level + TL, KSL and tremolo,
// 0x1FF).
//
// Each sample first settles the stage (attack ends at level 0, decay at
// level >> 4 = the sustain level) and then takes one step at the stage's
// rate: decay, sustain and release add 0, 1, 2 or 4 (capped at 0x1FF);
// attack adds ~level >> (4 - s), a negative amount that shrinks with the
// level, and at rate 15 (60 and up) goes to 0 at once. The loop runs one
// stage at a time; an envelope that cannot move before the next register
// write (a held sustain, a finished release, a zero rate) is filled at once.
void Opl2Synth::run_envelope(Operator& op, const uint8_t* const* eg_rows, size_t run, uint16_t* att8) {
  uint32_t level = op.level;
  EnvStage stage = op.stage;
  const uint32_t static_att = op.run_att;
  const uint32_t sustain = op.sustain;
  size_t i = 0;
  while (i < run) {
    if (stage == EnvStage::kAttack && level == 0) stage = EnvStage::kDecay;
    if (stage == EnvStage::kDecay && (level >> 4) == sustain) stage = EnvStage::kSustain;
    const uint8_t rate = op.rate[static_cast<size_t>(stage)];
    if (rate == 0 || (stage != EnvStage::kAttack && level == kMaxAttenuation)) {
      // Nothing moves until a register write.
      std::fill(att8 + i, att8 + run, static_cast<uint16_t>(att8_of(level + static_att)));
      break;
    }
    uint16_t a = static_cast<uint16_t>(att8_of(level + static_att));
    if (stage == EnvStage::kAttack) {
      for (; i < run && level != 0; ++i) {
        const uint32_t step = eg_rows[i][rate];
        if (rate >= 60) {
          level = 0;
        } else if (step != 0) {
          level = static_cast<uint32_t>(static_cast<int32_t>(level) +
                                        (~static_cast<int32_t>(level) >> kAttackShift[step]));
        }
        att8[i] = static_cast<uint16_t>(att8_of(level + static_att));
      }
    } else {
      // Decay ends when level >> 4 reaches the sustain level; the others
      // run on to the bottom.
      const uint32_t end = stage == EnvStage::kDecay ? sustain : ~0u;
      while (i < run) {
        const uint32_t step = eg_rows[i][rate];
        if (step != 0) {
          level = std::min<uint32_t>(level + step, kMaxAttenuation);
          a = static_cast<uint16_t>(att8_of(level + static_att));
        }
        att8[i++] = a;
        if (step != 0 && (level >> 4) == end) break;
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

// Sample i of a run of a two-operator channel. The modulator takes its own
// last two outputs as feedback; the carrier's modulation, and in additive
// mode the modulator's share of the output, is the modulator's output of
// the previous sample.
inline int32_t Opl2Synth::channel_sample(ChannelRun& r, size_t i) {
  const int32_t feedback = ((r.out1 + r.out2) >> r.fb_shift) & r.fb_mask;
  const int32_t mod_out =
      operator_output(r.mod_wave, (r.mod_phase >> 22) + static_cast<uint32_t>(feedback), r.mod_att8[i]);
  const int32_t car_out = operator_output(
      r.car_wave, (r.car_phase >> 22) + static_cast<uint32_t>(r.out1 & r.fm_mask), r.car_att8[i]);
  r.mod_phase += r.mod_step;
  r.car_phase += r.car_step;
  const int32_t out = car_out + (r.out1 & r.heard_mask);
  r.out2 = r.out1;
  r.out1 = mod_out;
  return out;
}

// Three channels over a run, side by side: each sample's modulator waits
// for the channel's previous one, and three independent chains keep the
// processor busy meanwhile.
void Opl2Synth::run_three_channels(size_t first, const Attenuations& att8, size_t run, int32_t* mix) {
  ChannelRun a = begin_channel(first, att8, true);
  ChannelRun b = begin_channel(first + 1, att8, true);
  ChannelRun c = begin_channel(first + 2, att8, true);
  for (size_t i = 0; i < run; ++i)
    mix[i] += channel_sample(a, i) + channel_sample(b, i) + channel_sample(c, i);
  end_channel(first, a);
  end_channel(first + 1, b);
  end_channel(first + 2, c);
}

// Channels 6-8 in rhythm mode, over a run. The bass drum is channel 6 as
// usual but only its carrier sounds (unmodulated in additive mode). The
// hi-hat, snare and cymbal read phases made from bits of the hi-hat's and
// the cymbal's own phase and the noise; the tom-tom is a plain operator. No
// drum operator is modulated, and each drum counts double.
void Opl2Synth::run_rhythm(const Attenuations& att8, size_t run, int32_t* mix) {
  constexpr uint32_t kCymbalPhase = 0x100;
  const auto bit = [](uint32_t v, int n) { return (v >> n) & 1; };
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
  for (size_t i = 0; i < run; ++i) {
    const uint32_t hp = hh_phase >> 9;
    const uint32_t cp = cy_phase >> 9;
    const uint32_t tone = (bit(hp, 2) ^ bit(hp, 7)) | (bit(hp, 3) ^ bit(cp, 5)) | (bit(cp, 3) ^ bit(cp, 5));
    const uint32_t noise_hh = (noise >> 13) & 1;  // the LFSR's output at the hi-hat's slot
    const uint32_t noise_sd = (noise >> 16) & 1;  // and at the snare's
    const uint32_t hh_in = (tone << 9) | ((tone ^ noise_hh) ? 0xD0 : 0x34);
    const uint32_t sd_in = (bit(hp, 8) << 9) | ((bit(hp, 8) ^ noise_sd) << 8);
    const uint32_t cy_in = (tone << 9) | kCymbalPhase;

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
    noise = noise_after_18(noise);
    mix[i] += 2 * (channel_sample(bd, i) + hh_out + sd_out + tt_out + cy_out);
  }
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
}

// Samples are made in runs of up to 64 that share one tremolo value: first
// every envelope over the run, then one channel at a time.
void Opl2Synth::generate(int16_t* out, size_t n) {
  std::array<const uint8_t*, kRun> eg_rows{};
  std::array<int32_t, kRun> mix{};
  Attenuations att8{};
  while (n > 0) {
    start_run();
    const size_t run = std::min<size_t>(n, kRun - (sample_count_ & (kRun - 1)));
    for (size_t i = 0; i < run; ++i) {
      eg_rows[i] = kEgStep[eg_row(sample_count_ + i)].data();
      mix[i] = 0;
    }
    for (size_t j = 0; j < ops_.size(); ++j) run_envelope(ops_[j], eg_rows.data(), run, att8[j].data());
    run_three_channels(0, att8, run, mix.data());
    run_three_channels(3, att8, run, mix.data());
    if (rhythm_ & 0x20) {
      run_rhythm(att8, run, mix.data());
    } else {
      run_three_channels(6, att8, run, mix.data());
      for (size_t i = 0; i < run; ++i) noise_ = noise_after_18(noise_);
    }
    for (size_t i = 0; i < run; ++i)
      out[i] = static_cast<int16_t>(std::clamp<int32_t>(mix[i], -32768, 32767));
    sample_count_ += run;
    out += run;
    n -= run;
    advance_lfos();
  }
}

}  // namespace pc
