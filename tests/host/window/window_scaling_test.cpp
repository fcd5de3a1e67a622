// Where the picture goes in the window, and the window's size options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/capture/frame_scaler.h"
#include "host/window/scaling.h"

namespace {

using host::window::layout_picture;
using host::window::PictureLayout;
using host::window::PictureShape;
using host::window::Rect;
using host::window::ScaleMode;
using host::window::WindowSize;

TEST(WindowScaling, EachModeInEachWindowShape) {
  struct Case {
    int src_w, src_h;
    int out_w, out_h;
    ScaleMode mode;
    int max_texture;
    Rect dest;
    int kx, ky;
    bool smooth;
  };
  constexpr ScaleMode kSharp = ScaleMode::kSharp;
  const Case cases[] = {
      // Wider than 4:3: pillar-boxed.
      {720, 400, 1920, 1080, kSharp, 0, {240, 0, 1440, 1080}, 2, 3, true},
      {320, 200, 1920, 1080, kSharp, 0, {240, 0, 1440, 1080}, 5, 6, true},
      {1024, 768, 1920, 1080, kSharp, 0, {240, 0, 1440, 1080}, 2, 2, true},
      {320, 200, 1280, 800, kSharp, 0, {106, 0, 1067, 800}, 4, 4, true},  // odd spare pixel to the right
      // Taller: letter-boxed.
      {720, 400, 800, 1000, kSharp, 0, {0, 200, 800, 600}, 2, 2, true},
      {320, 200, 800, 1000, kSharp, 0, {0, 200, 800, 600}, 3, 3, true},
      {1024, 768, 800, 1000, kSharp, 0, {0, 200, 800, 600}, 1, 1, true},
      // Exactly 4:3.
      {720, 400, 640, 480, kSharp, 0, {0, 0, 640, 480}, 1, 2, true},
      {320, 200, 640, 480, kSharp, 0, {0, 0, 640, 480}, 2, 3, true},
      {320, 200, 1280, 960, kSharp, 0, {0, 0, 1280, 960}, 4, 5, true},
      {1024, 768, 2048, 1536, kSharp, 0, {0, 0, 2048, 1536}, 1, 1, false},  // 2x2 fits exactly: nearest alone
      {320, 200, 1600, 1200, kSharp, 0, {0, 0, 1600, 1200}, 1, 1, false},  // 5x6 fits exactly
      {1024, 768, 1024, 768, kSharp, 0, {0, 0, 1024, 768}, 1, 1, false},
      // Tiny windows still get a picture of at least one pixel.
      {720, 400, 100, 50, kSharp, 0, {16, 0, 67, 50}, 1, 1, true},
      {320, 200, 100, 50, kSharp, 0, {16, 0, 67, 50}, 1, 1, true},
      {1024, 768, 100, 50, kSharp, 0, {16, 0, 67, 50}, 1, 1, true},
      {320, 200, 3, 2, kSharp, 0, {0, 0, 3, 2}, 1, 1, true},
      {720, 400, 1, 1, kSharp, 0, {0, 0, 1, 1}, 1, 1, true},
      // Nothing to draw into.
      {720, 400, 0, 0, kSharp, 0, {0, 0, 0, 0}, 1, 1, false},
      {720, 400, 640, -1, kSharp, 0, {0, 0, 0, 0}, 1, 1, false},
      // The pre-scale stays within the renderer's largest texture.
      {320, 200, 7680, 4320, kSharp, 0, {960, 0, 5760, 4320}, 18, 22, true},
      {320, 200, 7680, 4320, kSharp, 4096, {960, 0, 5760, 4320}, 12, 20, true},
      // The other modes: one pass, nearest or linear.
      {720, 400, 1920, 1080, ScaleMode::kNearest, 0, {240, 0, 1440, 1080}, 1, 1, false},
      {720, 400, 1920, 1080, ScaleMode::kLinear, 0, {240, 0, 1440, 1080}, 1, 1, true},
      {1024, 768, 1024, 768, ScaleMode::kLinear, 0, {0, 0, 1024, 768}, 1, 1, true},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.src_w) + "x" + std::to_string(c.src_h) + " in " +
                             std::to_string(c.out_w) + "x" + std::to_string(c.out_h) + " " +
                             host::window::scale_mode_name(c.mode);
    const PictureLayout got =
        layout_picture(PictureShape{c.src_w, c.src_h, 4, 3}, c.out_w, c.out_h, c.mode, c.max_texture);
    EXPECT_EQ(got.dest, c.dest) << what << ": " << got.dest.x << "," << got.dest.y << " " << got.dest.w << "x"
                                << got.dest.h;
    EXPECT_EQ(got.prescale_x, c.kx) << what;
    EXPECT_EQ(got.prescale_y, c.ky) << what;
    EXPECT_EQ(got.smooth, c.smooth) << what;
    if (!got.dest.empty()) {
      // Inside the window, centred, and 4:3 to within the rounding of one pixel.
      EXPECT_GE(got.dest.x, 0) << what;
      EXPECT_GE(got.dest.y, 0) << what;
      EXPECT_LE(got.dest.x + got.dest.w, c.out_w) << what;
      EXPECT_LE(got.dest.y + got.dest.h, c.out_h) << what;
      EXPECT_LE(std::abs(c.out_w - got.dest.w - 2 * got.dest.x), 1) << what;
      EXPECT_LE(std::abs(c.out_h - got.dest.h - 2 * got.dest.y), 1) << what;
      EXPECT_LE(std::abs(got.dest.w * 3 - got.dest.h * 4), 3) << what;
      // A sharp pre-scale is the smallest whole factor that covers the
      // destination (unless the texture bound stops it): the linear pass
      // only shrinks, and by less than half.
      if (got.prescaled() && c.max_texture == 0) {
        EXPECT_GE(c.src_w * got.prescale_x, got.dest.w) << what;
        EXPECT_GE(c.src_h * got.prescale_y, got.dest.h) << what;
        EXPECT_LT(c.src_w * (got.prescale_x - 1), got.dest.w) << what;
        EXPECT_LT(c.src_h * (got.prescale_y - 1), got.dest.h) << what;
      }
    }
  }
}

