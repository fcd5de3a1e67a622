// The window's software presentation path: the CPU scaler against the GPU
// path's two passes worked out literally, redrawing only what changed, the
// choice of path, and both paths showing the same picture in a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/window/renderer_choice.h"
#include "host/window/scaling.h"
#include "host/window/software_scaler.h"
#include "host/window/window.h"
#include "host/run/show_control.h"
#include "pc/dos.h"
#include "pc/image.h"

#include "support/noise_image.h"
#include "support/scoped_env.h"

namespace {

using host::window::layout_picture;
using host::window::PictureLayout;
using host::window::PixelFormat32;
using host::window::Rect;
using host::window::RendererChoice;
using host::window::ScaleMode;
using host::window::SoftwareScaler;

using test::noise_image;

// What the GPU path draws, pass by pass: the picture enlarged by whole
// factors with nearest sampling, then sampled by a texture filter (texel
// centres, clamped at the edges, an 8-bit fraction) or by nearest sampling.
pc::Image gpu_passes(const pc::Image& picture, const PictureLayout& layout) {
  const int kx = layout.prescale_x;
  const int ky = layout.prescale_y;
  const int sw = picture.width * kx;
  const int sh = picture.height * ky;
  auto texel = [&](int x, int y, int c) {
    x = std::clamp(x, 0, sw - 1);
    y = std::clamp(y, 0, sh - 1);
    return picture.rgb[(static_cast<size_t>(y / ky) * picture.width + x / kx) * 3 + c];
  };
  pc::Image out;
  out.resize(layout.dest.w, layout.dest.h);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const double u = (x + 0.5) * sw / out.width;
      const double v = (y + 0.5) * sh / out.height;
      for (int c = 0; c < 3; ++c) {
        double value = 0;
        if (!layout.smooth) {
          value = texel(static_cast<int>(u), static_cast<int>(v), c);
        } else {
          const double fu = u - 0.5;
          const double fv = v - 0.5;
          const int x0 = static_cast<int>(std::floor(fu));
          const int y0 = static_cast<int>(std::floor(fv));
          const double wx = fu < 0 ? 0 : std::floor((fu - x0) * 256) / 256;
          const double wy = fv < 0 ? 0 : std::floor((fv - y0) * 256) / 256;
          value = (1 - wy) * ((1 - wx) * texel(x0, y0, c) + wx * texel(x0 + 1, y0, c)) +
                  wy * ((1 - wx) * texel(x0, y0 + 1, c) + wx * texel(x0 + 1, y0 + 1, c));
        }
        out.rgb[(static_cast<size_t>(y) * out.width + x) * 3 + c] = static_cast<uint8_t>(std::floor(value + 0.5));
      }
    }
  }
  return out;
}

// The scaler's output (red, green, blue from the top byte down) as RGB.
pc::Image as_rgb(const std::vector<uint32_t>& pixels, int w, int h) {
  pc::Image out;
  out.resize(w, h);
  for (size_t i = 0; i < pixels.size(); ++i) {
    out.rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
    out.rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    out.rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
  }
  return out;
}

// The first pixel where two pictures differ by more than `tolerance`, or "".
std::string first_difference(const pc::Image& a, const pc::Image& b, int tolerance) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    if (std::abs(a.rgb[i] - b.rgb[i]) > tolerance) {
      const size_t p = i / 3;
      return "at " + std::to_string(p % a.width) + "," + std::to_string(p / a.width) + " channel " +
             std::to_string(i % 3) + ": " + std::to_string(a.rgb[i]) + " against " + std::to_string(b.rgb[i]);
    }
  }
  return "";
}

struct ScaleCase {
  const char* what;
  int src_w, src_h, out_w, out_h;
  ScaleMode mode;
};

const ScaleCase kScaleCases[] = {
    {"320x200 in 960x720, sharp (4 x 4, filtered down)", 320, 200, 960, 720, ScaleMode::kSharp},
    {"720x400 in 800x450, sharp (1 x 2)", 720, 400, 800, 450, ScaleMode::kSharp},
    {"1024x768 in 960x720, sharp (a plain linear shrink)", 1024, 768, 960, 720, ScaleMode::kSharp},
    {"320x200 in 1600x1200, sharp (5 x 6 fits: nearest)", 320, 200, 1600, 1200, ScaleMode::kSharp},
    {"320x200 in 1000x500, nearest", 320, 200, 1000, 500, ScaleMode::kNearest},
    {"320x200 in 700x1000, linear", 320, 200, 700, 1000, ScaleMode::kLinear},
};

TEST(WindowSoftwareScaler, DrawsWhatTheGpuPassesDraw) {
  for (const ScaleCase& c : kScaleCases) {
    SCOPED_TRACE(c.what);
    const pc::Image picture = noise_image(c.src_w, c.src_h, 7);
    const PictureLayout layout = layout_picture({c.src_w, c.src_h, 4, 3}, c.out_w, c.out_h, c.mode);
    SoftwareScaler scaler;
    ASSERT_TRUE(scaler.plan(c.src_w, c.src_h, layout));
    std::vector<uint32_t> out(static_cast<size_t>(layout.dest.w) * layout.dest.h, 0);
    const Rect drawn = scaler.scale(picture.rgb.data(), {}, out.data(), layout.dest.w, PixelFormat32{});
    EXPECT_EQ(drawn, (Rect{0, 0, layout.dest.w, layout.dest.h}));
    EXPECT_EQ(first_difference(as_rgb(out, layout.dest.w, layout.dest.h), gpu_passes(picture, layout), 0), "");
  }
}

