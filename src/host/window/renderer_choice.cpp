/*
 * Maps the --renderer option's text to a RendererChoice and back, and tells from an OpenGL
 * renderer string whether drawing runs on the CPU. The functions share no state.
 */
#include "host/window/renderer_choice.h"

#include <algorithm>
#include <cctype>

namespace host::window {

// The match is exact and case-sensitive, so "GPU" is refused. On failure `out` keeps its old
// value, and `error` may be null.
bool parse_renderer_choice(std::string_view text, RendererChoice& out, std::string* error) {
  struct Name {
    std::string_view name;
    RendererChoice choice;
  };
  static constexpr Name kNames[] = {
      {"auto", RendererChoice::kAuto}, {"gpu", RendererChoice::kGpu}, {"software", RendererChoice::kSoftware}};
  for (const Name& n : kNames) {
    if (text == n.name) {
      out = n.choice;
      return true;
    }
  }
  if (error) *error = "--renderer: '" + std::string(text) + "' is not auto, gpu or software";
  return false;
}

const char* renderer_choice_name(RendererChoice choice) {
  switch (choice) {
    case RendererChoice::kAuto:
      return "auto";
    case RendererChoice::kGpu:
      return "gpu";
    case RendererChoice::kSoftware:
      return "software";
  }
  // Reached only by a value outside the enumerators; callers still get a valid string.
  return "auto";
}

bool names_software_rasteriser(std::string_view gl_renderer) {
  std::string lower(gl_renderer);
  // Lower-casing lets "Software Rasterizer" match the table. The unsigned char parameter matters
  // because std::tolower is undefined for negative values.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Mesa's CPU rasterisers, and the stand-in adapter of systems without a
  // graphics driver.
  static constexpr std::string_view kSoftware[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                    "basic render driver"};
  return std::any_of(std::begin(kSoftware), std::end(kSoftware),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

}  // namespace host::window
