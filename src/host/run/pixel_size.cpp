#include "host/run/pixel_size.h"

#include <cstddef>

namespace host {

namespace {

constexpr size_t kMaxDigits = 6;

// The decimal number at text[at...], advancing `at`; false when there is no
// digit or more than kMaxDigits of them.
bool parse_side(std::string_view text, size_t& at, int& out) {
  const size_t begin = at;
  int value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (at - begin == kMaxDigits) return false;
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  if (at == begin) return false;
  out = value;
  return true;
}

}  // namespace

std::optional<PixelSize> parse_pixel_size(std::string_view text) {
  size_t at = 0;
  PixelSize size;
  if (!parse_side(text, at, size.width)) return std::nullopt;
  if (at >= text.size() || (text[at] != 'x' && text[at] != 'X')) return std::nullopt;
  ++at;
  if (!parse_side(text, at, size.height) || at != text.size()) return std::nullopt;
  return size;
}

}  // namespace host
