#include "host/window/sdl/video_output.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstring>

#include "host/window/changed_blocks.h"
#include "host/window/sdl/display_refresh.h"

namespace host::window {

namespace {

constexpr const char* kTitle = "moonvale";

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
  draw();
  present();
  return true;
}

void VideoOutput::destroy_renderer() {
  drop_textures();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  renderer_name_ = "";
  targets_ = false;
  vsync_ = false;
  max_texture_ = 0;
}

bool VideoOutput::renderer_draws_on_cpu() const {
  SDL_RendererInfo info{};
  if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0) return false;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  const char* name = info.name ? info.name : "";
  if (std::strcmp(name, "software") == 0) return true;
  return std::strncmp(name, "opengl", 6) == 0 && names_software_rasteriser(gl_renderer_string());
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
  shape_ = {};
  prescaled_w_ = 0;
  prescaled_h_ = 0;
}

bool VideoOutput::ensure_picture_texture(int width, int height) {
  if (picture_ && shape_.width == width && shape_.height == height) return true;
  if (picture_) SDL_DestroyTexture(picture_);
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width, height);
  shape_ = {};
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
  const bool kept = picture_ && shape_.width == picture.width && shape_.height == picture.height;
  if (!ensure_picture_texture(picture.width, picture.height)) return;
  const int pitch = picture.width * 3;
  if (kept && marks != nullptr) {
    // The rows that hold a change, in one update.
    const RowSpan rows = marked_rows(*marks);
    if (rows.end > rows.first) {
      const SDL_Rect rect{0, rows.first, picture.width, rows.end - rows.first};
      SDL_UpdateTexture(picture_, &rect, picture.rgb.data() + static_cast<size_t>(rows.first) * static_cast<size_t>(pitch),
                        pitch);
    }
  } else {
    SDL_UpdateTexture(picture_, nullptr, picture.rgb.data(), pitch);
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
  if (picture_ && shape_.width > 0) layout = layout_picture(shape_, out_w, out_h, mode, max_texture_);

  SDL_Texture* source = picture_;
  bool smooth = layout.smooth;
  if (!layout.dest.empty() && layout.prescaled()) {
    if (ensure_prescaled_texture(shape_.width * layout.prescale_x, shape_.height * layout.prescale_y) &&
        SDL_SetRenderTarget(renderer_, prescaled_) == 0) {
      SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
      SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
      source = prescaled_;
    }
  }
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (!layout.dest.empty()) {
    SDL_SetTextureScaleMode(source, sdl_scale(smooth));
    const SDL_Rect dest{layout.dest.x, layout.dest.y, layout.dest.w, layout.dest.h};
    SDL_RenderCopy(renderer_, source, nullptr, &dest);
  }
}

void VideoOutput::present() {
  if (renderer_) {
    if (paced_) pacer_.wait();
    SDL_RenderPresent(renderer_);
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
