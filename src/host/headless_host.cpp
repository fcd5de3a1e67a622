#include "host/headless_host.h"

#include <cstdio>

namespace host {

void HeadlessHost::console_output(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void HeadlessHost::refresh(pc::Machine& machine, uint64_t frame_index) {
  control_.refresh(machine, frame_index);
}

void HeadlessHost::waiting_for_key(pc::Machine& machine) {
  control_.waiting_for_key(machine);
  machine.keyboard().push('\r');  // the prompt is answered at once
}

void HeadlessHost::alarm(pc::Machine& machine) { control_.alarm(machine); }

void HeadlessHost::event(pc::Machine& machine, const pc::MachineEvent& event) {
  control_.event(machine, event);
}

}  // namespace host
