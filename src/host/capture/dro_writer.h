// dro_writer.h - the sound chip's writes as a DRO 2.0 capture.
//
// Writes are kept with their moment on the machine's clock and the file is
// made by close(): the 26-byte header ("DBRAWOPL", version 2.0, the number
// of register/value pairs, the length in milliseconds, hardware 0 = OPL2,
// format 0, compression 0, the short and long delay codes, the codemap),
// then the pairs. A write's millisecond is floor((cycle - start) x 1000 /
// 1,193,182), and each delay is the difference between two such whole
// milliseconds, so the timing never drifts. A short delay of n+1 ms is
// (short code, n), a long one of (n+1) x 256 ms is (long code, n).
//
// The codemap has room for 126 registers (the delay codes take the next
// two indices). The OPL2 has 123 registers that do something; only when a
// capture touches more distinct registers than fit (a reset that sweeps all
// 256) are the writes to registers the chip does not have left out - they
// change nothing in the chip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/capture/output_file.h"

namespace host {

class DroWriter {
 public:
  bool open(const std::string& path, std::string* error);
  // The first write's reference: times count from `cycle`.
  void set_start(uint64_t cycle) { start_ = cycle; }
  void write(uint64_t cycle, uint8_t reg, uint8_t value);
  // The capture's end (its length), then the file.
  bool close(uint64_t end_cycle, std::string* error);
  void abandon() { file_.abandon(); }

  static bool opl2_register_exists(uint8_t reg);
  static uint64_t millisecond(uint64_t cycles);
  // The file's bytes for `writes` (for tests and close()).
  struct Write {
    uint64_t ms;
    uint8_t reg;
    uint8_t value;
  };
  static std::vector<uint8_t> encode(const std::vector<Write>& writes, uint64_t length_ms);

 private:
  OutputFile file_;
  uint64_t start_ = 0;
  std::vector<Write> writes_;
};

}  // namespace host
