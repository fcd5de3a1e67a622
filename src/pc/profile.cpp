/*
 * Divides each cost by a speed factor, rounding to nearest but never below 1: 4915 at factor 16
 * becomes 307.
 */
#include "pc/profile.h"

namespace pc {

Profile Profile::scaled(double factor) const {
  // Negated so that NaN, like zero and negatives, falls back to 1.
  if (!(factor > 0)) factor = 1.0;
  auto s = [factor](uint64_t cost) -> uint64_t {
    double v = static_cast<double>(cost) / factor;
    return v < 1.0 ? 1 : static_cast<uint64_t>(v + 0.5);
  };
  Profile p;
  p.port_io = s(port_io);
  p.video_byte = s(video_byte);
  p.memory_byte = s(memory_byte);
  p.keyboard_check = s(keyboard_check);
  p.keyboard_read = s(keyboard_read);
  p.software_int = s(software_int);
  p.console_char = s(console_char);
  p.file_open = s(file_open);
  p.file_byte = s(file_byte);
  p.mode_set = s(mode_set);
  p.memory_alloc = s(memory_alloc);
  return p;
}

}  // namespace pc