TEST(WindowSoftwareScaler, RedrawsOnlyWhatAChangedBlockReaches) {
  for (const ScaleCase& c : kScaleCases) {
    SCOPED_TRACE(c.what);
    pc::Image picture = noise_image(c.src_w, c.src_h, 11);
    const PictureLayout layout = layout_picture({c.src_w, c.src_h, 4, 3}, c.out_w, c.out_h, c.mode);
    SoftwareScaler scaler;
    scaler.plan(c.src_w, c.src_h, layout);
    std::vector<uint32_t> out(static_cast<size_t>(layout.dest.w) * layout.dest.h, 0);
    scaler.scale(picture.rgb.data(), {}, out.data(), layout.dest.w, PixelFormat32{});

    // Two pixels change: one in the middle, one at the bottom right corner.
    const int block = host::window::column_block_width(c.src_w);
    std::vector<uint64_t> changed(static_cast<size_t>(c.src_h), 0);
    for (const auto& [x, y] : {std::pair{c.src_w / 2, c.src_h / 2}, std::pair{c.src_w - 1, c.src_h - 1}}) {
      picture.rgb[(static_cast<size_t>(y) * c.src_w + x) * 3 + 1] ^= 0xFF;
      changed[static_cast<size_t>(y)] |= uint64_t{1} << (x / block);
    }
    EXPECT_FALSE(scaler.plan(c.src_w, c.src_h, layout));
    const Rect drawn = scaler.scale(picture.rgb.data(), changed, out.data(), layout.dest.w, PixelFormat32{});
    EXPECT_EQ(first_difference(as_rgb(out, layout.dest.w, layout.dest.h), gpu_passes(picture, layout), 0), "");
    EXPECT_EQ(drawn.x + drawn.w, layout.dest.w);
    EXPECT_EQ(drawn.y + drawn.h, layout.dest.h);
    EXPECT_LT(static_cast<int64_t>(drawn.w) * drawn.h, static_cast<int64_t>(layout.dest.w) * layout.dest.h / 3)
        << "the redrawn rectangle is most of the picture";

    // Nothing marked: nothing drawn.
    const Rect none = scaler.scale(picture.rgb.data(), std::vector<uint64_t>(changed.size(), 0), out.data(),
                                   layout.dest.w, PixelFormat32{});
    EXPECT_TRUE(none.empty());
  }
}

TEST(WindowRendererChoice, NamesAndSoftwareRasterisers) {
  RendererChoice choice = RendererChoice::kGpu;
  EXPECT_TRUE(host::window::parse_renderer_choice("software", choice, nullptr));
  EXPECT_EQ(choice, RendererChoice::kSoftware);
  std::string error;
  EXPECT_FALSE(host::window::parse_renderer_choice("opengl", choice, &error));
  EXPECT_EQ(error, "--renderer: 'opengl' is not auto, gpu or software");

  struct Case {
    const char* gl_renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa X11 (Software Rasterizer)", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::window::names_software_rasteriser(c.gl_renderer), c.software) << c.gl_renderer;
  }
}

// ---- both paths in a window -------------------------------------------------

using test::ScopedEnv;

// Mode 13h: colours that change from pixel to pixel in both directions (so
// every blend shows), the bottom right pixel white and drawn last.
int colour_picture() {
  REGS r{};
  r.h.ah = 0x00;
  r.h.al = 0x13;
  int86(0x10, &r, &r);
  for (uint16_t y = 0; y < 200; ++y) {
    for (uint16_t x = 0; x < 320; ++x) {
      pokeb(0xA000, static_cast<uint16_t>(y * 320 + x), static_cast<uint8_t>(32 + (x / 3 + y / 2) % 72));
    }
  }
  pokeb(0xA000, 63999, 15);
  while (getch() != 27) {
  }
  return 0;
}

// The window's content once the picture is complete, drawn by `renderer`.
pc::Image window_output(RendererChoice renderer, int w, int h) {
  pc::Image shown;
  host::window::WindowOptions options;
  options.width = w;
  options.height = h;
  options.mute = true;
  options.renderer = renderer;
  options.on_tick = [&](host::window::WindowProbe& probe) {
    if (shown.width > 0) return;
    const pc::Image* picture = probe.shown_picture();
    if (!picture || picture->width != 320) return;
    const size_t last = picture->rgb.size() - 3;
    if (picture->rgb[last] < 128) return;
    if (!probe.read_output(shown)) ADD_FAILURE() << "the window cannot be read back";
    probe.close();
  };
  host::ShowControl control(host::ShowOptions{});
  std::string error;
  EXPECT_TRUE(control.start(&error)) << error;
  const int status = host::window::run_window(pc::MachineConfig{}, control, options, colour_picture, &error);
  EXPECT_EQ(status, 0) << error;
  return shown;
}

// Both paths' pictures of the same frame, at a size that filters and one
// that pre-scales unevenly, agree within `tolerance` in every channel.
void expect_paths_agree(int tolerance) {
  for (const auto& [w, h] : {std::pair{960, 720}, std::pair{800, 450}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const pc::Image gpu = window_output(RendererChoice::kGpu, w, h);
    const pc::Image software = window_output(RendererChoice::kSoftware, w, h);
    ASSERT_EQ(gpu.width, w);
    ASSERT_EQ(software.width, w);
    EXPECT_EQ(first_difference(software, gpu, tolerance), "");
  }
}

TEST(WindowSoftwarePath, ShowsTheGpuPathsPicture) {
  // SDL's own software renderer stands in for the GPU under the dummy
  // driver; its filter rounds a little differently (by up to 2 steps).
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  expect_paths_agree(2);
}

TEST(WindowSoftwarePathXvfb, ShowsTheGpuPathsPictureInARealWindow) {
  ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY (start Xvfb to run this test)";
  // OpenGL's texture filter: within one step.
  expect_paths_agree(1);
}

}  // namespace
