/*
 * Keeps the chip's register file: an index write selects the register, and later data writes land
 * there, then reach the listener.
 */
#include "pc/opl2.h"

namespace pc {

bool Opl2::write_port(uint16_t port, uint8_t value, uint64_t now_cycles) {
  if (port == 0x388) {
    index_ = value;
    return false;
  }
  if (port != 0x389) return false;
  regs_[index_] = value;
  ++write_count_;
  if (listener_) listener_(now_cycles, index_, value);
  return true;
}

uint8_t Opl2::read_port(uint16_t port) const { return port == 0x388 ? 0x00 : 0xFF; }

}  // namespace pc
