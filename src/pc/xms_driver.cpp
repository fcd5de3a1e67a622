// Placeholder until the driver's functions land: answers every call with
// "function not implemented".
#include "pc/xms_driver.h"

namespace pc {

XmsDriver::XmsDriver(XmsConfig config) : config_(config) {}

uint32_t XmsDriver::call(const REGS& in, REGS& out, const SREGS& segs, MemoryArena& arena) {
  (void)segs;
  (void)arena;
  out = in;
  out.x.ax = 0;
  out.h.bl = 0x80;
  return 0;
}

uint32_t XmsDriver::free_kb() const { return config_.extended_kb; }
int XmsDriver::used_handles() const { return 0; }

}  // namespace pc
