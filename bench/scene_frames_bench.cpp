// One drawn frame of each scene on the host: the frame function called on
// the pass that draws, at a few moments of its scene. The machine holds the
// built-in asset set and start-up has loaded it, as at the show's start; the
// screens are allocated as the program does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "app/builtin_assets.h"
#include "driver/scene_chain.h"
#include "driver/scene_clock.h"
#include "gfx/screens.h"
#include "driver/startup.h"
#include "gfx/display.h"
#include "music/music.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "scenes/city.h"
#include "scenes/hires_line.h"

namespace {

// Quiet: start-up's console lines go nowhere.
class QuietHost : public pc::MachineHost {
 public:
  void console_output(std::string_view) override {}
  void refresh(pc::Machine&, uint64_t) override {}
  void waiting_for_key(pc::Machine& machine) override { machine.keyboard().push('\r'); }
};

struct Show {
  QuietHost host;
  std::unique_ptr<pc::Machine> machine;
  bool ok = false;

  Show() {
    pc::MachineConfig config;
    config.embedded_files = assets::builtin_files();
    config.embedded_count = assets::builtin_file_count();
    machine = std::make_unique<pc::Machine>(config, &host);
    machine->bind();
    int result = 0;
    ok = startup_load(&result) == 1;
    text_buffer = static_cast<uint8_t*>(farmalloc(32000));
    vga_buffer = static_cast<uint8_t*>(farmalloc(64000));
    ok = ok && text_buffer && vga_buffer;
    if (ok) {
      _fmemset(text_buffer, 0, 32000);
      _fmemset(vga_buffer, 0, 64000);
    }
    music_rate = 560;  // the built-in music is IMF
  }
};

Show& show() {
  static Show s;
  return s;
}

// The scenes' own set-up: the mode, and for scene 5 the key and the palette.
void set_up(int n) {
  switch (n) {
    case 0:
      set_video_mode(0x03);
      text_mode_enter();
      break;
    case 5:
      set_video_mode(0x38);
      et4000_unlock();
      hires_line_setup();
      break;
    default:
      set_video_mode(0x13);
      if (n == 2 || n == 3) _fmemset(vga_buffer, 0, 64000);
      break;
  }
}

// Scenes 5 and 6 draw on every 10th pass, the others on every 60th.
int16_t passes_per_frame(int n) { return n == 5 || n == 6 ? 10 : 60; }

// state.range(0): the scene number; state.range(1): seconds into the scene.
void BM_SceneFrame(benchmark::State& state) {
  Show& s = show();
  if (!s.ok) {
    state.SkipWithError("start-up failed");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  const int32_t at = static_cast<int32_t>(state.range(1) * 560);
  set_up(n);
  for (auto _ : state) {
    scene = static_cast<int16_t>(n);
    scene_switch_pending = 0;
    scene_start_tick = 0;
    tick_count = at;
    frame_divider = static_cast<int16_t>(passes_per_frame(n) - 1);
    scene_frames[n]();
    benchmark::ClobberMemory();
  }
  state.SetLabel("scene " + std::to_string(n) + " at +" + std::to_string(state.range(1)) + " s");
}

// In the show's order: 2, 0, 1, 3, 4, 5, 6.
BENCHMARK(BM_SceneFrame)
    ->ArgNames({"scene", "s"})
    ->Args({2, 5})->Args({2, 20})
    ->Args({0, 5})->Args({0, 30})
    ->Args({1, 5})->Args({1, 20})->Args({1, 35})
    ->Args({3, 5})->Args({3, 30})
    ->Args({4, 5})->Args({4, 30})
    ->Args({5, 5})->Args({5, 30})
    ->Args({6, 5})->Args({6, 60})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
