// show_host.h - what the headless host and the window's paced host share.
//
// ShowHost forwards the machine's alarms and events to the show's
// ShowControl (the trace, --stop-after, screenshots, recordings); each host
// adds its own console, refresh, key-wait and sound handling.
//
// HeldEscape is the Escape a close or a first signal holds down: pressed
// again whenever the program has taken it and the keyboard buffer is empty,
// until the program ends, so that the show's own shutdown runs even when
// the first Escape only answers a key prompt.
#pragma once

#include "host/run/show_control.h"
#include "pc/machine.h"

namespace host {

class HeldEscape {
 public:
  void hold() { held_ = true; }
  bool held() const { return held_; }
  // Queues Escape when it is held and the program has taken every key.
  void press(pc::Keyboard& keyboard) const {
    if (held_ && !keyboard.waiting()) keyboard.push(pc::kKeyEscape);
  }

 private:
  bool held_ = false;
};

class ShowHost : public pc::MachineHost {
 public:
  explicit ShowHost(ShowControl& control) : control_(control) {}

  void alarm(pc::Machine& machine) override { control_.alarm(machine); }
  void event(pc::Machine& machine, const pc::MachineEvent& event) override { control_.event(machine, event); }

 protected:
  ShowControl& control_;
};

}  // namespace host
