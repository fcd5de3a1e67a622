// scaling.h - where the emulated picture goes in the window, and how it is
// enlarged. Pure geometry: no SDL types, so it is tested on its own.
//
// Every mode is shown at its display aspect (4:3), whatever its pixel grid:
// 320x200 and 720x400 have tall pixels, 1024x768 square ones. The picture is
// centred and letter- or pillar-boxed in black when the window's shape
// differs.
//
// Scale modes:
//   sharp    a whole-number pre-scale with nearest sampling (per axis, the
//            smallest factor that covers the destination), then linear
//            filtering down to the destination: every emulated pixel is a
//            solid block, and only the output pixel where two of them meet
//            is blended, which takes up the fraction a non-whole factor
//            leaves (so no pixel is a whole output pixel wider than
//            another). When a whole factor fits exactly, nothing is
//            filtered.
//   nearest  nearest sampling straight to the destination (crisp, but
//            pixel widths differ by one when the factor is not whole).
//   linear   linear filtering straight to the destination (soft).
#pragma once

#include <string>
#include <string_view>

namespace host::window {

enum class ScaleMode { kSharp, kNearest, kLinear };

// "sharp", "nearest" or "linear"; false with `error` set (one line naming
// the choices) otherwise.
bool parse_scale_mode(std::string_view text, ScaleMode& out, std::string* error);
const char* scale_mode_name(ScaleMode mode);

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;

  bool empty() const { return w <= 0 || h <= 0; }
  bool operator==(const Rect&) const = default;
};

// The emulated picture: its pixel grid and its display aspect.
struct PictureShape {
  int width = 0;
  int height = 0;
  int aspect_w = 4;
  int aspect_h = 3;
};

struct PictureLayout {
  Rect dest;           // in output pixels; empty when there is nothing to draw
  int prescale_x = 1;  // whole-number nearest pre-scale (sharp); 1 = none
  int prescale_y = 1;
  bool smooth = false;  // the pass into `dest` filters linearly

  bool prescaled() const { return prescale_x > 1 || prescale_y > 1; }
  bool operator==(const PictureLayout&) const = default;
};

// The largest rectangle of the picture's aspect that fits `out_w` x `out_h`,
// placed as a recording of that size places it (host::plan_scale: centred,
// odd spare pixels right and below), and how to scale into it.
// `max_texture` bounds the pre-scaled picture's sides (0: no bound).
PictureLayout layout_picture(const PictureShape& picture, int out_w, int out_h, ScaleMode mode,
                             int max_texture = 0);

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

inline constexpr int kMinWindowSide = 32;
inline constexpr int kMaxWindowSide = 16384;

// "WIDTHxHEIGHT" (x or X), each side from kMinWindowSide to kMaxWindowSide;
// false with a one-line `error` otherwise.
bool parse_window_size(std::string_view text, WindowSize& out, std::string* error);

// The size a window opens at on a desktop whose usable area is
// `usable_w` x `usable_h`: 4:3, a multiple of 320x240 (320-wide pictures
// then scale by a whole number across), the largest that fits in 90% of the
// area and at least 640x480; a screen too small for that gets the largest
// 4:3 size that fits in 90% of it. 640x480 when the area is unknown (0).
WindowSize default_window_size(int usable_w, int usable_h);

}  // namespace host::window