TEST(WindowScaling, PictureAspectIsTheImagesNotAlways4To3) {
  // A picture declared 1:1 fills a square.
  const PictureLayout got = layout_picture(PictureShape{200, 250, 1, 1}, 800, 600, ScaleMode::kSharp);
  EXPECT_EQ(got.dest, (Rect{100, 0, 600, 600}));
  EXPECT_EQ(got.prescale_x, 3);
  EXPECT_EQ(got.prescale_y, 3);
  EXPECT_TRUE(got.smooth);
  // An unset aspect falls back to the pixel grid's own.
  EXPECT_EQ(layout_picture(PictureShape{320, 200, 0, 0}, 640, 480, ScaleMode::kNearest).dest, (Rect{0, 40, 640, 400}));
}

TEST(WindowScaling, ParsesWindowSizes) {
  struct Case {
    const char* text;
    bool ok;
    WindowSize size;
  };
  const Case cases[] = {
      {"1280x960", true, {1280, 960}},
      {"640X480", true, {640, 480}},
      {"32x32", true, {32, 32}},
      {"16384x16384", true, {16384, 16384}},
      {"31x480", false, {}},
      {"640x16385", false, {}},
      {"0x0", false, {}},
      {"-640x480", false, {}},
      {"+640x480", false, {}},
      {" 640x480", false, {}},
      {"640x480 ", false, {}},
      {"640x480x2", false, {}},
      {"640*480", false, {}},
      {"640x", false, {}},
      {"x480", false, {}},
      {"640", false, {}},
      {"", false, {}},
      {"9999999999x480", false, {}},
      {"640.5x480", false, {}},
  };
  for (const Case& c : cases) {
    WindowSize size{7, 7};
    std::string error;
    ASSERT_EQ(host::window::parse_window_size(c.text, size, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(size, c.size) << c.text;
      EXPECT_TRUE(error.empty());
    } else {
      EXPECT_EQ(size, (WindowSize{7, 7})) << c.text;  // untouched
      EXPECT_NE(error.find("--window"), std::string::npos) << error;
      EXPECT_NE(error.find(std::string("'") + c.text + "'"), std::string::npos) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
}

// The window letterboxes exactly as a recording of the same size does:
// 4:3 kept, the other side rounded to the nearest pixel (halves up), the
// bars centred with an odd spare pixel right or below.
TEST(WindowScaling, PlacesThePictureAsARecordingDoes) {
  struct Case {
    int out_w, out_h;
    Rect dest;
  };
  const Case cases[] = {
      {1440, 1080, {0, 0, 1440, 1080}}, {640, 480, {0, 0, 640, 480}},  {1920, 1080, {240, 0, 1440, 1080}},
      {1024, 1024, {0, 128, 1024, 768}}, {1001, 750, {0, 0, 1000, 750}}, {641, 481, {0, 0, 641, 481}},
      {642, 481, {0, 0, 641, 481}},     {643, 482, {0, 0, 643, 482}},   {3, 2, {0, 0, 3, 2}},
      {2, 100, {0, 49, 2, 2}},          {100, 1, {49, 0, 1, 1}},        {1280, 800, {106, 0, 1067, 800}},
  };
  for (const Case& c : cases) {
    for (const PictureShape shape : {PictureShape{320, 200}, PictureShape{720, 400}, PictureShape{1024, 768}}) {
      const PictureLayout layout = layout_picture(shape, c.out_w, c.out_h, ScaleMode::kSharp);
      EXPECT_EQ(layout.dest, c.dest) << c.out_w << "x" << c.out_h;
      const host::ScaleGeometry g = host::plan_scale(c.out_w, c.out_h, 4, 3);
      EXPECT_EQ((Rect{g.x, g.y, g.width, g.height}), c.dest) << c.out_w << "x" << c.out_h;
    }
  }
}

TEST(WindowScaling, ParsesScaleModes) {
  struct Case {
    const char* text;
    bool ok;
    ScaleMode mode;
  };
  const Case cases[] = {
      {"sharp", true, ScaleMode::kSharp},     {"nearest", true, ScaleMode::kNearest},
      {"linear", true, ScaleMode::kLinear},   {"Sharp", false, ScaleMode::kSharp},
      {"bilinear", false, ScaleMode::kSharp}, {"", false, ScaleMode::kSharp},
  };
  for (const Case& c : cases) {
    ScaleMode mode = ScaleMode::kSharp;
    std::string error;
    ASSERT_EQ(host::window::parse_scale_mode(c.text, mode, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(mode, c.mode);
      EXPECT_STREQ(host::window::scale_mode_name(mode), c.text);
    } else {
      EXPECT_NE(error.find("sharp, nearest or linear"), std::string::npos) << error;
    }
  }
}

TEST(WindowScaling, DefaultWindowSizeSuitsTheScreen) {
  struct Case {
    int usable_w, usable_h;
    WindowSize size;
  };
  const Case cases[] = {
      {1920, 1050, {960, 720}},    // 1080p less a panel
      {2560, 1400, {1600, 1200}},  // 1440p
      {3840, 2100, {2240, 1680}},  // 2160p
      {1366, 740, {640, 480}},
      {800, 570, {640, 480}},
      {1080, 1900, {960, 720}},  // portrait: the width decides
      {640, 480, {576, 432}},    // too small for 640x480: the largest 4:3 in 90%
      {0, 0, {640, 480}},        // unknown
  };
  for (const Case& c : cases) {
    const WindowSize got = host::window::default_window_size(c.usable_w, c.usable_h);
    EXPECT_EQ(got, c.size) << c.usable_w << "x" << c.usable_h << " -> " << got.width << "x" << got.height;
    EXPECT_EQ(got.width * 3, got.height * 4);
  }
}

}  // namespace
