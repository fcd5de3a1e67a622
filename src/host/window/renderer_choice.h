// renderer_choice.h - which of the window's two presentation paths draws
// the picture. Pure functions: no SDL types, so they are tested on their
// own.
//
//   gpu       SDL's renderer (the GPU): textures, the scale passes drawn by
//             the graphics driver, presents on the vertical blank. On
//             OpenGL that rasterises on the CPU it draws as little as gives
//             the same picture (sdl/video_output.h).
//   software  the CPU scales the picture into the window's own surface
//             (software_scaler.h), only when a new frame arrives or the
//             window changed, and hands the changed rows to the window
//             system.
//   auto      gpu, unless the renderer SDL gives draws on the CPU anyway
//             (SDL's own software renderer, or OpenGL on a software
//             rasteriser): then software, which does the same for a small
//             part of the cost.
#pragma once

#include <string>
#include <string_view>

namespace host::window {

enum class RendererChoice { kAuto, kGpu, kSoftware };

// "auto", "gpu" or "software"; false with a one-line `error` otherwise.
bool parse_renderer_choice(std::string_view text, RendererChoice& out, std::string* error);
const char* renderer_choice_name(RendererChoice choice);

// True when an OpenGL renderer string (glGetString(GL_RENDERER)) names a
// rasteriser that runs on the CPU, such as "llvmpipe (LLVM 15.0.6, 256 bits)".
bool names_software_rasteriser(std::string_view gl_renderer);

}  // namespace host::window
