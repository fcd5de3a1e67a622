#include "host/window/sdl/video_output.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/window/changed_blocks.h"
#include "host/window/redraw_area.h"
#include "host/window/sdl/display_refresh.h"
#include "pc/vga.h"

namespace host::window {

namespace {

constexpr const char* kTitle = "moonvale";

// Mesa's CPU rasteriser (llvmpipe) otherwise starts a thread for every
// processor, and for the two quads of a picture the threads cost more in
// waking and waiting than they share out: one thread beside the drawing one
// draws the same pixels for about two thirds of the CPU time. Graphics drivers do not
// read the variable; a value set in the environment stands.
constexpr const char* kRasteriserThreadsVariable = "LP_NUM_THREADS";
constexpr const char* kRasteriserThreads = "1";

// Changed rows fewer than this many rows apart are drawn as one band (a
// draw of its own costs more than the rows between), of at most
// kBandRows rows (each band as wide as its own changes).
constexpr int kBandGap = 8;
constexpr int kBandRows = 32;

SDL_ScaleMode sdl_scale(bool smooth) { return smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest; }

// The OpenGL renderer string of the current context ("" without one).
std::string gl_renderer_string() {
  if (SDL_GL_GetCurrentContext() == nullptr) return "";
  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  const auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const GLubyte* text = get ? get(GL_RENDERER) : nullptr;
  return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

VideoOutput::~VideoOutput() { close(); }

bool VideoOutput::open(const VideoSettings& settings, std::string* error) {
  close();
  scale_ = settings.scale;
  WindowSize size{settings.width, settings.height};
  if (size.width <= 0 || size.height <= 0) {
    SDL_Rect usable{};
    size = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? default_window_size(usable.w, usable.h)
                                                        : default_window_size(0, 0);
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height, flags);
  if (!window_) {
    if (error) *error = std::string("cannot create a window: ") + SDL_GetError();
    return false;
  }
  window_id_ = SDL_GetWindowID(window_);
  fullscreen_ = settings.fullscreen;
  SDL_SetWindowMinimumSize(window_, kMinWindowSide, kMinWindowSide);
  if (fullscreen_) SDL_ShowCursor(SDL_DISABLE);

  // A window surface is the window system's own frame buffer, never one
  // SDL draws through a renderer of its own.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  std::string why;
  if (settings.renderer != RendererChoice::kSoftware) {
    if (!create_renderer(&why) && settings.renderer == RendererChoice::kGpu) {
      if (error) *error = why;
      close();
      return false;
    }
    // A renderer that draws on the CPU anyway costs several times what the
    // software path does for the same picture.
    if (renderer_ && settings.renderer == RendererChoice::kAuto && renderer_draws_on_cpu()) destroy_renderer();
  }
  if (renderer_) {
    start_pacing();
    return true;
  }
  if (surface_.open(window_, scale_, &why)) return true;
  // No surface to draw into: the renderer after all, unless it was refused.
  if (settings.renderer == RendererChoice::kAuto && create_renderer(&why)) {
    start_pacing();
    return true;
  }
  if (error) *error = why;
  close();
  return false;
}

void VideoOutput::start_pacing() {
  paced_ = !vsync_ || renderer_draws_on_cpu();
  pacer_.set_refresh(paced_ ? display_refresh(window_) : PresentPacer::Clock::duration{});
  pacer_.restart();
}

bool VideoOutput::create_renderer(std::string* error) {
  setenv(kRasteriserThreadsVariable, kRasteriserThreads, 0);
  // Presents wait for the vertical blank wherever the driver can.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    if (error) *error = std::string("cannot create a renderer for the window: ") + SDL_GetError();
    return false;
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    renderer_name_ = info.name ? info.name : "";
    targets_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    if (info.max_texture_width > 0 && info.max_texture_height > 0) {
      max_texture_ = std::min(info.max_texture_width, info.max_texture_height);
    }
  }
  cpu_raster_ = opengl_on_cpu();
  keeps_back_buffer_ = cpu_raster_ && back_buffer_kept();
  redraw_all_ = true;
  draw();
  present();
  return true;
}

bool VideoOutput::back_buffer_kept() {
  // Two colours next to black: nothing shows before the first picture.
  constexpr uint8_t kFirst[3] = {0, 0, 1};
  constexpr uint8_t kSecond[3] = {1, 0, 0};
  for (const uint8_t* c : {kFirst, kSecond}) {
    SDL_SetRenderDrawColor(renderer_, c[0], c[1], c[2], 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
  }
  uint8_t seen[3] = {};
  const SDL_Rect corner{0, 0, 1, 1};
  return SDL_RenderReadPixels(renderer_, &corner, SDL_PIXELFORMAT_RGB24, seen, 3) == 0 &&
         std::memcmp(seen, kSecond, 3) == 0;
}

void VideoOutput::destroy_renderer() {
  drop_textures();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  renderer_name_ = "";
  targets_ = false;
  vsync_ = false;
  max_texture_ = 0;
  cpu_raster_ = false;
  keeps_back_buffer_ = false;
}

bool VideoOutput::renderer_draws_on_cpu() const {
  SDL_RendererInfo info{};
  if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0) return false;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  const char* name = info.name ? info.name : "";
  return std::strcmp(name, "software") == 0 || opengl_on_cpu();
}

bool VideoOutput::opengl_on_cpu() const {
  SDL_RendererInfo info{};
  if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0 || info.name == nullptr) return false;
  return std::strncmp(info.name, "opengl", 6) == 0 && names_software_rasteriser(gl_renderer_string());
}

void VideoOutput::close() {
  destroy_renderer();
  surface_.close();
  if (window_) {
    if (fullscreen_) SDL_ShowCursor(SDL_ENABLE);
    SDL_DestroyWindow(window_);
  }
  window_ = nullptr;
  window_id_ = 0;
}

void VideoOutput::drop_textures() {
  if (picture_) SDL_DestroyTexture(picture_);
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  picture_ = nullptr;
  prescaled_ = nullptr;
  prescaled_w_ = 0;
  prescaled_h_ = 0;
  picture_fresh_ = false;
  redraw_all_ = true;
}

bool VideoOutput::ensure_picture_texture(int width, int height) {
  int w = 0;
  int h = 0;
  if (picture_ && SDL_QueryTexture(picture_, nullptr, nullptr, &w, &h) == 0 && w == width && h == height) return true;
  if (picture_) SDL_DestroyTexture(picture_);
  // Where the renderer draws on the CPU, written by the CPU in the byte
  // order of the rasteriser's own RGBA textures (red first: an upload is a
  // copy, where the other order is converted texel by texel), with no
  // conversion of SDL's either.
  const Uint32 format = cpu_raster_ ? SDL_PIXELFORMAT_BGR888 : SDL_PIXELFORMAT_RGB24;
  picture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
  picture_fresh_ = false;
  return picture_ != nullptr;
}

bool VideoOutput::ensure_prescaled_texture(int width, int height) {
  if (prescaled_ && prescaled_w_ == width && prescaled_h_ == height) return true;
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
  prescaled_w_ = prescaled_ ? width : 0;
  prescaled_h_ = prescaled_ ? height : 0;
  return prescaled_ != nullptr;
}

bool VideoOutput::refresh_picture_texture(const std::vector<Rect>& changed) {
  if (!ensure_picture_texture(held_.width, held_.height)) return false;
  const int pitch = held_.width * 3;
  if (!picture_fresh_) {
    SDL_UpdateTexture(picture_, nullptr, held_.rgb.data(), pitch);
  } else {
    for (const Rect& band : changed) {
      const SDL_Rect rect{band.x, band.y, band.w, band.h};
      const size_t at = static_cast<size_t>(band.y) * static_cast<size_t>(pitch) + static_cast<size_t>(band.x) * 3;
      SDL_UpdateTexture(picture_, &rect, held_.rgb.data() + at, pitch);
    }
  }
  picture_fresh_ = true;
  return true;
}

bool VideoOutput::refresh_expanded_texture(int kx, int ky, const std::vector<Rect>& changed) {
  if (!ensure_picture_texture(held_.width * kx, held_.height * ky)) return false;
  if (!picture_fresh_) return expand_into_texture(kx, ky, {0, 0, held_.width, held_.height});
  for (const Rect& band : changed) {
    if (!expand_into_texture(kx, ky, band)) return false;
  }
  return true;
}

bool VideoOutput::expand_into_texture(int kx, int ky, const Rect& area) {
  // Each picture pixel as a kx x ky block of texels: what nearest sampling
  // by whole factors draws.
  const SDL_Rect rect{area.x * kx, area.y * ky, area.w * kx, area.h * ky};
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, &rect, &pixels, &pitch) != 0) {
    picture_fresh_ = false;
    return false;
  }
  auto* out = static_cast<uint8_t*>(pixels);
  const size_t picture_pitch = static_cast<size_t>(held_.width) * 3;
  for (int y = 0; y < area.h; ++y) {
    const uint8_t* in = held_.rgb.data() + static_cast<size_t>(area.y + y) * picture_pitch + static_cast<size_t>(area.x) * 3;
    auto* row = reinterpret_cast<uint32_t*>(out);
    if (kx == 1) {
      for (int x = 0; x < area.w; ++x, in += 3) row[x] = 0xFF000000u | uint32_t{in[2]} << 16 | uint32_t{in[1]} << 8 | in[0];
    } else {
      for (int x = 0; x < area.w; ++x, in += 3) {
        const uint32_t texel = 0xFF000000u | uint32_t{in[2]} << 16 | uint32_t{in[1]} << 8 | in[0];
        for (int k = 0; k < kx; ++k) *row++ = texel;
      }
    }
    const uint8_t* first = out;
    out += pitch;
    for (int k = 1; k < ky; ++k, out += pitch) std::memcpy(out, first, static_cast<size_t>(rect.w) * 4);
  }
  SDL_UnlockTexture(picture_);
  picture_fresh_ = true;
  return true;
}

