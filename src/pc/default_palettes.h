// default_palettes.h - the DAC contents a VGA BIOS mode set loads.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

// 256 entries of red, green, blue, 6 bits each (0..63).
using DacTable = std::array<uint8_t, 768>;

// Text modes: the 64-colour EGA-compatible table in entries 0-63 (entry
// bits 0/1/2 = blue/green/red at 2/3 intensity, bits 3/4/5 = the same at
// 1/3), entries 64-255 black.
const DacTable& default_text_dac();
// 256-colour modes (13h, 38h): the VGA BIOS default palette.
const DacTable& default_256_dac();

// The attribute controller's palette after a text mode set: the DAC entry
// each of the 16 text colours shows (0-5, 20, 7, 56-63).
inline constexpr std::array<uint8_t, 16> kTextAttributePalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

}  // namespace pc
