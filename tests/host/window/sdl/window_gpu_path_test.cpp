// The window's GPU path where the renderer draws on the CPU: only what
// changed is uploaded and drawn again, and the window ends up with the very
// pixels the picture drawn whole gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/run/show_control.h"
#include "host/window/renderer_choice.h"
#include "host/window/window.h"
#include "pc/dos.h"
#include "pc/image.h"

#include "support/scoped_env.h"

namespace {

using host::window::RendererChoice;
using test::ScopedEnv;

// Waits for the start of `n` vertical retraces: a frame is shown between.
void wait_retraces(int n) {
  for (int i = 0; i < n; ++i) {
    while ((inp(0x3DA) & 8) != 0) {
    }
    while ((inp(0x3DA) & 8) == 0) {
    }
  }
}

void mode_13h() {
  REGS r{};
  r.h.ah = 0x00;
  r.h.al = 0x13;
  int86(0x10, &r, &r);
}

uint8_t final_colour(int x, int y) { return static_cast<uint8_t>(32 + (x / 3 + y / 2) % 72); }

// Mode 13h: rows in `band` pixel bands, a retrace after each, the bottom
// right pixel yellow.
void draw_final(int band) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) pokeb(0xA000, static_cast<uint16_t>(y * 320 + x), final_colour(x, y));
    if ((y + 1) % band == 0) wait_retraces(1);
  }
  pokeb(0xA000, 63999, 14);
}

// The bottom right pixel white: the picture is complete.
void finish() {
  pokeb(0xA000, 63999, 15);
  while (getch() != 27) {
  }
}

// The final picture drawn over another one, in bands with frames between,
// with small changes here and there that are undone a frame later.
int drawn_over() {
  mode_13h();
  wait_retraces(70);  // the window settled: its first whole draws done
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) pokeb(0xA000, static_cast<uint16_t>(y * 320 + x), static_cast<uint8_t>((x ^ y) & 31));
  }
  wait_retraces(3);
  draw_final(13);
  for (const int at : {0, 319, 321 * 57, 320 * 199 - 1, 320 * 120 + 160}) {
    const auto offset = static_cast<uint16_t>(at);
    const uint8_t was = peekb(0xA000, offset);
    pokeb(0xA000, offset, 4);
    wait_retraces(1);
    pokeb(0xA000, offset, was);
    wait_retraces(1);
  }
  finish();
  return 0;
}

// The window's content once the final picture is shown, and again after an
// exposure has had it drawn whole.
struct TwoReads {
  pc::Image drawn_by_parts;
  pc::Image drawn_whole;
};
TwoReads window_output(int w, int h) {
  TwoReads reads;
  host::window::WindowOptions options;
  options.width = w;
  options.height = h;
  options.mute = true;
  options.renderer = RendererChoice::kGpu;
  int ticks = 0;
  options.on_tick = [&](host::window::WindowProbe& probe) {
    if (reads.drawn_whole.width > 0) return;
    const pc::Image* picture = probe.shown_picture();
    if (!picture || picture->width != 320) return;
    if (picture->rgb[picture->rgb.size() - 1] < 250) return;  // white, not yellow: complete
    ++ticks;
    if (ticks == 3) {  // a few draws with nothing new
      if (!probe.read_output(reads.drawn_by_parts)) ADD_FAILURE() << "the window cannot be read back";
      probe.expose();
    } else if (ticks == 6) {
      if (!probe.read_output(reads.drawn_whole)) ADD_FAILURE() << "the window cannot be read back";
      probe.close();
    }
  };
  host::ShowControl control(host::ShowOptions{});
  std::string error;
  EXPECT_TRUE(control.start(&error)) << error;
  const int status = host::window::run_window(pc::MachineConfig{}, control, options, drawn_over, &error);
  EXPECT_EQ(status, 0) << error;
  return reads;
}

void expect_parts_make_the_whole() {
  for (const auto& [w, h] : {std::pair{960, 720}, std::pair{800, 450}, std::pair{1000, 500}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const TwoReads reads = window_output(w, h);
    ASSERT_EQ(reads.drawn_by_parts.width, w);
    ASSERT_EQ(reads.drawn_whole.width, w);
    size_t differ = 0;
    size_t first = 0;
    for (size_t i = 0; i < reads.drawn_whole.rgb.size(); ++i) {
      if (reads.drawn_by_parts.rgb[i] == reads.drawn_whole.rgb[i]) continue;
      if (differ++ == 0) first = i / 3;
    }
    EXPECT_EQ(differ, 0u) << "channels that differ, the first at " << first % static_cast<size_t>(w) << ","
                          << first / static_cast<size_t>(w);
  }
}

TEST(WindowGpuPath, RedrawsOfWhatChangedGiveThePictureDrawnWhole) {
  // SDL's software renderer under the dummy driver draws on the CPU and
  // keeps its back buffer: the path that redraws only what changed.
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  expect_parts_make_the_whole();
}

TEST(WindowGpuPathXvfb, RedrawsOfWhatChangedGiveThePictureDrawnWhole) {
  ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY (start Xvfb to run this test)";
  // OpenGL on a software rasteriser, as under Xvfb.
  expect_parts_make_the_whole();
}

}  // namespace
