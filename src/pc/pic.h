// pic.h - the master 8259 programmable interrupt controller, as far as the
// machine uses it: IRQ 0 (the timer) and the end-of-interrupt command.
//
// Ports:
//   0x20  command: 0x20 is a non-specific EOI (clears the highest in-service
//         bit). Other commands (ICW1, OCW3 reads of IRR/ISR) are ignored.
//   0x21  interrupt mask register (read and written; a masked IRQ stays
//         requested but is not delivered).
// An edge on an IRQ line sets its request bit; several edges before delivery
// collapse into one request. Delivery moves the request to in-service; the
// next request of the same or lower priority is delivered only after an EOI.
// Not emulated: the slave controller, initialisation words, rotation, special
// mask mode, polling, level-triggered mode.
#pragma once

#include <cstdint>

namespace pc {

class Pic {
 public:
  void raise(int irq) { request_ |= static_cast<uint8_t>(1u << irq); }
  void write_port(uint16_t port, uint8_t value);
  uint8_t read_port(uint16_t port) const;

  // The IRQ that would be delivered now, or -1.
  int deliverable() const;
  // Moves `irq` from requested to in-service.
  void acknowledge(int irq);

  uint8_t request() const { return request_; }
  uint8_t in_service() const { return in_service_; }
  uint8_t mask() const { return mask_; }
  uint64_t eoi_count() const { return eoi_count_; }

 private:
  uint8_t request_ = 0;
  uint8_t in_service_ = 0;
  uint8_t mask_ = 0;
  uint64_t eoi_count_ = 0;
};

}  // namespace pc
