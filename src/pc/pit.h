// pit.h - the 8253/8254 programmable interval timer, channel 0.
//
// Ports:
//   0x43  mode/command: bits 7-6 channel (0 only; others ignored), bits 5-4
//         access (3 = low byte then high byte, 1 = low only, 2 = high only,
//         0 = latch, ignored), bits 3-1 mode, bit 0 BCD (ignored).
//   0x40  channel 0 data: the reload value, a divisor of the 1,193,182 Hz
//         input; 0 means 65536.
// Channel 0 drives IRQ 0: one edge every `divisor` input cycles. A new
// divisor takes effect from the moment its last byte is written (the next
// edge comes one full period later).
// Not emulated: channels 1 and 2, count read-back and latches, the exact
// waveforms of the modes (every mode gives one edge a period), BCD counting,
// gate inputs.
#pragma once

#include <cstdint>

namespace pc {

class Pit {
 public:
  // Returns true when a divisor was completed by this write.
  bool write_port(uint16_t port, uint8_t value, uint64_t now_cycles);

  uint32_t divisor() const { return divisor_ == 0 ? 65536u : divisor_; }
  uint16_t raw_divisor() const { return divisor_; }
  uint8_t mode() const { return mode_; }
  // Cycle of the next IRQ 0 edge.
  uint64_t next_edge() const { return next_edge_; }
  // Called when the clock reaches next_edge(): schedules the one after.
  void edge_passed() { next_edge_ += divisor(); }

 private:
  uint16_t divisor_ = 0;     // BIOS default: 0 = 65536, 18.2 Hz
  uint8_t mode_ = 3;
  uint8_t access_ = 3;
  bool low_written_ = false;
  uint8_t low_ = 0;
  uint64_t next_edge_ = 65536;
};

}  // namespace pc
