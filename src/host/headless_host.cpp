/*
 * Forwards the machine's callbacks to control_, then reads back its scene, show time and seeking
 * state to draw the progress line. Only console output bypasses control_ and goes straight to
 * stdout.
 */
#include "host/headless_host.h"

#include <cstdio>

namespace host {

void HeadlessHost::console_output(std::string_view bytes) {
  // The line is cleared before the bytes go out, since both streams may share one terminal row.
  progress_.finish();  // redrawn at a later refresh
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void HeadlessHost::refresh(pc::Machine& machine, uint64_t frame_index) {
  control_.refresh(machine, frame_index);
  progress_.update(control_.scene(), control_.show_seconds(machine),
                   static_cast<double>(machine.clock().cycles()) / static_cast<double>(pc::kPitHz),
                   control_.seeking(machine));
}

void HeadlessHost::audio(const int16_t* samples, size_t n) { control_.audio(samples, n); }

void HeadlessHost::waiting_for_key(pc::Machine& machine) {
  control_.waiting_for_key(machine);
  machine.keyboard().push('\r');  // the prompt is answered at once
}

void HeadlessHost::alarm(pc::Machine& machine) { control_.alarm(machine); }

void HeadlessHost::event(pc::Machine& machine, const pc::MachineEvent& event) {
  control_.event(machine, event);
}

}  // namespace host
