// test_machine.h - a machine bound to dos.h for the length of a test, with a
// host that records what the machine tells it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/demo_main.h"
#include "pc/machine.h"

namespace test {

class RecordingHost : public pc::MachineHost {
 public:
  void console_output(std::string_view bytes) override { console.append(bytes); }
  void refresh(pc::Machine&, uint64_t frame_index) override { last_frame = frame_index; ++refreshes; }
  void waiting_for_key(pc::Machine& machine) override {
    if (answer_key >= 0) machine.keyboard().push(static_cast<uint8_t>(answer_key));
  }
  void event(pc::Machine&, const pc::MachineEvent& e) override { events.push_back(e); }

  std::string console;
  std::vector<pc::MachineEvent> events;
  uint64_t last_frame = 0;
  uint64_t refreshes = 0;
  int answer_key = 13;  // the key a blocking getch() gets; -1 lets time pass
};

// Constructed bound: every dos.h call in the test reaches this machine, and
// the demo's variables start from their initial values, as for a program
// loaded afresh (whatever an earlier test's machine left in them is gone).
class TestMachine {
 public:
  explicit TestMachine(pc::MachineConfig config = {}) : machine(std::move(config), &host) {
    demo_state_reset();
    machine.bind();
  }
  ~TestMachine() { machine.unbind(); }
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  RecordingHost host;
  pc::Machine machine;
};

// The whole program as a host starts it on a machine of its own: the demo's
// variables as loaded, then demo_main().
inline int demo_program() {
  demo_state_reset();
  return demo_main(0, nullptr);
}

}  // namespace test
