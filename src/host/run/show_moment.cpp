#include "host/run/show_moment.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pc/dos.h"

namespace host {

namespace {

// A non-negative decimal number that fills the whole text.
std::optional<double> parse_seconds(const std::string& text) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return std::nullopt;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.')) return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0) return std::nullopt;
  return v;
}

}  // namespace

std::optional<ShowMoment> ShowMoment::parse(const std::string& text, bool allow_prompt) {
  ShowMoment spec;
  if (text == "prompt") {
    if (!allow_prompt) return std::nullopt;
    spec.kind = Kind::kPrompt;
    return spec;
  }
  if (text.rfind("scene", 0) == 0) {
    const size_t plus = text.find('+');
    const std::string number = text.substr(5, plus == std::string::npos ? std::string::npos : plus - 5);
    if (number.size() != 1 || number[0] < '0' || number[0] >= '0' + DOS_SCENE_COUNT) return std::nullopt;
    spec.kind = Kind::kSceneOffset;
    spec.scene = number[0] - '0';
    if (plus == std::string::npos) return spec;
    const auto seconds = parse_seconds(text.substr(plus + 1));
    if (!seconds) return std::nullopt;
    spec.seconds = *seconds;
    return spec;
  }
  const auto seconds = parse_seconds(text);
  if (!seconds) return std::nullopt;
  spec.seconds = *seconds;
  return spec;
}

std::string ShowMoment::to_string() const {
  char buf[64];
  switch (kind) {
    case Kind::kPrompt:
      return "prompt";
    case Kind::kSceneOffset:
      std::snprintf(buf, sizeof buf, "scene%d+%g", scene, seconds);
      return buf;
    case Kind::kShowTime:
      break;
  }
  std::snprintf(buf, sizeof buf, "%g", seconds);
  return buf;
}

}  // namespace host
