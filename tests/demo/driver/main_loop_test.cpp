// The main loop's keyboard handling, run in-process with keys pressed at
// chosen moments.
#include <gtest/gtest.h>

#include <vector>

#include "driver/scene_clock.h"
#include "music/music.h"
#include "pc/machine.h"
#include "support/temp_dir.h"
#include "support/test_machine.h"

namespace {

// Presses a plain key and a function key once the first scene is set up,
// and Escape a little later.
class KeyPressingHost : public test::RecordingHost {
 public:
  void event(pc::Machine& machine, const pc::MachineEvent& e) override {
    RecordingHost::event(machine, e);
    if (e.kind == pc::MachineEvent::Kind::kScene && !pressed_) {
      pressed_ = true;
      machine.keyboard().push('a');
      machine.keyboard().push_extended(0x3B);  // F1
      machine.set_alarm(machine.clock().cycles() + pc::kPitHz / 5);
    }
    if (e.kind == pc::MachineEvent::Kind::kKey) keys.push_back(e.value);
  }
  void alarm(pc::Machine& machine) override { machine.keyboard().push(27); }

  std::vector<int> keys;

 private:
  bool pressed_ = false;
};

TEST(MainLoop, OtherKeysAreConsumedAndEscapeEndsTheShow) {
  test::TempDir dir;
  dir.write("music.dat", std::vector<uint8_t>{0, 0, 0, 0, 0x20, 0x01, 0x05, 0x00});
  dir.write("vazuzor.obj", std::string("mtllib tri.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  dir.write("tri.mtl", std::string("newmtl red\nKd 1 0 0\n"));
  KeyPressingHost host;
  pc::MachineConfig config;
  config.data_dir = dir.path().string();
  pc::Machine machine(config, &host);
  const pc::RunResult result = machine.run(test::demo_program);

  EXPECT_EQ(result.exit_status, 0);
  // The prompt's key, then 'a', the function key over two reads, Escape.
  EXPECT_EQ(host.keys, (std::vector<int>{13, 'a', 0, 0x3B, 27}));
  EXPECT_EQ(scene, 2);  // no key but Escape changed anything
  EXPECT_GT(tick_count, 100);
  // The timer is back at the BIOS rate and the vector restored.
  EXPECT_EQ(machine.pit().raw_divisor(), 65535);
  EXPECT_EQ(machine.get_vector(8), &pc::Machine::bios_timer_handler);
  EXPECT_EQ(machine.vga().mode(), 0x03);
}

}  // namespace
