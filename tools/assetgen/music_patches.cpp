// music_patches.cpp - the instrument register values.
//
// Levels: the melodic carriers are written at TL 0 here; the score sets
// each channel's loudness by adding to the TL of the operators heard
// (music.cpp), so a patch keeps its brightness whatever the mix. The drums
// carry their place in the mix in their own TL.
#include "music_patches.h"

namespace assetgen::music {

//                          20h   40h   60h   80h   E0h
const Patch kBassPatch = {"bass",
                          {0x01, 0x17, 0xF4, 0x86, 0x00},  // mod: bright bite that decays to -24 dB
                          {0x21, 0x00, 0xF3, 0x39, 0x00},  // car: held at SL 3, short release
                          0x0A};                           // FB 5, FM

const Patch kLeadPatch = {"lead",
                          {0x61, 0x1B, 0xE3, 0x45, 0x00},  // mod: vibrato, held, FB gives the saw edge
                          {0x61, 0x00, 0xD4, 0x29, 0x00},  // car: vibrato, held at SL 2
                          0x0C};                           // FB 6, FM

const Patch kPluckPatch = {"pluck",
                           {0x03, 0x1E, 0xF6, 0xF8, 0x00},  // mod: x3, quick fall = glassy attack
                           {0x01, 0x00, 0xF5, 0x78, 0x00},  // car: no hold, dies away
                           0x04};                           // FB 2, FM

const Patch kBellPatch = {"bell",
                          {0x07, 0x22, 0xF3, 0xF3, 0x00},  // mod: x7 for the inharmonic ring
                          {0x01, 0x00, 0xF3, 0xF4, 0x00},  // car: long free decay
                          0x00};                           // FB 0, FM

const Patch kPadPatch = {"pad",
                         {0x61, 0x1E, 0x64, 0x25, 0x00},  // mod: slow swell of brightness
                         {0x61, 0x00, 0x62, 0x25, 0x00},  // car: slow attack, slow release
                         0x0A};                           // FB 5, FM

const Patch kOrganPatch = {"organ",
                           {0xA2, 0x0C, 0xF0, 0x08, 0x00},  // op 1: octave drawbar, tremolo
                           {0xA1, 0x00, 0xF0, 0x08, 0x00},  // op 2: fundamental, tremolo
                           0x05};                           // FB 2, additive

const Patch kFlutePatch = {"flute",
                           {0x62, 0x2A, 0x76, 0x17, 0x00},  // mod: x2, a breath of brightness
                           {0x61, 0x00, 0x84, 0x18, 0x00},  // car: soft attack, vibrato
                           0x0E};                           // FB 7, FM

const Patch kBrassPatch = {"brass",
                           {0x21, 0x16, 0x72, 0x16, 0x00},  // mod: opens slower than the carrier
                           {0x21, 0x00, 0xB2, 0x17, 0x00},  // car
                           0x0A};                           // FB 5, FM

const Patch kKickPatch = {"kick",
                          {0x01, 0x10, 0xF9, 0xF9, 0x00},  // knock: the modulator falls in ~50 ms
                          {0x01, 0x03, 0xF7, 0xF8, 0x00},  // body: free decay
                          0x04};                           // FB 2

const Patch kHatSnarePatch = {"hat/snare",
                              {0x01, 0x0D, 0xF8, 0xF8, 0x00},  // closed hat
                              {0x01, 0x06, 0xF7, 0xF7, 0x00},  // snare
                              0x00};

const Patch kTomCymbalPatch = {"tom/cymbal",
                               {0x02, 0x07, 0xF7, 0xF7, 0x00},  // tom
                               {0x01, 0x10, 0xF4, 0xF4, 0x00},  // cymbal: long wash
                               0x00};

}  // namespace assetgen::music
