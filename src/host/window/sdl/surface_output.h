// surface_output.h - the software presentation path: the picture scaled on
// the CPU into the window's own surface, for displays without a GPU (see
// renderer_choice.h). Used only on the thread that initialised SDL's video,
// on a window that has no renderer.
//
// Work is done only where the picture changed: upload() marks the column
// blocks of each row that differ from the last picture (as the frame says,
// or by comparing it with a copy kept for that), draw() scales only the
// output pixels those reach (SoftwareScaler), and present() hands just the
// rectangle around them to the window system. A picture that comes with its
// marks is not copied: draw() reads it where it is. The black bars are cleared
// only when the layout changes (a new size of window or picture, the scale
// mode), and then the whole window is drawn and sent.
//
// The window system gets each picture whole, in one update; there is no
// vertical blank to wait for, so present() paces itself to the display's
// refresh rate instead (sleeping, as a present with vertical sync blocks):
// on a 60 Hz display about 60 of the 70 emulated frames a second are drawn.
// A display that reports no rate (a virtual frame buffer) is taken to be
// one of 60 Hz, the commonest (display_refresh.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/window/present_pacer.h"
#include "host/window/scaling.h"
#include "host/window/software_scaler.h"
#include "pc/image.h"

struct SDL_Window;
struct SDL_Surface;

namespace host::window {

class SurfaceOutput {
 public:
  // Takes `window`'s surface; false with `error` set when the video driver
  // has none to give.
  bool open(SDL_Window* window, ScaleMode scale, std::string* error);
  void close();

  // `marks`, when given, says where the picture differs from the one
  // uploaded before (host/window/changed_blocks.h), and the picture is then
  // read again by draw(): it must stay as it is until the next upload() or
  // close() (the window's current frame does). Without marks the two are
  // compared.
  void upload(const pc::Image& picture, const std::vector<uint64_t>* marks = nullptr);
  // A 256-colour picture before its palette is applied, read where it is
  // by draw() (the same lifetime as a picture with marks); its colours
  // are looked up as it is scaled. Without marks all of it is drawn again.
  void upload(const pc::IndexedImage& picture, const std::vector<uint64_t>* marks);
  // Brings the window's surface up to date with the picture.
  void draw();
  // Shows what draw() changed (all of the window when it changed nothing:
  // the window system asked for it again), at most once a display refresh.
  void present();
  // The surface as drawn (RGB, its size).
  bool read_pixels(pc::Image& out);

 private:
  void read_refresh_rate();

  SDL_Window* window_ = nullptr;
  ScaleMode scale_ = ScaleMode::kSharp;
  pc::Image picture_;                  // the picture's size and shape; its pixels unless kept_ is false
  const pc::Image* shown_ = nullptr;  // the picture uploaded last, when it came with marks
  const pc::IndexedImage* shown_indexed_ = nullptr;  // or when it came as colour numbers
  bool kept_ = true;                  // picture_ holds the pixels of the picture uploaded last
  std::vector<uint64_t> changed_;  // a mask of column blocks a row of picture_: not drawn yet
  bool any_changed_ = false;
  SoftwareScaler scaler_;
  std::vector<uint32_t> staging_;  // for surfaces that are not 8 bits a channel in 32

  // What the surface holds.
  SDL_Surface* surface_ = nullptr;
  int surface_w_ = 0;
  int surface_h_ = 0;
  void* surface_pixels_ = nullptr;
  bool laid_out_ = false;
  PictureLayout layout_{};

  // What present() sends: everything, or a rectangle of the window.
  bool send_all_ = true;
  Rect send_{};

  PresentPacer pacer_;
};

}  // namespace host::window
