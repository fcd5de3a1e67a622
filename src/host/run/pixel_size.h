// pixel_size.h - "WIDTHxHEIGHT" as the command line writes a picture's or a
// window's size.
#pragma once

#include <optional>
#include <string_view>

namespace host {

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// Strictly two decimal numbers of at most 6 digits joined by 'x' or 'X',
// nothing before, between or after (no sign, space or '+'); nullopt
// otherwise. The caller checks the range it allows.
std::optional<PixelSize> parse_pixel_size(std::string_view text);

}  // namespace host