void VideoOutput::upload(const Frame& frame) {
  // The marks against the frame uploaded before, if the frame has them.
  const std::vector<uint64_t>* marks = nullptr;
  if (uploaded_serial_ != 0 && frame.serial == uploaded_serial_ + 1) marks = &frame.changed;
  if (uploaded_serial_ != 0 && frame.serial == uploaded_serial_ + 2) marks = &frame.changed_since_two;
  if (marks != nullptr && marks->size() != static_cast<size_t>(std::max(frame.height(), 0))) marks = nullptr;
  uploaded_serial_ = frame.serial;
  if (!frame.is_indexed) {
    upload(frame.picture, marks);
  } else if (!renderer_) {
    surface_.upload(frame.indexed, marks);  // its palette applied as it is scaled
  } else {
    apply_palette(frame.indexed, converted_);
    upload(converted_, marks);
  }
}

void VideoOutput::upload(const pc::Image& picture) {
  uploaded_serial_ = 0;
  upload(picture, nullptr);
}

void VideoOutput::upload(const pc::Image& picture, const std::vector<uint64_t>* marks) {
  if (!renderer_) {
    surface_.upload(picture, marks);
    return;
  }
  if (picture.width <= 0 || picture.height <= 0) return;
  if (picture.rgb.size() < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3) return;
  const bool kept = held_.width == picture.width && held_.height == picture.height;
  if (kept && marks != nullptr) {
    // What changed since the picture uploaded last; the textures take it
    // at the next draw.
    copy_marked(picture, held_, *marks, pc::Vga::kChangeBlock);
    add_marks(changed_, *marks);
  } else {
    held_ = picture;
    changed_.assign(static_cast<size_t>(picture.height), ~uint64_t{0});
    picture_fresh_ = false;
  }
  shape_ = {picture.width, picture.height, picture.aspect_w, picture.aspect_h};
}

