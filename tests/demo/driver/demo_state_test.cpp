// The demo's variables at a machine's start: what one machine's run left in
// them (pointers into its memory, the clock, the scene) is gone before the
// next machine runs the demo, as when DOS loads the program afresh.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/builtin_assets.h"
#include "driver/demo_main.h"
#include "driver/scene_clock.h"
#include "driver/startup.h"
#include "gfx/screens.h"
#include "gfx/wave_tables.h"
#include "music/music.h"
#include "obj/model.h"
#include "pc/machine.h"
#include "support/test_machine.h"

namespace {

// Start-up on a machine of its own, then the show's clock and scene moved
// on; the machine (and the memory the pointers lead into) goes at the end.
void run_startup_on_a_machine_that_goes() {
  test::RecordingHost host;
  pc::MachineConfig config;
  config.embedded_files = assets::builtin_files();
  config.embedded_count = assets::builtin_file_count();
  pc::Machine machine(config, &host);
  int status = -1;
  const pc::RunResult run = machine.run([&] {
    demo_state_reset();
    if (startup_load(&status) == 0) return 1;
    // Where the show's clock and scene chain would have taken them.
    scene = 5;
    scene_time = 300;
    tick_count = 1234;
    music_rate = 1000;
    return 0;
  });
  ASSERT_EQ(run.exit_status, 0) << host.console;
  ASSERT_EQ(status, 0);
  // What the next machine would find without the reset.
  ASSERT_NE(model_tris, nullptr);
  ASSERT_GT(model_tri_count, 0);
  ASSERT_NE(f00_image, nullptr);
  ASSERT_NE(xms_anim, 0);
  ASSERT_NE(wave_sin[64], 0);
}

void expect_initial_state(const char* start) {
  EXPECT_EQ(model_tris, nullptr) << start;
  EXPECT_EQ(model_tri_count, 0) << start;
  EXPECT_EQ(f00_image, nullptr) << start;
  EXPECT_EQ(scratch_image, nullptr) << start;
  EXPECT_EQ(cityfa_palette, nullptr) << start;
  EXPECT_EQ(vga_buffer, nullptr) << start;
  EXPECT_EQ(xms_anim, 0) << start;
  EXPECT_EQ(xms_tower, 0) << start;
  EXPECT_EQ(bmax[1], 0.0f) << start;
  EXPECT_EQ(wave_sin[64], 0) << start;
  EXPECT_EQ(scene, 2) << start;
  EXPECT_EQ(scene_switch_pending, 1) << start;
  EXPECT_EQ(scene_start_tick, 0) << start;
  EXPECT_EQ(frame_divider, 0) << start;
  EXPECT_EQ(scene_time, 0) << start;
  EXPECT_EQ(tick_count, 0) << start;
  EXPECT_EQ(music_rate, 560u) << start;
  EXPECT_EQ(saved_timer_vector, nullptr) << start;
}

TEST(DemoState, ATestMachineStartsFromTheProgramsInitialData) {
  run_startup_on_a_machine_that_goes();
  test::TestMachine next;
  expect_initial_state("test machine");
}

// The program as a host starts it: here it ends at once, for want of
// extended memory, before it touches any of what is checked.
TEST(DemoState, TheProgramStartsFromItsInitialData) {
  run_startup_on_a_machine_that_goes();
  test::RecordingHost host;
  pc::MachineConfig config;
  config.xms.installed = false;
  pc::Machine next(config, &host);
  const pc::RunResult run = next.run(test::demo_program);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(host.console.find("Unable to find XMS driver"), std::string::npos) << host.console;
  expect_initial_state("demo program");
}

}  // namespace
