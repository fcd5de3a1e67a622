// file_kind.h - what kind of file a name asks for, by its extension, matched
// without regard to case (UP.MP4 is an .mp4).
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>

namespace host {

// The extension in lower case with its dot (".mp4"); "" for a name without
// one and for a name that ends in '/'.
inline std::string lower_extension(const std::string& path) {
  if (path.empty() || path.back() == '/') return "";
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return ext;
}

}  // namespace host
