// opl2.h - the OPL2 FM chip's bus side: index port 0x388, data port 0x389.
//
// A write to 0x388 latches the register index; a write to 0x389 stores the
// value in that register of the 256-byte register file and is reported with
// its timestamp (PIT cycles) to the listener. The machine hands the same
// write to its Opl2Audio (opl2_audio.h), which makes the sound. Reads of
// 0x388 return the status byte (timers not running: 0).
// Not emulated: the chip's two timers and their status flags, write timing
// limits.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace pc {

class Opl2 {
 public:
  using Listener = std::function<void(uint64_t cycles, uint8_t reg, uint8_t value)>;

  // Returns true when the write reached a register (a data-port write).
  bool write_port(uint16_t port, uint8_t value, uint64_t now_cycles);
  uint8_t read_port(uint16_t port) const;
  static bool handles_port(uint16_t port) { return port == 0x388 || port == 0x389; }

  uint8_t reg(uint8_t index) const { return regs_[index]; }
  uint8_t latched_index() const { return index_; }
  uint64_t write_count() const { return write_count_; }
  void set_listener(Listener listener) { listener_ = std::move(listener); }

 private:
  std::array<uint8_t, 256> regs_{};
  uint8_t index_ = 0;
  uint64_t write_count_ = 0;
  Listener listener_;
};

}  // namespace pc
