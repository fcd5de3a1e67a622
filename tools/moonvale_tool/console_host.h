// console_host.h - the host the tool's commands run the demo's code under:
// it keeps what the program prints and answers every wait for a key with
// Enter at once; no refresh is shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace tool {

class ConsoleHost : public pc::MachineHost {
 public:
  void console_output(std::string_view bytes) override { console.append(bytes); }
  void refresh(pc::Machine&, uint64_t) override {}
  void waiting_for_key(pc::Machine& machine) override { machine.keyboard().push(pc::kKeyEnter); }

  std::string console;
};

}  // namespace tool
