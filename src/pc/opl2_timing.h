// opl2_timing.h - when each part of the OPL2 sees what: the order of its 18
// operator slots, how many samples a register write takes to reach each
// slot, and where its counters stand at sample 0. All of it was read off the
// chip's output (docs/OPL2.md says which register stream shows which fact).
//
// Slots. Operator n of Opl2Synth (channel c's modulator at 2c, carrier at
// 2c + 1) is slot 6 (c / 3) + c % 3 + 3 (n % 2): slots 0-2 are the
// modulators of channels 0-2, 3-5 their carriers, 6-11 the same for
// channels 3-5, 12-17 for channels 6-8. A sample's work starts at slot 15:
// 15, 16, 17, 0, 1, ..., 14.
//  - The envelope and LFO counters step between slot 17 and slot 0, so
//    slots 15-17 see them as they stood one sample before.
//  - A register write lands between slot 2 and slot 3. The frequency and
//    key registers (A0h-B8h) and NTS (08h) reach slots 3-14 in the write's
//    own sample and slots 15-17, 0-2 one sample later.
//  - A carrier of channels 6-8 (slots 15-17) is worked on before its
//    modulator (slots 12-14), so its modulation is the modulator's output of
//    the sample before.
//  - The operator registers 20h, 40h, 60h, 80h and E0h are taken in one
//    sample after the write (slot 15's 20h two samples after); C0h one
//    sample after, except by slots 12-17, which take it at once; BDh is
//    taken at once by every slot.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::opl2 {

constexpr size_t slot_of(size_t op) {
  const size_t ch = op / 2;
  return 6 * (ch / 3) + ch % 3 + 3 * (op % 2);
}

// Slots 15-17: worked on before the counters step.
constexpr bool counters_lag(size_t slot) { return slot >= 15; }

// Channels 6-8: the carrier's slot comes before the modulator's.
constexpr bool modulation_a_sample_late(size_t ch) { return ch >= 6; }

// Samples from a write to the moment the slot reads the register (0, 1 or
// 2). Registers that feed no slot (01h) give 0.
constexpr int register_delay(uint8_t reg, size_t slot) {
  const bool before_write = slot >= 15 || slot <= 2;
  if (reg == 0xBD) return 0;
  if (reg == 0x08 || (reg >= 0xA0 && reg <= 0xB8)) return before_write ? 1 : 0;
  switch (reg & 0xE0) {
    case 0x20:
      return slot == 15 ? 2 : 1;
    case 0x40:
    case 0x60:
    case 0x80:
    case 0xE0:
      return 1;
    case 0xC0:
      return slot >= 12 ? 0 : 1;
    default:
      return 0;
  }
}
constexpr int kMaxRegisterDelay = 2;

// The LFO clock and the noise generator ran for this many samples before
// sample 0; the envelope counter starts at 0 with sample 0.
constexpr uint64_t kSamplesBeforeZero = 99;

}  // namespace pc::opl2
