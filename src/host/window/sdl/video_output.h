// video_output.h - the SDL window, its renderer and the picture's textures.
// Used only on the thread that initialised SDL's video.
//
// Two presentation paths (renderer_choice.h). On the GPU path the emulated
// picture is uploaded as it comes (RGB, any size) into a texture and drawn
// into the window by layout_picture(): for the sharp mode it is first
// enlarged by whole factors with nearest sampling into a render target, and
// that is filtered linearly into the destination rectangle. The renderer
// waits for the display's vertical blank when it presents, so a picture is
// never shown half-replaced. On the software path SurfaceOutput scales the
// same picture on the CPU into the window's own surface.
#pragma once

#include <cstdint>
#include <string>

#include "host/window/frame_exchange.h"
#include "host/window/present_pacer.h"
#include "host/window/renderer_choice.h"
#include "host/window/scaling.h"
#include "host/window/sdl/surface_output.h"
#include "pc/image.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host::window {

struct VideoSettings {
  int width = 0;  // 0 x 0: default_window_size() for the desktop
  int height = 0;
  bool fullscreen = false;
  ScaleMode scale = ScaleMode::kSharp;
  RendererChoice renderer = RendererChoice::kAuto;
};

class VideoOutput {
 public:
  VideoOutput() = default;
  ~VideoOutput();
  VideoOutput(const VideoOutput&) = delete;
  VideoOutput& operator=(const VideoOutput&) = delete;

  // Creates the window and what draws into it, as settings.renderer chooses
  // (SDL's video must be initialised); false with `error` set otherwise.
  bool open(const VideoSettings& settings, std::string* error);
  void close();

  // The frame taken from the exchange: where it follows the one uploaded
  // before, only what its marks say changed is uploaded.
  void upload(const Frame& frame);
  void upload(const pc::Image& picture);
  // Clears the window to black and draws the picture into the back buffer.
  void draw();
  void present();
  // The back buffer as drawn (RGB, output size).
  bool read_pixels(pc::Image& out);
  // Textures are gone after a device reset: forget them (upload again).
  void drop_textures();

  void set_fullscreen(bool on);
  bool fullscreen() const { return fullscreen_; }
  // Minimised or hidden: nothing to draw.
  bool hidden() const;
  uint32_t window_id() const { return window_id_; }
  // The path in use: true for the software path (no renderer).
  bool software() const { return window_ != nullptr && renderer_ == nullptr; }
  const char* renderer_name() const { return software() ? "window surface" : renderer_name_; }
  bool vsync() const { return vsync_; }

 private:
  bool create_renderer(std::string* error);
  // Paces the renderer's presents where they need it (paced_).
  void start_pacing();
  void destroy_renderer();
  // The renderer draws on the CPU: SDL's software renderer, or OpenGL on a
  // software rasteriser.
  bool renderer_draws_on_cpu() const;

  void upload(const pc::Image& picture, const std::vector<uint64_t>* marks);
  bool ensure_picture_texture(int width, int height);
  bool ensure_prescaled_texture(int width, int height);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;    // the emulated picture, 1:1
  SDL_Texture* prescaled_ = nullptr;  // render target for the sharp pre-scale
  SurfaceOutput surface_;             // the software path's, when there is no renderer
  uint32_t window_id_ = 0;
  const char* renderer_name_ = "";
  ScaleMode scale_ = ScaleMode::kSharp;
  bool targets_ = false;  // the renderer can draw into textures
  bool vsync_ = false;
  int max_texture_ = 0;
  bool fullscreen_ = false;
  PictureShape shape_{};
  int prescaled_w_ = 0;
  int prescaled_h_ = 0;
  pc::Image converted_;  // a frame of colour numbers for the renderer, as RGB
  uint64_t uploaded_serial_ = 0;  // the frame uploaded last (0: a picture of no frame)
  // A renderer whose present does not wait for the vertical blank, or that
  // draws on the CPU, presents at most once a display refresh.
  bool paced_ = false;
  PresentPacer pacer_;
};

}  // namespace host::window
