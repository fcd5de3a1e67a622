// opl2_registers.cpp - Opl2Synth's register side: how a write travels to
// the slots (each reads each register zero, one or two samples after the
// write, opl2_timing.h) and what an operator derives from the registers as
// its slot reads them.
#include <algorithm>
#include <array>
#include <cstdint>

#include "pc/opl2_synth.h"
#include "pc/opl2_timing.h"

namespace pc {

namespace {

// Twice the frequency multiple, for MULT 0-15 (0 is a half).
constexpr std::array<uint8_t, 16> kMultTimesTwo = {1,  2,  4,  6,  8,  10, 12, 14,
                                                   16, 18, 20, 20, 24, 24, 30, 30};

// Key scale level by fnum >> 6, in 0.75 dB at block 7.
constexpr std::array<uint8_t, 16> kKslRom = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};

// Right shift of the key scale level for KSL 0-3 (0 has none at all).
constexpr std::array<uint8_t, 4> kKslShift = {0, 1, 2, 0};

}  // namespace

void Opl2Synth::write(uint8_t reg, uint8_t value) {
  // Without the enable bit a waveform write does not reach the register:
  // what is stored stays, whatever the enable bit is later.
  if ((reg & 0xE0) == 0xE0 && !(regs_[0][0x01] & 0x20)) return;
  if (reg == 0xBD) rhythm_ = value;
  // The chip cannot take two writes within one sample; a second one finds
  // the first already taken in by every slot.
  if (wrote_this_sample_) complete_writes();
  wrote_this_sample_ = true;
  regs_[0][reg] = value;
  if (pending_[reg] == 0) pending_list_[pending_count_++] = reg;
  pending_[reg] = opl2::kMaxRegisterDelay;
  refresh_after_write(reg);
}

// One sample on: the register file of each delay takes in what the one a
// sample nearer to the write held.
void Opl2Synth::advance_writes() {
  size_t kept = 0;
  for (size_t k = 0; k < pending_count_; ++k) {
    const uint8_t reg = pending_list_[k];
    for (size_t d = regs_.size() - 1; d > 0; --d) regs_[d][reg] = regs_[d - 1][reg];
    if (--pending_[reg] != 0) pending_list_[kept++] = reg;
    refresh_after_write(reg);
  }
  pending_count_ = kept;
}

void Opl2Synth::complete_writes() {
  for (size_t k = 0; k < pending_count_; ++k) {
    const uint8_t reg = pending_list_[k];
    for (size_t d = 1; d < regs_.size(); ++d) regs_[d][reg] = regs_[0][reg];
    pending_[reg] = 0;
    refresh_after_write(reg);
  }
  pending_count_ = 0;
}

// Re-derives the operators a register feeds.
void Opl2Synth::refresh_after_write(uint8_t reg) {
  if (reg == 0x08 || reg == 0xBD) {
    for (size_t n = 0; n < ops_.size(); ++n) refresh_operator(n);
    return;
  }
  const uint8_t group = reg & 0xE0;
  if (group == 0xA0 || group == 0xC0) {
    const size_t ch = reg & 0x0F;
    if ((reg & 0x10) > (group == 0xA0 ? 0x10 : 0x00) || ch > 8) return;
    refresh_operator(2 * ch);
    refresh_operator(2 * ch + 1);
    return;
  }
  if (group == 0x00) return;
  const size_t offset = reg & 0x1F;
  if (offset >= 0x16 || (offset & 0x07) >= 6) return;
  const size_t column = offset & 0x07;  // 0-2 modulators, 3-5 carriers
  refresh_operator(2 * ((offset >> 3) * 3 + column % 3) + column / 3);
}

