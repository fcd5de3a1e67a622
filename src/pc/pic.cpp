/*
 * Tracks requested, in-service and masked IRQs as one bit each, with IRQ 0 the highest priority.
 * deliverable() only looks and changes nothing; acknowledge() then sets the bit that holds back
 * that IRQ and higher numbers until an EOI write clears it.
 */
#include "pc/pic.h"

namespace pc {

void Pic::write_port(uint16_t port, uint8_t value) {
  if (port == 0x21) {
    mask_ = value;
    return;
  }
  if (port != 0x20) return;
  if (value == 0x20) {  // non-specific EOI: the highest-priority bit in service
    for (int irq = 0; irq < 8; ++irq) {
      if (in_service_ & (1u << irq)) {
        in_service_ = static_cast<uint8_t>(in_service_ & ~(1u << irq));
        break;
      }
    }
    ++eoi_count_;
  } else if ((value & 0xF8) == 0x60) {  // specific EOI for IRQ (value & 7)
    in_service_ = static_cast<uint8_t>(in_service_ & ~(1u << (value & 7)));
    ++eoi_count_;
  }
}

uint8_t Pic::read_port(uint16_t port) const { return port == 0x21 ? mask_ : request_; }

int Pic::deliverable() const {
  for (int irq = 0; irq < 8; ++irq) {
    // With IRQ 1 in service, a request on IRQ 0 still gets through.
    if (in_service_ & (1u << irq)) return -1;  // blocks itself and lower priorities
    if ((request_ & ~mask_) & (1u << irq)) return irq;
  }
  return -1;
}

void Pic::acknowledge(int irq) {
  request_ = static_cast<uint8_t>(request_ & ~(1u << irq));
  in_service_ = static_cast<uint8_t>(in_service_ | (1u << irq));
}

}  // namespace pc
