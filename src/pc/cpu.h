// cpu.h - the one piece of CPU state the machine models: the interrupt flag.
//
// The demo's own code runs natively; only the interrupt flag (CLI/STI,
// cleared while a handler runs and restored by its interrupt return) decides
// whether a pending IRQ may be delivered at a safe point.
// Not emulated: registers, flags other than IF, exceptions, protected mode.
#pragma once

namespace pc {

struct Cpu {
  bool interrupts_enabled = true;
};

}  // namespace pc