// Everything an operator derives from the registers as its slot reads them
// (each register as many samples after its write as opl2::register_delay
// says): key, phase step, effective rates, sustain level, static
// attenuation, waveform, and its part of the channel's feedback and
// connection.
void Opl2Synth::refresh_operator(size_t n) {
  const size_t slot = opl2::slot_of(n);
  const auto r = [&](size_t reg) -> uint8_t {
    const auto d = static_cast<size_t>(opl2::register_delay(static_cast<uint8_t>(reg), slot));
    return regs_[d][reg];
  };
  Operator& op = ops_[n];
  const size_t ch = n / 2;
  const size_t index = n % 2;
  const size_t offset = 8 * (ch / 3) + ch % 3 + 3 * index;
  const uint8_t reg20 = r(0x20 + offset);
  const uint8_t reg40 = r(0x40 + offset);
  const uint8_t reg60 = r(0x60 + offset);
  const uint8_t reg80 = r(0x80 + offset);
  const uint8_t regb0 = r(0xB0 + ch);
  const uint8_t regc0 = r(0xC0 + ch);
  const uint8_t rhythm = r(0xBD);
  const uint32_t block = (regb0 >> 2) & 0x07;
  const uint32_t fnum0 = r(0xA0 + ch) | ((regb0 & 0x03u) << 8);

  // BDh bits for each operator of channels 6-8: BD, BD, HH, SD, TT, CY.
  constexpr uint8_t kDrumBit[6] = {0x10, 0x10, 0x01, 0x08, 0x04, 0x02};
  op.key = (regb0 & 0x20) != 0 || ((rhythm & 0x20) && n >= 12 && (rhythm & kDrumBit[n - 12]));
  op.am = (reg20 & 0x80) != 0;
  op.tremolo_shift = (rhythm & 0x80) ? 2 : 4;
  op.waveform = r(0xE0 + offset) & 0x03;

  uint32_t fnum = fnum0;
  if (reg20 & 0x40) {
    // Vibrato: fnum's top three bits, full at step 2 (and 6), half at 1, 3
    // (5, 7), none at 0 and 4; negative in the second half; halved again
    // without the depth bit.
    const uint32_t top = fnum >> 7;
    const uint32_t quarter = op.vibrato_pos & 3;
    uint32_t vib = quarter == 0 ? 0 : quarter == 2 ? top : top >> 1;
    if (!(rhythm & 0x40)) vib >>= 1;
    fnum = (op.vibrato_pos & 4) ? fnum - vib : fnum + vib;
  }
  op.step = (((fnum << block) >> 1) * kMultTimesTwo[reg20 & 0x0F]) >> 1;

  const uint32_t ks_full = 2u * block + ((fnum0 >> ((r(0x08) & 0x40) ? 8 : 9)) & 1);
  const uint32_t ks = (reg20 & 0x10) ? ks_full : ks_full >> 2;
  const auto rate = [ks](uint32_t v) -> uint8_t {
    return static_cast<uint8_t>(v == 0 ? 0 : std::min<uint32_t>(4 * v + ks, 63));
  };
  const uint8_t release = rate(reg80 & 0x0F);
  op.rate[static_cast<size_t>(EnvStage::kAttack)] = rate(reg60 >> 4);
  op.rate[static_cast<size_t>(EnvStage::kDecay)] = rate(reg60 & 0x0F);
  op.rate[static_cast<size_t>(EnvStage::kSustain)] = (reg20 & 0x20) ? 0 : release;
  op.rate[static_cast<size_t>(EnvStage::kRelease)] = release;

  const uint8_t sl = reg80 >> 4;
  op.sustain = sl == 15 ? 31 : sl;

  uint32_t ksl = 0;
  const uint32_t ksl_sel = reg40 >> 6;
  if (ksl_sel != 0) {
    const int32_t raw = 4 * kKslRom[fnum0 >> 6] - 32 * (8 - static_cast<int32_t>(block));
    ksl = static_cast<uint32_t>(std::max(raw, 0)) >> kKslShift[ksl_sel];
  }
  op.base_att = static_cast<uint16_t>(4 * (reg40 & 0x3F) + ksl);

  // The modulator's slot takes the feedback, the carrier's the connection.
  Channel& c = channels_[ch];
  if (index == 0) {
    const int fb = (regc0 >> 1) & 0x07;
    c.fb_shift = static_cast<uint8_t>(fb == 0 ? 0 : 9 - fb);
    c.fb_mask = fb == 0 ? 0 : -1;
  } else {
    c.fm_mask = (regc0 & 0x01) ? 0 : -1;
  }
}

}  // namespace pc
