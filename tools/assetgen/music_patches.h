// music_patches.h - the song's instruments, as the OPL2 register values that
// program them.
//
// An operator is five registers (20h, 40h, 60h, 80h, E0h plus its offset),
// a channel adds C0h. The bits, for reading the tables in music_patches.cpp:
//   20h  bit 7 AM (tremolo), bit 6 VIB (vibrato), bit 5 EGT (hold at the
//        sustain level while keyed), bit 4 KSR, bits 3-0 MULT
//   40h  bits 7-6 KSL, bits 5-0 TL (attenuation, 0.75 dB steps)
//   60h  bits 7-4 AR (attack), bits 3-0 DR (decay)
//   80h  bits 7-4 SL (sustain level, 3 dB steps), bits 3-0 RR (release)
//   E0h  bits 1-0 waveform (0 sine, 1 half sine, 2 rectified, 3 pulses)
//   C0h  bits 3-1 FB (modulator feedback), bit 0 CON (1: both heard)
#pragma once

#include <cstdint>

namespace assetgen::music {

struct OperatorRegs {
  uint8_t r20;
  uint8_t r40;
  uint8_t r60;
  uint8_t r80;
  uint8_t rE0;
};

struct Patch {
  const char* name;
  OperatorRegs mod;  // the first operator of the channel
  OperatorRegs car;  // the second (the carrier in FM mode)
  uint8_t rC0;
};

// Melodic voices.
extern const Patch kBassPatch;    // picked FM bass: bright attack, mellow body
extern const Patch kLeadPatch;    // saw-like lead with vibrato
extern const Patch kPluckPatch;   // glassy pluck for the arpeggios
extern const Patch kBellPatch;    // long bell for the intro arpeggio
extern const Patch kPadPatch;     // slow string pad
extern const Patch kOrganPatch;   // two-drawbar organ with a little tremolo
extern const Patch kFlutePatch;   // breathy flute for counter-melodies
extern const Patch kBrassPatch;   // brass stab for the city groove

// Rhythm-mode drums: channel 6 is the bass drum (both operators), channel 7
// holds the hi-hat (first operator) and the snare (second), channel 8 the
// tom (first) and the cymbal (second).
extern const Patch kKickPatch;
extern const Patch kHatSnarePatch;
extern const Patch kTomCymbalPatch;

}  // namespace assetgen::music
