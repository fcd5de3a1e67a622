// assets_check.h - the data-folder check of `moonvale-tool assets check`.
//
// check_assets() runs the demo's own loaders over a data folder on the
// host and returns one line for every file that is missing or that the demo
// could not use. It lives in a header of its own so that the fuzz target of
// the checker (fuzz/entries.h) and the test suite run exactly this code.
//
// Files are found the way the demo finds them (the virtual drive's
// resolution: case-insensitive, nothing above the folder, only regular
// files); a file is read from the host only once its size says the check
// needs its bytes, so a huge or sparse file is judged by its size and never
// read whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console_host.h"
#include "driver/picture_files.h"
#include "gfx/pcx.h"
#include "music/music.h"
#include "obj/model.h"
#include "pc/machine.h"

namespace tool {

namespace assets_check {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The pictures the demo loads (its start-up's own list), with the size it
// asks the loader for.
struct PictureSpec {
  std::string name;
  int width;
  int height;
  // The loader ends on the file's own palette, unless it stops short of the
  // file's pixels: where it counts them in 16 bits (upscroll.pcx, of which
  // it takes 49664) or where an odd width is padded in the file (cityfa.pcx).
  // The demo never shows those two palettes.
  bool file_palette;
};

inline PictureSpec picture_spec(const PictureFile& file, const std::string& name) {
  const uint32_t pixels = static_cast<uint32_t>(file.width) * static_cast<uint32_t>(file.height);
  const bool whole = pixels <= 0xFFFFu && file.width % 2 == 0;
  return {name, file.width, file.height, whole};
}

inline PictureSpec picture_spec(const PictureFile& file) { return picture_spec(file, file.name); }

inline std::vector<PictureSpec> picture_specs() {
  std::vector<PictureSpec> specs = {picture_spec(f00_file), picture_spec(title_file), picture_spec(upscroll_file)};
  for (int i = 0; i < ANIM_FRAME_COUNT; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, anim_frame_file.name, i);
    std::string host_name = name;  // the folder as the host writes it
    std::replace(host_name.begin(), host_name.end(), '\\', '/');
    specs.push_back(picture_spec(anim_frame_file, host_name));
  }
  for (const CityLayerFile& layer : city_layer_files) specs.push_back(picture_spec(layer.picture));
  for (const TowerStripFile& strip : tower_strip_files) specs.push_back(picture_spec(strip.picture));
  return specs;
}

inline pc::MachineConfig quiet_config(const std::string& data_dir) {
  pc::MachineConfig config;
  config.data_dir = data_dir;
  config.xms.installed = false;
  config.xms.extended_kb = 0;
  return config;
}

inline uint32_t pixel_count(int width, int height) {
  return (static_cast<uint32_t>(width) * static_cast<uint32_t>(height)) & 0xFFFFu;  // as the loader counts
}

// Pixels and palette as the demo's loader leaves them, decoded twice over
// different fillings so that bytes the loader never wrote show up.
struct Decoded {
  Bytes pixels;
  Bytes palette;
  uint32_t pixels_written = 0;
  int palette_written = 0;
  bool ended_program = false;
};

inline Decoded decode(pc::Machine& machine, const std::string& name, int width, int height) {
  const uint32_t count = pixel_count(width, height);
  Bytes a(count + 1, 0x00), b(count + 1, 0xFF), pa(768, 0x00), pb(768, 0xFF);
  const pc::RunResult result = machine.run([&] {
    load_pcx(name.c_str(), a.data(), static_cast<int16_t>(width), static_cast<int16_t>(height), pa.data());
    load_pcx(name.c_str(), b.data(), static_cast<int16_t>(width), static_cast<int16_t>(height), pb.data());
    return 0;
  });
  Decoded d;
  d.ended_program = result.exited;
  a.resize(count);
  b.resize(count);
  for (uint32_t i = 0; i < count; ++i) d.pixels_written += a[i] == b[i] ? 1u : 0u;
  for (int i = 0; i < 768; ++i) d.palette_written += pa[static_cast<size_t>(i)] == pb[static_cast<size_t>(i)] ? 1 : 0;
  d.pixels = std::move(a);
  d.palette = std::move(pa);
  return d;
}

// The size of the regular file at `path`; false when it cannot be found.
inline bool host_file_size(const fs::path& path, uintmax_t* size) {
  std::error_code ec;
  *size = fs::file_size(path, ec);
  return !ec;
}

// The bytes of the file at `path`, at most `limit` of them (the callers ask
// only for files they know to be smaller).
inline bool read_host_file(const fs::path& path, size_t limit, Bytes* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->clear();
  uint8_t buffer[65536];
  size_t got;
  while (bytes->size() < limit && (got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    bytes->insert(bytes->end(), buffer, buffer + std::min(got, limit - bytes->size()));
  }
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

inline int le16(const Bytes& d, size_t at) { return d[at] | (d[at + 1] << 8); }

// Text taken from a file (or printed by a loader that quotes one), fit to
// be printed on one line of a terminal: control characters and bytes
// outside ASCII become \xNN.
inline std::string printable(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

// The last line the program printed, made printable.
inline std::string last_line(const std::string& text) {
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  const size_t nl = s.find_last_of('\n');
  return printable(nl == std::string::npos ? s : s.substr(nl + 1));
}

inline void check_picture(pc::Machine& machine, const PictureSpec& spec, std::vector<std::string>* problems) {
  const auto where = machine.drive().resolve(spec.name);
  if (!where) {
    problems->push_back(spec.name + ": missing");
    return;
  }
  const std::string& label = spec.name;
  uintmax_t size = 0;
  if (!host_file_size(*where, &size)) {
    problems->push_back(label + ": cannot be read");
    return;
  }
  if (size >= 65536) {
    problems->push_back(label + ": " + std::to_string(size) +
                        " bytes; the loader counts a file's size in 16 bits and would read only the first " +
                        std::to_string(size % 65536));
    return;
  }
  Bytes file;
  if (!read_host_file(*where, 65535, &file)) {
    problems->push_back(label + ": cannot be read");
    return;
  }
  if (file.size() < 128) {
    problems->push_back(label + ": " + std::to_string(file.size()) + " bytes, shorter than the 128-byte PCX header");
    return;
  }
  if (file[0] != 10 || file[2] != 1 || file[3] != 8 || file[65] != 1) {
    problems->push_back(label + ": not a 256-colour run-length PCX picture (manufacturer " + std::to_string(file[0]) +
                        ", encoding " + std::to_string(file[2]) + ", " + std::to_string(file[3]) +
                        " bits per pixel, " + std::to_string(file[65]) + " planes)");
    return;
  }
  const int width = le16(file, 8) - le16(file, 4) + 1, height = le16(file, 10) - le16(file, 6) + 1;
  if (width != spec.width || height != spec.height) {
    problems->push_back(label + ": " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels; the demo reads it as " + std::to_string(spec.width) + " x " +
                        std::to_string(spec.height));
    return;
  }
  const Decoded d = decode(machine, spec.name, spec.width, spec.height);
  const uint32_t count = pixel_count(spec.width, spec.height);
  if (d.ended_program) {
    problems->push_back(label + ": the loader ended the program");
  } else if (d.pixels_written < count) {
    problems->push_back(label + ": decodes to only " + std::to_string(d.pixels_written) + " of the " +
                        std::to_string(count) + " pixels the demo reads");
  } else if (d.palette_written < 768) {
    problems->push_back(label + ": the file ends before the loader has its 768-byte palette (" +
                        std::to_string(d.palette_written) + " bytes)");
  } else if (spec.file_palette) {
    // The loader's palette must be the one at the end of the file.
    bool same = file.size() >= 128 + 769;
    for (size_t i = 0; same && i < 768; ++i) same = d.palette[i] == (file[file.size() - 768 + i] >> 2);
    if (!same) {
      problems->push_back(label + ": the loader does not end on the file's palette (the pixel data holds more than " +
                          std::to_string(spec.width) + " x " + std::to_string(spec.height) + " pixels)");
    }
  }
}

inline void check_model(const std::string& dir, std::vector<std::string>* problems) {
  tool::ConsoleHost host;
  pc::Machine machine(quiet_config(dir), &host);
  const auto obj = machine.drive().resolve("vazuzor.obj");
  if (!obj) {
    problems->push_back("vazuzor.obj: missing");
    return;
  }
  Bytes text;
  uintmax_t size = 0;
  // A file the loader refuses for its size is not searched for its library.
  if (host_file_size(*obj, &size) && size < MODEL_FILE_LIMIT && read_host_file(*obj, MODEL_FILE_LIMIT, &text)) {
    // The material library it names must be there too.
    const std::string s(text.begin(), text.end());
    size_t at = 0;
    while ((at = s.find("mtllib", at)) != std::string::npos) {
      const bool line_start = at == 0 || s[at - 1] == '\n';
      size_t p = at + 6;
      at = p;
      if (!line_start || p >= s.size() || (s[p] != ' ' && s[p] != '\t')) continue;
      while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
      size_t e = p;
      while (e < s.size() && s[e] != '\n' && s[e] != '\r' && s[e] != ' ' && s[e] != '\t') ++e;
      const std::string mtl = s.substr(p, e - p);
      if (!mtl.empty() && !machine.drive().resolve(mtl)) {
        problems->push_back(printable(mtl) + ": missing (named by vazuzor.obj)");
        return;  // the model cannot load without it; that is the one problem
      }
      break;
    }
  }
  float lo[3] = {}, hi[3] = {};
  int16_t loaded = 0;
  const pc::RunResult result = machine.run([&] {
    loaded = model_load(lo, hi, "vazuzor.obj");
    return 0;
  });
  if (result.exited) {
    problems->push_back("vazuzor.obj: cannot be loaded (" + last_line(host.console) + ")");
  } else if (loaded != 1) {
    problems->push_back("vazuzor.obj: does not parse into a model the demo can draw (" + last_line(host.console) + ")");
  } else if (model_tri_count <= 0) {
    problems->push_back("vazuzor.obj: holds no triangles");
  }
}

inline void check_music(const std::string& dir, std::vector<std::string>* problems) {
  tool::ConsoleHost host;
  pc::Machine machine(quiet_config(dir), &host);
  if (!machine.drive().resolve("music.dat")) {
    problems->push_back("music.dat: missing");
    return;
  }
  long writes = 0;
  int16_t opened = 0;
  machine.run([&] {
    MusicFile file{};
    opened = music_open(&file, "music.dat");
    if (opened != 1) return 0;
    MusicEvent event{};
    for (long i = 0; i < 4000000; ++i) {
      const int16_t r = music_next_event(&file, &event);
      if (r < 0) break;
      if (r == 1) ++writes;
    }
    music_close(&file);
    return 0;
  });
  if (opened != 1) {
    const std::string said = last_line(host.console);
    problems->push_back("music.dat: cannot be opened as IMF or DRO music" + (said.empty() ? "" : " (" + said + ")"));
  } else if (writes == 0) {
    problems->push_back("music.dat: holds no chip writes");
  }
}

}  // namespace assets_check

// One line for every file of the data folder `dir` that is missing or that
// the demo could not use; none when every file is there and usable.
inline std::vector<std::string> check_assets(const std::string& dir) {
  std::vector<std::string> problems;
  {
    tool::ConsoleHost host;
    pc::Machine machine(assets_check::quiet_config(dir), &host);
    for (const assets_check::PictureSpec& spec : assets_check::picture_specs()) {
      assets_check::check_picture(machine, spec, &problems);
    }
  }
  assets_check::check_model(dir, &problems);
  assets_check::check_music(dir, &problems);
  return problems;
}

}  // namespace tool
