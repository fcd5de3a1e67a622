/*
 * Turns port writes into a reload value and the cycle of the next edge. The command port picks
 * which bytes form the value, and the data port collects them.
 */
#include "pc/pit.h"

namespace pc {

bool Pit::write_port(uint16_t port, uint8_t value, uint64_t now_cycles) {
  if (port == 0x43) {
    if ((value >> 6) != 0) return false;  // channels 1, 2 and read-back
    uint8_t access = static_cast<uint8_t>((value >> 4) & 3);
    if (access == 0) return false;  // counter latch
    access_ = access;
    mode_ = static_cast<uint8_t>((value >> 1) & 7);
    // Drops a half-written pair, so the next data byte counts as low.
    low_written_ = false;
    return false;
  }
  if (port != 0x40) return false;
  uint16_t complete = 0;
  switch (access_) {
    case 1:
      complete = value;
      break;
    case 2:
      complete = static_cast<uint16_t>(value << 8);
      break;
    default:
      if (!low_written_) {
        low_ = value;
        low_written_ = true;
        return false;
      }
      low_written_ = false;
      complete = static_cast<uint16_t>(low_ | (value << 8));
      break;
  }
  divisor_ = complete;
  // Counted from now: the period in progress is abandoned.
  next_edge_ = now_cycles + divisor();
  return true;
}

}  // namespace pc
