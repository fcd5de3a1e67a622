#include "host/window/scaling.h"

#include <algorithm>
#include <cstdint>

#include "host/capture/frame_scaler.h"
#include "host/run/pixel_size.h"

namespace host::window {

bool parse_scale_mode(std::string_view text, ScaleMode& out, std::string* error) {
  struct Name {
    std::string_view name;
    ScaleMode mode;
  };
  static constexpr Name kNames[] = {
      {"sharp", ScaleMode::kSharp}, {"nearest", ScaleMode::kNearest}, {"linear", ScaleMode::kLinear}};
  for (const Name& n : kNames) {
    if (text == n.name) {
      out = n.mode;
      return true;
    }
  }
  if (error) *error = "--scale: '" + std::string(text) + "' is not sharp, nearest or linear";
  return false;
}

const char* scale_mode_name(ScaleMode mode) {
  switch (mode) {
    case ScaleMode::kSharp:
      return "sharp";
    case ScaleMode::kNearest:
      return "nearest";
    case ScaleMode::kLinear:
      return "linear";
  }
  return "sharp";
}

namespace {

// The whole factor of the sharp pre-scale along one axis: the smallest that
// covers the destination (so the linear pass only ever shrinks, by less
// than half, and blends no more than the one output pixel where two
// emulated pixels meet), within the largest texture.
int whole_factor(int dest, int source, int max_texture) {
  int k = std::max(1, (dest + source - 1) / source);
  if (max_texture > 0) k = std::max(1, std::min(k, max_texture / source));
  return k;
}

}  // namespace

PictureLayout layout_picture(const PictureShape& picture, int out_w, int out_h, ScaleMode mode,
                             int max_texture) {
  PictureLayout layout;
  if (picture.width <= 0 || picture.height <= 0 || out_w <= 0 || out_h <= 0) return layout;
  const int aspect_w = picture.aspect_w > 0 ? picture.aspect_w : picture.width;
  const int aspect_h = picture.aspect_h > 0 ? picture.aspect_h : picture.height;
  // The same place a recording of this size gives the picture.
  const ScaleGeometry g = plan_scale(out_w, out_h, aspect_w, aspect_h);
  layout.dest = {g.x, g.y, g.width, g.height};
  switch (mode) {
    case ScaleMode::kNearest:
      layout.smooth = false;
      break;
    case ScaleMode::kLinear:
      layout.smooth = true;
      break;
    case ScaleMode::kSharp: {
      const int kx = whole_factor(layout.dest.w, picture.width, max_texture);
      const int ky = whole_factor(layout.dest.h, picture.height, max_texture);
      if (picture.width * kx == layout.dest.w && picture.height * ky == layout.dest.h) {
        layout.smooth = false;  // whole factors fit exactly: nearest alone is the same picture
      } else {
        layout.prescale_x = kx;
        layout.prescale_y = ky;
        layout.smooth = true;
      }
      break;
    }
  }
  return layout;
}

bool parse_window_size(std::string_view text, WindowSize& out, std::string* error) {
  const std::optional<PixelSize> size = parse_pixel_size(text);
  if (!size || size->width < kMinWindowSide || size->width > kMaxWindowSide || size->height < kMinWindowSide ||
      size->height > kMaxWindowSide) {
    if (error) {
      *error = "--window: '" + std::string(text) + "' is not WIDTHxHEIGHT in pixels, each from " +
               std::to_string(kMinWindowSide) + " to " + std::to_string(kMaxWindowSide) +
               " (e.g. 1280x960)";
    }
    return false;
  }
  out = {size->width, size->height};
  return true;
}

WindowSize default_window_size(int usable_w, int usable_h) {
  if (usable_w <= 0 || usable_h <= 0) return {640, 480};
  // 90% of the area, as a 4:3 height.
  const int limit_h = std::min(usable_h * 9 / 10, usable_w * 9 / 10 * 3 / 4);
  int h = limit_h / 240 * 240;
  if (h < 480) h = std::max(3, limit_h / 3 * 3);  // small screen: the largest 4:3 that fits
  return {h / 3 * 4, h};
}

}  // namespace host::window
