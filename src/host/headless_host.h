// headless_host.h - runs the machine flat out with no window or audio device.
// Console bytes go to standard output; the key prompt is answered at once.
// When standard error is a terminal, a progress line is kept there.
#pragma once

#include <string_view>

#include "host/progress_line.h"
#include "host/show_control.h"
#include "pc/machine.h"

namespace host {

class HeadlessHost : public pc::MachineHost {
 public:
  explicit HeadlessHost(ShowControl& control, bool progress = ProgressLine::stderr_is_terminal())
      : control_(control), progress_(progress) {}

  void console_output(std::string_view bytes) override;
  void refresh(pc::Machine& machine, uint64_t frame_index) override;
  void waiting_for_key(pc::Machine& machine) override;
  void alarm(pc::Machine& machine) override;
  void event(pc::Machine& machine, const pc::MachineEvent& event) override;
  void audio(const int16_t* samples, size_t n) override;
  // Clears the progress line (call once the program has ended).
  void finish() { progress_.finish(); }

 private:
  ShowControl& control_;
  ProgressLine progress_;
};

}  // namespace host
