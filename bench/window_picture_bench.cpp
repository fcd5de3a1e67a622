// The window's per-frame picture work on the software path: the VGA's
// scan-out of a 1024x768 frame whose palette turned (every lit pixel a new
// colour, as in the point scene), whole and with the memo, and the software
// scaler redrawing a whole picture into the window, from RGB and from
// colour numbers and palette. CPU time per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/window/scaling.h"
#include "host/window/software_scaler.h"
#include "pc/image.h"
#include "pc/vga.h"

namespace {

// Mode 38h with a third of the pixels lit in runs of four, the palette (a
// gradient two entries a step, colour 0 black) turned one place round colour
// 0 before each frame, as the point scene's rotation does: half the colour
// numbers change colour each time.
struct PointFrame {
  pc::Vga vga;
  int turn = 0;
  PointFrame() {
    vga.set_mode(0x38);
    uint32_t seed = 99;
    for (int bank = 0; bank < 12; ++bank) {
      vga.write_port(0x3CD, static_cast<uint8_t>(bank));
      for (uint32_t off = 0; off < 0x10000; off += 4) {
        seed = seed * 1103515245u + 12345u;
        if ((seed >> 16) % 3 != 0) continue;
        for (uint32_t j = 0; j < 4; ++j) vga.write_mem(0xA0000 + off + j, static_cast<uint8_t>(1 + (seed >> 24) % 255));
      }
    }
  }
  void turn_palette() {
    ++turn;
    vga.write_port(0x3C8, 0);
    for (int i = 0; i < 768; ++i) {
      const int entry = i / 3;
      const int step = ((entry - 1 + turn) % 255) / 2;
      vga.write_port(0x3C9, static_cast<uint8_t>(entry == 0 ? 0 : (step + 7 * (i % 3)) & 63));
    }
  }
};

void BM_ScanOut1024Whole(benchmark::State& state) {
  PointFrame f;
  pc::Image out;
  for (auto _ : state) {
    f.turn_palette();
    f.vga.scan_out(out, 0);
    benchmark::DoNotOptimize(out.rgb.data());
  }
}
BENCHMARK(BM_ScanOut1024Whole);

void BM_ScanOut1024Memo(benchmark::State& state) {
  PointFrame f;
  pc::Image out;
  pc::ScanOutMemo memo;
  std::vector<uint64_t> changed;
  f.vga.scan_out(out, 0, memo, changed);
  const bool turns = state.range(0) != 0;
  for (auto _ : state) {
    if (turns) f.turn_palette();
    f.vga.scan_out(out, 0, memo, changed);
    benchmark::DoNotOptimize(out.rgb.data());
  }
  state.SetLabel(turns ? "palette turned" : "nothing changed");
}
BENCHMARK(BM_ScanOut1024Memo)->Arg(1)->Arg(0);

// The same frames as colour numbers and palette, as the window's software
// path takes them: no RGB conversion, only the marks.
void BM_ScanOut1024Indexed(benchmark::State& state) {
  PointFrame f;
  pc::IndexedImage out;
  pc::ScanOutMemo memo;
  std::vector<uint64_t> changed;
  f.vga.scan_out_indexed(out, memo, changed);
  for (auto _ : state) {
    f.turn_palette();
    f.vga.scan_out_indexed(out, memo, changed);
    benchmark::DoNotOptimize(out.pixels.data());
  }
  state.SetLabel("palette turned");
}
BENCHMARK(BM_ScanOut1024Indexed);

// A whole 1024x768 point frame, as colour numbers, scaled sharp into a w x h
// window with its palette looked up on the way.
void BM_SoftwareScaleIndexed(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = w * 3 / 4;
  PointFrame f;
  pc::IndexedImage picture;
  pc::ScanOutMemo memo;
  std::vector<uint64_t> changed;
  f.vga.scan_out_indexed(picture, memo, changed);
  host::window::SoftwareScaler scaler;
  const host::window::PictureLayout layout =
      host::window::layout_picture({1024, 768, 4, 3}, w, h, host::window::ScaleMode::kSharp);
  scaler.plan(1024, 768, layout);
  std::vector<uint32_t> window(static_cast<size_t>(w) * static_cast<size_t>(h));
  const std::vector<uint64_t> all;  // empty: every pixel
  for (auto _ : state) {
    scaler.scale_indexed(picture.pixels.data(), picture.colours, all, window.data(), w, {});
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_SoftwareScaleIndexed)->Arg(960)->Arg(1600);

// A whole 1024x768 (or 320x200) picture scaled sharp into a w x h window.
void BM_SoftwareScale(benchmark::State& state) {
  const int src_w = static_cast<int>(state.range(0));
  const int src_h = src_w == 1024 ? 768 : 200;
  const int w = static_cast<int>(state.range(1));
  const int h = w * 3 / 4;
  PointFrame f;
  pc::Image picture;
  if (src_w == 1024) {
    f.vga.scan_out(picture, 0);
  } else {
    picture.resize(src_w, src_h);
    for (size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] = static_cast<uint8_t>(i * 7 + i / 960);
  }
  host::window::SoftwareScaler scaler;
  const host::window::PictureLayout layout =
      host::window::layout_picture({src_w, src_h, 4, 3}, w, h, host::window::ScaleMode::kSharp);
  scaler.plan(src_w, src_h, layout);
  std::vector<uint32_t> window(static_cast<size_t>(w) * static_cast<size_t>(h));
  const std::vector<uint64_t> all;  // empty: every pixel
  for (auto _ : state) {
    scaler.scale(picture.rgb.data(), all, window.data(), w, {});
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_SoftwareScale)->Args({1024, 960})->Args({1024, 1600})->Args({320, 960})->Args({320, 1600});

}  // namespace
