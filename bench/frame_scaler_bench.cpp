// One emulated picture of each mode's size to a recording frame: scaled
// alone (RGB), scaled and converted to Y4M 4:4:4 / 4:2:0, and the PNG of a
// scaled frame. CPU time per frame on one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/capture/frame_scaler.h"
#include "host/capture/png_writer.h"
#include "host/capture/y4m_writer.h"
#include "pc/image.h"

namespace {

// A picture of a 256-colour mode: runs of a few colours, as the scenes draw.
pc::Image test_picture(int w, int h) {
  pc::Image img;
  img.resize(w, h);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (x % 7 == 0) seed = seed * 1103515245u + 12345u;
      const uint8_t c = static_cast<uint8_t>(seed >> 24);
      uint8_t* p = img.rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
      p[0] = c;
      p[1] = static_cast<uint8_t>(c * 3);
      p[2] = static_cast<uint8_t>(c ^ 0x5a);
    }
  }
  return img;
}

void BM_ScaleRgb(benchmark::State& state) {
  const pc::Image src = test_picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  host::FrameScaler scaler;
  pc::Image out;
  for (auto _ : state) {
    scaler.scale(src, 1440, 1080, out);
    benchmark::DoNotOptimize(out.rgb.data());
  }
}
BENCHMARK(BM_ScaleRgb)->Args({320, 200})->Args({720, 400})->Args({1024, 768})->Unit(benchmark::kMillisecond);

void BM_ScaleY4m(benchmark::State& state) {
  const pc::Image src = test_picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  host::FrameScaler scaler;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    host::Y4mWriter::encode_scaled(src, scaler, static_cast<int>(state.range(2)), 1080, state.range(3) != 0,
                                  host::kBt709, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ScaleY4m)
    ->Args({320, 200, 1440, 0})
    ->Args({720, 400, 1440, 0})
    ->Args({1024, 768, 1440, 0})
    ->Args({320, 200, 1440, 1})
    ->Args({1024, 768, 1440, 1})
    ->Args({320, 200, 1920, 0})
    ->Unit(benchmark::kMillisecond);

void BM_PngOfScaledFrame(benchmark::State& state) {
  const pc::Image src = test_picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  host::FrameScaler scaler;
  pc::Image frame;
  scaler.scale(src, 1440, 1080, frame);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    host::encode_png(frame, out, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_PngOfScaledFrame)->Args({320, 200})->Args({1024, 768})->Unit(benchmark::kMillisecond);

}  // namespace
