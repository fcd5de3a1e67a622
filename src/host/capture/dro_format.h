// dro_format.h - the headers of a DRO capture of the sound chip's writes,
// written by the recorder (dro_writer.h) and by the asset generator (its
// music.dat in the DRO layouts). Header-only and free of the rest of the
// host, so that the generator, a build tool, can include it without linking
// anything. All numbers are little-endian.
//
// Version 2.0 (26 bytes, then the codemap):
//   0  "DBRAWOPL"
//   8  u16 major 2, u16 minor 0
//   12 u32 register/value pairs that follow the codemap
//   16 u32 length in milliseconds
//   20 u8 hardware (0 = OPL2), u8 format (0 = commands interleaved),
//      u8 compression (0 = none), u8 short delay code, u8 long delay code,
//      u8 codemap size
//   26 the codemap: the register of each index below the delay codes
// Version 1.0 (24 bytes, then the commands):
//   0  "DBRAWOPL"
//   8  u16 major 0, u16 minor 1
//   12 u32 length in milliseconds
//   16 u32 bytes of commands
//   20 u32 hardware (0 = OPL2)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::dro {

inline constexpr uint8_t kSignature[8] = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
inline constexpr size_t kHeader2Bytes = 26;
inline constexpr size_t kHeader1Bytes = 24;

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Appends a version 2.0 header for an OPL2 capture, codemap included.
inline void append_header2(std::vector<uint8_t>& out, uint32_t pairs, uint32_t length_ms, uint8_t short_code,
                           uint8_t long_code, const std::vector<uint8_t>& codemap) {
  out.insert(out.end(), kSignature, kSignature + 8);
  put16(out, 2);
  put16(out, 0);
  put32(out, pairs);
  put32(out, length_ms);
  out.push_back(0);  // hardware: OPL2
  out.push_back(0);  // format: commands interleaved
  out.push_back(0);  // compression: none
  out.push_back(short_code);
  out.push_back(long_code);
  out.push_back(static_cast<uint8_t>(codemap.size()));
  out.insert(out.end(), codemap.begin(), codemap.end());
}

// Appends a version 1.0 header for `command_bytes` of OPL2 commands.
inline void append_header1(std::vector<uint8_t>& out, uint32_t length_ms, uint32_t command_bytes) {
  out.insert(out.end(), kSignature, kSignature + 8);
  put16(out, 0);
  put16(out, 1);
  put32(out, length_ms);
  put32(out, command_bytes);
  put32(out, 0);  // hardware: OPL2
}

}  // namespace host::dro
