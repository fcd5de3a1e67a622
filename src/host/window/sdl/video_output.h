// video_output.h - the SDL window, its renderer and the picture's textures.
// Used only on the thread that initialised SDL's video.
//
// Two presentation paths (renderer_choice.h). On the GPU path the emulated
// picture (RGB, any size) is kept as it comes, and at each draw the textures
// get what changed since the draw before; layout_picture() says how it goes
// into the window: for the sharp mode it is first enlarged by whole factors
// with nearest sampling, and that is filtered linearly into the destination
// rectangle. On a graphics driver the enlargement is drawn into a render
// target, and the renderer waits for the display's vertical blank when it
// presents, so a picture is never shown half-replaced. Where the renderer
// draws on the CPU anyway (OpenGL on a software rasteriser, SDL's software
// renderer) the drawing costs per pixel, so:
//   - the enlargement is written on the CPU into a streaming texture of the
//     enlarged size, only where the picture changed: the texels the nearest
//     pass would draw, without a rasteriser pass over the whole target (red
//     first in memory, the rasteriser's own order, so an upload is a copy);
//   - where its back buffer is found to keep its content across a present
//     (checked when the renderer is made), only the part of the window that
//     the changed pixels reach is drawn again, clipped, with the same quad
//     (so with the same pixels as a whole redraw); the whole window is drawn
//     after anything that may have lost it (resize, exposure, reset);
//   - a draw that changed nothing is not presented;
//   - presents are paced to the display's refresh.
// On the software path SurfaceOutput scales the same picture on the CPU into
// the window's own surface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  // The window's content may be lost (exposed, resized, reset): the next
  // draw draws all of it.
  void redraw_all() { redraw_all_ = true; }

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
  // OpenGL on a software rasteriser: there a scissor keeps exactly the
  // pixels a whole draw gives (SDL's own software renderer shifts a clipped
  // scaled copy's samples, so it always draws whole).
  bool opengl_on_cpu() const;

  void upload(const pc::Image& picture, const std::vector<uint64_t>* marks);
  bool ensure_picture_texture(int width, int height);
  bool ensure_prescaled_texture(int width, int height);
  // Brings a texture up to the held picture where `changed` says (all of it
  // when the texture is new); false when there is no texture.
  bool refresh_picture_texture(const std::vector<Rect>& changed);
  // On the CPU's renderer: picture_ at kx x ky texels a pixel.
  bool refresh_expanded_texture(int kx, int ky, const std::vector<Rect>& changed);
  bool expand_into_texture(int kx, int ky, const Rect& area);
  // Two presents of two colours, and the back buffer read: true when it
  // still holds the second.
  bool back_buffer_kept();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  // The emulated picture: 1:1, or where the renderer draws on the CPU
  // pre-scaled as the layout says (expanded_x_ x expanded_y_).
  SDL_Texture* picture_ = nullptr;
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
  pc::Image held_;                // the picture uploaded last
  // held_'s blocks changed since the last draw (changed_blocks.h).
  std::vector<uint64_t> changed_;
  bool picture_fresh_ = false;    // picture_ holds held_ but for changed_
  int expanded_x_ = 1;
  int expanded_y_ = 1;
  // OpenGL draws on the CPU (opengl_on_cpu()), and its back buffer keeps
  // its content.
  bool cpu_raster_ = false;
  bool keeps_back_buffer_ = false;
  bool redraw_all_ = true;  // the next draw draws the whole window
  bool drew_ = false;       // the back buffer changed since the last present
  int drawn_w_ = 0;         // the output size and layout of the last draw
  int drawn_h_ = 0;
  PictureLayout drawn_layout_{};
  // A renderer whose present does not wait for the vertical blank, or that
  // draws on the CPU, presents at most once a display refresh.
  bool paced_ = false;
  PresentPacer pacer_;
};

}  // namespace host::window
