/*
 * Draws the picture on the CPU into the window's SDL surface and sends the window system only what
 * changed. upload() records the picture and marks the changed blocks, one 64-bit mask a row;
 * draw() scales the marked blocks into the surface and widens the rectangle to send; present()
 * waits for the pacer and sends it. Marks and rectangle outlive the call that made them, so
 * several uploads may precede a draw, and several draws a present. A picture may be drawn from the
 * caller's memory, which must then stay valid until another picture replaces it or close() is
 * called.
 */
#include "host/window/sdl/surface_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "host/window/changed_blocks.h"
#include "host/window/sdl/display_refresh.h"
#include "pc/vga.h"

namespace host::window {

namespace {

// A 16-bit 5-6-5 surface has a red mask of 0xF800, fails this test and is drawn through the
// staging buffer.
bool byte_mask(Uint32 mask) { return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u; }

// The surface takes our 32-bit pixels as they are: four bytes a pixel, each
// colour a whole byte.
bool direct_format(const SDL_Surface& s) {
  const SDL_PixelFormat& f = *s.format;
  // The pitch must divide by 4 because draw() hands it to the scaler counted in pixels.
  return f.BytesPerPixel == 4 && s.pitch % 4 == 0 && byte_mask(f.Rmask) && byte_mask(f.Gmask) &&
         byte_mask(f.Bmask);
}

// memcmp(a, b, n) == 0 for the short blocks of a row, without a call each.
bool same_bytes(const uint8_t* a, const uint8_t* b, size_t n) {
  // Eight bytes at a time, then the rest singly: 20 bytes take two words and four bytes. memcpy
  // does the loads because the rows need not be aligned.
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

bool SurfaceOutput::open(SDL_Window* window, ScaleMode scale, std::string* error) {
  close();
  // The window system's own frame buffer, not one SDL would draw through a
  // renderer of its own (the hint counts before the first surface).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_GetWindowSurface(window) == nullptr) {
    if (error) *error = std::string("cannot draw into the window: ") + SDL_GetError();
    return false;
  }
  // Set only once a surface exists: after a failed open() the window stays null and the other
  // calls return early.
  window_ = window;
  scale_ = scale;
  read_refresh_rate();
  pacer_.restart();
  // close() cleared laid_out_, so this first draw fills the whole surface with black and the
  // window does not open on stale contents.
  draw();
  present();
  return true;
}

// Only forgets the pointers: the surface belongs to SDL and the pictures to the caller. send_all_
// is set so that the next present() sends the whole window.
void SurfaceOutput::close() {
  window_ = nullptr;
  surface_ = nullptr;
  surface_pixels_ = nullptr;
  laid_out_ = false;
  picture_ = {};
  shown_ = nullptr;
  shown_indexed_ = nullptr;
  kept_ = true;
  changed_.clear();
  any_changed_ = false;
  send_all_ = true;
  send_ = {};
}

void SurfaceOutput::read_refresh_rate() { pacer_.set_refresh(display_refresh(window_)); }

void SurfaceOutput::upload(const pc::Image& picture, const std::vector<uint64_t>* marks) {
  if (!window_ || picture.width <= 0 || picture.height <= 0) return;
  const size_t row = static_cast<size_t>(picture.width) * 3;
  // A buffer too short for its stated size is ignored, and the previous picture stays.
  if (picture.rgb.size() < row * static_cast<size_t>(picture.height)) return;
  shown_indexed_ = nullptr;
  if (picture.width != picture_.width || picture.height != picture_.height || picture.aspect_w != picture_.aspect_w ||
      picture.aspect_h != picture_.aspect_h) {
    // A new shape makes the old marks meaningless, so the picture is copied whole and every block
    // of every row is marked.
    picture_ = picture;
    shown_ = nullptr;
    kept_ = true;
    changed_.assign(static_cast<size_t>(picture.height), ~uint64_t{0});
    any_changed_ = true;
    return;
  }
  const int block_width = column_block_width(picture.width);
  // The caller's marks are usable only with one mask a row and blocks as wide as the VGA's;
  // otherwise a bit would stand for other columns.
  if (marks != nullptr && marks->size() == changed_.size() && block_width == pc::Vga::kChangeBlock) {
    // Drawn from where it is: no copy.
    shown_ = &picture;
    // picture_.rgb now lags behind what is shown, so a later upload without usable marks must copy
    // everything before it can compare blocks again.
    kept_ = false;
    add_marks(changed_, *marks);
    any_changed_ = any_changed_ || any_marked(*marks);
    return;
  }
  shown_ = nullptr;
  if (!kept_) {
    // The copy is behind the pictures drawn in place: all of it again.
    picture_.rgb.assign(picture.rgb.begin(), picture.rgb.begin() + static_cast<std::ptrdiff_t>(row) * picture.height);
    kept_ = true;
    changed_.assign(static_cast<size_t>(picture.height), ~uint64_t{0});
    any_changed_ = true;
    return;
  }
  // Only the blocks that differ are kept and drawn again.
  const size_t block = static_cast<size_t>(column_block_width(picture.width)) * 3;
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* from = picture.rgb.data() + row * static_cast<size_t>(y);
    uint8_t* to = picture_.rgb.data() + row * static_cast<size_t>(y);
    uint64_t mask = 0;
    for (size_t at = 0, k = 0; at < row; at += block, ++k) {
      // The last block of a row is shorter when the width is not a multiple of the block width.
      const size_t n = std::min(block, row - at);
      if (!same_bytes(from + at, to + at, n)) {
        std::memcpy(to + at, from + at, n);
        // Bit k stands for block k, so a row must have at most 64 blocks.
        mask |= uint64_t{1} << k;
      }
    }
    if (mask == 0) continue;
    changed_[static_cast<size_t>(y)] |= mask;
    any_changed_ = true;
  }
}

void SurfaceOutput::upload(const pc::IndexedImage& picture, const std::vector<uint64_t>* marks) {
  if (!window_ || picture.width <= 0 || picture.height <= 0) return;
  if (picture.pixels.size() < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) return;
  // After an RGB picture shown_indexed_ is null, so the first indexed one counts as a new shape
  // and is marked whole.
  const bool same_shape = shown_indexed_ != nullptr && picture.width == picture_.width &&
                          picture.height == picture_.height && picture.aspect_w == picture_.aspect_w &&
                          picture.aspect_h == picture_.aspect_h;
  shown_ = nullptr;
  shown_indexed_ = &picture;
  kept_ = false;  // picture_ keeps only the shape
  if (same_shape && marks != nullptr && marks->size() == changed_.size() &&
      column_block_width(picture.width) == pc::Vga::kChangeBlock) {
    add_marks(changed_, *marks);
    any_changed_ = any_changed_ || any_marked(*marks);
    return;
  }
  picture_.width = picture.width;
  picture_.height = picture.height;
  picture_.aspect_w = picture.aspect_w;
  picture_.aspect_h = picture.aspect_h;
  picture_.rgb.clear();
  changed_.assign(static_cast<size_t>(picture.height), ~uint64_t{0});
  any_changed_ = true;
}

void SurfaceOutput::draw() {
  if (!window_) return;
  SDL_Surface* s = SDL_GetWindowSurface(window_);  // a new one after the window changed size
  if (s == nullptr) {
    surface_ = nullptr;
    return;
  }
  PictureLayout layout;
  const PictureShape shape{picture_.width, picture_.height, picture_.aspect_w, picture_.aspect_h};
  if (picture_.width > 0) layout = layout_picture(shape, s->w, s->h, scale_);
  // Any of these means the old pixels can't be built upon: another surface, size or pixel buffer,
  // or the picture placed or scaled differently.
  const bool relayout = !laid_out_ || s != surface_ || s->w != surface_w_ || s->h != surface_h_ ||
                        s->pixels != surface_pixels_ || !(layout == layout_);
  if (relayout) {
    if (s != surface_ || s->w != surface_w_ || s->h != surface_h_) read_refresh_rate();
    surface_ = s;
    surface_w_ = s->w;
    surface_h_ = s->h;
    surface_pixels_ = s->pixels;
    layout_ = layout;
    laid_out_ = true;
    // Black gives the bars around the picture, but wipes the picture too, which is why a relayout
    // marks every block below.
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    send_all_ = true;
  }
  if (layout.dest.empty()) return;
  const uint8_t* rgb = shown_ != nullptr ? shown_->rgb.data() : picture_.rgb.data();
  auto scale = [&](uint32_t* out, int pitch, const PixelFormat32& format) {
    if (shown_indexed_ != nullptr) {
      return scaler_.scale_indexed(shown_indexed_->pixels.data(), shown_indexed_->colours, changed_, out, pitch,
                                   format);
    }
    return scaler_.scale(rgb, changed_, out, pitch, format);
  };
  // plan() must stay first in this condition: after a true `relayout` the || would skip it, and
  // the scaler would keep its old plan.
  if (scaler_.plan(picture_.width, picture_.height, layout) || relayout) {
    std::fill(changed_.begin(), changed_.end(), ~uint64_t{0});
    any_changed_ = true;
  }
  if (!any_changed_) return;

  // When the lock fails the marks stay set, so the next draw() tries the same blocks again.
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
  const Rect& d = layout.dest;
  const bool direct = direct_format(*s);
  Rect drawn;
  if (direct) {
    const SDL_PixelFormat& f = *s->format;
    // Points at the top left pixel of `dest`: for a 960x720 picture at x 160, y 0, that is 160
    // pixels into the first row. The scaler's rectangle is relative to this point.
    auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(d.y) * s->pitch) + d.x;
    drawn = scale(out, s->pitch / 4, {f.Rshift, f.Gshift, f.Bshift, f.Amask});
  } else {
    // Staging holds only `dest`, without the bars, in ARGB order. The drawn part is then converted
    // to the surface's format, so the source offset leaves out d.x and d.y while the target offset
    // adds them.
    staging_.resize(static_cast<size_t>(d.w) * static_cast<size_t>(d.h));
    drawn = scale(staging_.data(), d.w, {16, 8, 0, 0xFF000000u});
    if (!drawn.empty()) {
      auto* to = static_cast<uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(d.y + drawn.y) * s->pitch +
                 (d.x + drawn.x) * s->format->BytesPerPixel;
      SDL_ConvertPixels(drawn.w, drawn.h, SDL_PIXELFORMAT_ARGB8888,
                        staging_.data() + static_cast<size_t>(drawn.y) * static_cast<size_t>(d.w) + drawn.x, d.w * 4,
                        s->format->format, to, s->pitch);
    }
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  std::fill(changed_.begin(), changed_.end(), uint64_t{0});
  any_changed_ = false;
  if (!drawn.empty()) {
    const Rect r{d.x + drawn.x, d.y + drawn.y, drawn.w, drawn.h};
    if (send_.empty()) {
      send_ = r;
    } else {
      // The right and bottom edges are taken before x and y move. Joining x 10, width 20 with x
      // 50, width 10 gives the edge 60, then x 10 and width 50.
      const int x1 = std::max(send_.x + send_.w, r.x + r.w);
      const int y1 = std::max(send_.y + send_.h, r.y + r.h);
      send_.x = std::min(send_.x, r.x);
      send_.y = std::min(send_.y, r.y);
      send_.w = x1 - send_.x;
      send_.h = y1 - send_.y;
    }
  }
}

void SurfaceOutput::present() {
  if (!window_ || !surface_) return;
  pacer_.wait();
  // With no rectangle gathered since the last present, the whole surface is sent again.
  if (send_all_ || send_.empty()) {
    SDL_UpdateWindowSurface(window_);
  } else {
    const SDL_Rect r{send_.x, send_.y, send_.w, send_.h};
    SDL_UpdateWindowSurfaceRects(window_, &r, 1);
  }
  send_all_ = false;
  send_ = {};
}

// Reads back the surface, bars included, as tightly packed RGB rows. `out` is resized before the
// lock and the conversion, so its contents count only when the result is true.
bool SurfaceOutput::read_pixels(pc::Image& out) {
  SDL_Surface* s = window_ ? SDL_GetWindowSurface(window_) : nullptr;
  if (s == nullptr || s->w <= 0 || s->h <= 0) return false;
  out.resize(s->w, s->h);
  out.aspect_w = s->w;  // square pixels
  out.aspect_h = s->h;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
  const bool ok = SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_RGB24,
                                    out.rgb.data(), s->w * 3) == 0;
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  return ok;
}

}  // namespace host::window