void VideoOutput::draw() {
  if (!renderer_) {
    surface_.draw();
    return;
  }
  int out_w = 0;
  int out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const ScaleMode mode = scale_ == ScaleMode::kSharp && !targets_ ? ScaleMode::kLinear : scale_;
  PictureLayout layout;
  if (held_.width > 0) layout = layout_picture(shape_, out_w, out_h, mode, max_texture_);
  if (out_w != drawn_w_ || out_h != drawn_h_ || !(layout == drawn_layout_)) redraw_all_ = true;
  drawn_w_ = out_w;
  drawn_h_ = out_h;
  drawn_layout_ = layout;

  // The textures brought up to the picture; what they lacked is what the
  // window lacks.
  const std::vector<Rect> changed = marked_bands(changed_, held_.width, pc::Vga::kChangeBlock, kBandGap, kBandRows);
  std::fill(changed_.begin(), changed_.end(), 0);
  SDL_Texture* source = nullptr;
  if (!layout.dest.empty()) {
    if (cpu_raster_) {
      // The pre-scale's texels written here: the renderer draws one pass.
      const int kx = layout.prescale_x;
      const int ky = layout.prescale_y;
      if (kx != expanded_x_ || ky != expanded_y_) picture_fresh_ = false;
      expanded_x_ = kx;
      expanded_y_ = ky;
      if (refresh_expanded_texture(kx, ky, changed)) source = picture_;
    } else if (refresh_picture_texture(changed)) {
      source = picture_;
      if (layout.prescaled() &&
          ensure_prescaled_texture(shape_.width * layout.prescale_x, shape_.height * layout.prescale_y) &&
          SDL_SetRenderTarget(renderer_, prescaled_) == 0) {
        SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
        SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
        source = prescaled_;
      }
    }
  }
  SDL_SetRenderTarget(renderer_, nullptr);

  const SDL_Rect dest{layout.dest.x, layout.dest.y, layout.dest.w, layout.dest.h};
  if (keeps_back_buffer_ && !redraw_all_ && source != nullptr) {
    // The back buffer holds the last picture: only what the change reaches.
    const std::vector<Rect> areas = output_areas(changed, shape_, layout);
    if (areas.empty()) return;
    SDL_SetTextureScaleMode(source, sdl_scale(layout.smooth));
    for (const Rect& area : areas) {
      const SDL_Rect clip{area.x, area.y, area.w, area.h};
      SDL_RenderSetClipRect(renderer_, &clip);
      SDL_RenderCopy(renderer_, source, nullptr, &dest);
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
    drew_ = true;
    return;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (source != nullptr) {
    SDL_SetTextureScaleMode(source, sdl_scale(layout.smooth));
    SDL_RenderCopy(renderer_, source, nullptr, &dest);
  }
  redraw_all_ = false;
  drew_ = true;
}

void VideoOutput::present() {
  if (renderer_) {
    // A back buffer that keeps its content and was not drawn into is what
    // the window shows already.
    if (keeps_back_buffer_ && !drew_) return;
    if (paced_) pacer_.wait();
    SDL_RenderPresent(renderer_);
    drew_ = false;
  } else {
    surface_.present();
  }
}

bool VideoOutput::read_pixels(pc::Image& out) {
  if (!renderer_) return surface_.read_pixels(out);
  int out_w = 0;
  int out_h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0 || out_w <= 0 || out_h <= 0) return false;
  out.resize(out_w, out_h);
  out.aspect_w = out_w;  // square pixels
  out.aspect_h = out_h;
  return SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, out.rgb.data(), out_w * 3) == 0;
}

void VideoOutput::set_fullscreen(bool on) {
  if (!window_ || on == fullscreen_) return;
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return;
  fullscreen_ = on;
  SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
}

bool VideoOutput::hidden() const {
  return !window_ || (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

}  // namespace host::window
