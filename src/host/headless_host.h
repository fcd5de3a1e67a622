// headless_host.h - runs the machine flat out with no window or audio device.
// Console bytes go to standard output; the key prompt is answered at once.
#pragma once

#include <string_view>

#include "host/show_control.h"
#include "pc/machine.h"

namespace host {

class HeadlessHost : public pc::MachineHost {
 public:
  explicit HeadlessHost(ShowControl& control) : control_(control) {}

  void console_output(std::string_view bytes) override;
  void refresh(pc::Machine& machine, uint64_t frame_index) override;
  void waiting_for_key(pc::Machine& machine) override;
  void alarm(pc::Machine& machine) override;
  void event(pc::Machine& machine, const pc::MachineEvent& event) override;

 private:
  ShowControl& control_;
};

}  // namespace host
