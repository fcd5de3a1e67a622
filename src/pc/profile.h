// profile.h - what each operation through dos.h costs in virtual time.
//
// Costs are in 1/65536 PIT cycles (pc::kCostOne is one cycle, 0.838 us).
// The default resembles a 33 MHz 486 with an ISA video card: port accesses
// about 1 us on the ISA bus, video memory about 8 MB/s, conventional memory
// moves about 20 MB/s, a keyboard check through DOS about 8 us. Plain C code
// in the demo costs nothing; only these calls move the clock.
#pragma once

#include <cstdint>

#include "pc/clock.h"

namespace pc {

struct Profile {
  uint64_t port_io = 0;          // one IN or OUT
  uint64_t video_byte = 0;       // one byte written to or read from video memory
  uint64_t memory_byte = 0;      // one byte moved within conventional memory
  uint64_t keyboard_check = 0;   // kbhit()
  uint64_t keyboard_read = 0;    // getch() with a key waiting
  uint64_t software_int = 0;     // int86 / int86x / far_call overhead
  uint64_t console_char = 0;     // one character through the BIOS teletype
  uint64_t file_open = 0;        // opening a file
  uint64_t file_byte = 0;        // one byte read from a file
  uint64_t mode_set = 0;         // a BIOS video mode set
  uint64_t memory_alloc = 0;     // farmalloc / farfree

  static Profile pc486_isa() {
    Profile p;
    p.port_io = kCostOne * 6 / 5;            // ~1.0 us
    p.video_byte = kCostOne * 3 / 20;        // ~0.125 us: 8 MB/s
    p.memory_byte = kCostOne / 16;           // ~0.05 us: 20 MB/s
    p.keyboard_check = kCostOne * 10;        // ~8.4 us
    p.keyboard_read = kCostOne * 12;         // ~10 us
    p.software_int = kCostOne * 6;           // ~5 us
    p.console_char = kCostOne * 24;          // ~20 us
    p.file_open = kCostOne * 12000;          // ~10 ms
    p.file_byte = kCostOne / 2;              // ~0.4 us: 2.4 MB/s from cache
    p.mode_set = kCostOne * 24000;           // ~20 ms
    p.memory_alloc = kCostOne * 24;          // ~20 us
    return p;
  }

  // The same machine `factor` times faster.
  Profile scaled(double factor) const;
};

}  // namespace pc
