// assets_command.cpp - moonvale-tool assets: the built-in asset set.
//
//   assets export DIR [--music imf0|imf1|dro1|dro2]
//   assets check DIR
//   assets sheet OUT.png
//
// export writes the built-in files out in the demo's layout; check runs the
// demo's own loaders over a data folder and names every file that is
// missing or that the demo could not use; sheet draws every built-in
// picture, each in its own palette, on one labelled contact sheet.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "assetgen/assetgen.h"
#include "assets/builtin_assets.h"
#include "command.h"
#include "gfx/pcx.h"
#include "host/png_writer.h"
#include "music/music.h"
#include "obj/model.h"
#include "pc/font.h"
#include "pc/machine.h"

namespace tool {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

extern const Command kAssetsCommand;

int fail(const std::string& message) {
  std::fprintf(stderr, "moonvale-tool assets: %s\n", message.c_str());
  return 1;
}

// The pictures the demo loads, with the size it asks the loader for.
struct PictureSpec {
  std::string name;
  int width;
  int height;
  // The loader ends on the file's own palette. Not so for upscroll.pcx (it
  // stops after 49664 of its pixels) and cityfa.pcx (its odd width is
  // padded in the file); the demo never shows those two palettes.
  bool file_palette;
};

std::vector<PictureSpec> picture_specs() {
  std::vector<PictureSpec> specs = {
      {"f00.pcx", 320, 200, true},
      {"moonvale.pcx", 320, 200, true},
      {"upscroll.pcx", 160, 720, false},
  };
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "a/a%02d.pcx", i);
    specs.push_back({name, 320, 200, true});
  }
  specs.push_back({"citybg.pcx", 272, 160, true});
  specs.push_back({"cityfa.pcx", 213, 142, false});
  specs.push_back({"cityne.pcx", 272, 150, true});
  specs.push_back({"cityfg.pcx", 272, 104, true});
  const int tower_rows[5] = {167, 167, 166, 167, 167};
  for (int i = 0; i < 5; ++i) specs.push_back({"toti" + std::to_string(i) + ".pcx", 320, tower_rows[i], true});
  return specs;
}

// Collects what the program prints; answers key waits with Enter.
class CollectingHost : public pc::MachineHost {
 public:
  void console_output(std::string_view bytes) override { console.append(bytes); }
  void refresh(pc::Machine&, uint64_t) override {}
  void waiting_for_key(pc::Machine& machine) override { machine.keyboard().push(13); }
  std::string console;
};

pc::MachineConfig quiet_config(const std::string& data_dir) {
  pc::MachineConfig config;
  config.data_dir = data_dir;
  config.xms.installed = false;
  config.xms.extended_kb = 0;
  return config;
}

uint32_t pixel_count(int width, int height) {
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

Decoded decode(pc::Machine& machine, const std::string& name, int width, int height) {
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

bool read_host_file(const fs::path& path, Bytes* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->clear();
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + got);
  std::fclose(f);
  return true;
}

bool write_host_file(const fs::path& path, const uint8_t* data, size_t size, std::string* error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !ok) {
    *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

int le16(const Bytes& d, size_t at) { return d[at] | (d[at + 1] << 8); }

std::string last_line(const std::string& text) {
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  const size_t nl = s.find_last_of('\n');
  return nl == std::string::npos ? s : s.substr(nl + 1);
}

// ---- check ------------------------------------------------------------------

void check_picture(pc::Machine& machine, const fs::path& dir, const PictureSpec& spec,
                   std::vector<std::string>* problems) {
  const auto where = machine.drive().resolve(spec.name);
  if (!where) {
    problems->push_back(spec.name + ": missing");
    return;
  }
  Bytes file;
  if (!read_host_file(*where, &file)) {
    problems->push_back(spec.name + ": cannot be read");
    return;
  }
  (void)dir;
  const std::string label = spec.name;
  if (file.size() < 128) {
    problems->push_back(label + ": " + std::to_string(file.size()) + " bytes, shorter than the 128-byte PCX header");
    return;
  }
  if (file.size() >= 65536) {
    problems->push_back(label + ": " + std::to_string(file.size()) +
                        " bytes; the loader counts a file's size in 16 bits and would read only the first " +
                        std::to_string(file.size() % 65536));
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

void check_model(const std::string& dir, std::vector<std::string>* problems) {
  CollectingHost host;
  pc::Machine machine(quiet_config(dir), &host);
  const auto obj = machine.drive().resolve("vazuzor.obj");
  if (!obj) {
    problems->push_back("vazuzor.obj: missing");
    return;
  }
  Bytes text;
  if (read_host_file(*obj, &text)) {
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
        problems->push_back(mtl + ": missing (named by vazuzor.obj)");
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

void check_music(const std::string& dir, std::vector<std::string>* problems) {
  CollectingHost host;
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

int run_check(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error(kAssetsCommand, "check takes one DIR");
  const std::string& dir = args[1];
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    std::printf("%s: no such folder\n", dir.c_str());
    return 1;
  }
  std::vector<std::string> problems;
  {
    CollectingHost host;
    pc::Machine machine(quiet_config(dir), &host);
    for (const PictureSpec& spec : picture_specs()) check_picture(machine, dir, spec, &problems);
  }
  check_model(dir, &problems);
  check_music(dir, &problems);
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  if (!problems.empty()) return 1;
  std::printf("%s: all %zu files are present and usable\n", dir.c_str(), picture_specs().size() + 3);
  return 0;
}

// ---- export -----------------------------------------------------------------

int run_export(const std::vector<std::string>& args) {
  std::string dir, music = "imf1";
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--music") {
      if (i + 1 >= args.size()) return usage_error(kAssetsCommand, "--music needs imf0, imf1, dro1 or dro2");
      music = args[++i];
    } else if (dir.empty() && (args[i].empty() || args[i][0] != '-')) {
      dir = args[i];
    } else {
      return usage_error(kAssetsCommand, "unexpected argument '" + args[i] + "'");
    }
  }
  if (dir.empty()) return usage_error(kAssetsCommand, "export takes a DIR");
  assetgen::MusicLayout layout;
  if (music == "imf0") layout = assetgen::MusicLayout::kImf0;
  else if (music == "imf1") layout = assetgen::MusicLayout::kImf1;
  else if (music == "dro1") layout = assetgen::MusicLayout::kDro1;
  else if (music == "dro2") layout = assetgen::MusicLayout::kDro2;
  else return usage_error(kAssetsCommand, "unknown music layout '" + music + "' (imf0, imf1, dro1 or dro2)");

  const pc::EmbeddedFile* files = assets::builtin_files();
  std::string error;
  for (size_t i = 0; i < assets::builtin_file_count(); ++i) {
    const fs::path path = fs::path(dir) / files[i].name;
    if (std::string_view(files[i].name) == "music.dat" && layout != assetgen::MusicLayout::kImf1) {
      const Bytes song = assetgen::make_music(layout);
      if (!write_host_file(path, song.data(), song.size(), &error)) return fail(error);
    } else if (!write_host_file(path, files[i].data, files[i].size, &error)) {
      return fail(error);
    }
  }
  return 0;
}

// ---- sheet ------------------------------------------------------------------

struct Sheet {
  pc::Image image;
  void fill(int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = std::max(0, y0); y < std::min(image.height, y0 + h); ++y) {
      for (int x = std::max(0, x0); x < std::min(image.width, x0 + w); ++x) {
        uint8_t* o = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
        o[0] = r;
        o[1] = g;
        o[2] = b;
      }
    }
  }
  void text(int x0, int y0, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
      const uint8_t* glyph = pc::kFont8x8[static_cast<uint8_t>(s[i])];
      for (int gy = 0; gy < 8; ++gy) {
        for (int gx = 0; gx < 8; ++gx) {
          if (glyph[gy] & (0x80 >> gx)) fill(x0 + static_cast<int>(i) * 8 + gx, y0 + gy, 1, 1, 200, 204, 220);
        }
      }
    }
  }
  // Draws pixels (rows of `width`) in `palette` (6-bit components), every
  // `step`-th pixel of every `step`-th row.
  void picture(int x0, int y0, const Bytes& pixels, int width, int height, const Bytes& palette, int step) {
    for (int y = 0; y < height / step; ++y) {
      for (int x = 0; x < width / step; ++x) {
        const size_t i = static_cast<size_t>(y * step) * width + static_cast<size_t>(x * step);
        const uint8_t v = i < pixels.size() ? pixels[i] : 0;
        auto c8 = [&](int k) {
          const uint8_t c = palette[static_cast<size_t>(v) * 3 + k] & 0x3F;
          return static_cast<uint8_t>((c << 2) | (c >> 4));
        };
        fill(x0 + x, y0 + y, 1, 1, c8(0), c8(1), c8(2));
      }
    }
  }
};

int run_sheet(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error(kAssetsCommand, "sheet takes one OUT.png");
  CollectingHost host;
  pc::Machine machine(quiet_config("."), &host);
  machine.drive().set_embedded(assets::builtin_files(), assets::builtin_file_count());

  // Each picture through the demo's loader; its palette is the one at the
  // end of its file (the loader's own for all but upscroll and cityfa).
  struct Shown {
    PictureSpec spec;
    Bytes pixels, palette;
  };
  std::vector<Shown> shown;
  for (const PictureSpec& spec : picture_specs()) {
    Decoded d = decode(machine, spec.name, spec.width, spec.height);
    Bytes palette(768, 0);
    const pc::EmbeddedFile* files = assets::builtin_files();
    for (size_t i = 0; i < assets::builtin_file_count(); ++i) {
      if (spec.name == files[i].name && files[i].size >= 768) {
        for (size_t k = 0; k < 768; ++k) palette[k] = static_cast<uint8_t>(files[i].data[files[i].size - 768 + k] >> 2);
      }
    }
    shown.push_back({spec, std::move(d.pixels), std::move(palette)});
  }
  auto find = [&](const std::string& name) -> const Shown& {
    for (const Shown& s : shown) {
      if (s.spec.name == name) return s;
    }
    return shown.front();
  };

  constexpr int kMargin = 16, kLabel = 12;
  Sheet sheet;
  sheet.image.resize(kMargin * 3 + 320 + 10 * 88, 1160 + 10 * 62 + kMargin);
  sheet.image.aspect_w = sheet.image.width;
  sheet.image.aspect_h = sheet.image.height;
  sheet.fill(0, 0, sheet.image.width, sheet.image.height, 22, 22, 30);

  auto place = [&](const std::string& name, int x, int y) {
    const Shown& s = find(name);
    sheet.text(x, y, name + "  " + std::to_string(s.spec.width) + "x" + std::to_string(s.spec.height));
    // All the rows the loader decodes (for upscroll.pcx the first 310).
    const int rows = std::min(s.spec.height, static_cast<int>(s.pixels.size()) / s.spec.width);
    sheet.picture(x, y + kLabel, s.pixels, s.spec.width, rows, s.palette, 1);
    return y + kLabel + s.spec.height + kMargin;
  };

  // Column 1: title, f00 and the city layers.
  int y = kMargin;
  const int x1 = kMargin;
  for (const char* name : {"moonvale.pcx", "f00.pcx", "citybg.pcx", "cityfa.pcx", "cityne.pcx", "cityfg.pcx"}) {
    y = place(name, x1, y);
  }
  // Column 2: the tower strips, stacked as the tower scene stacks them.
  const int x2 = x1 + 320 + kMargin;
  int ty = kMargin;
  for (int i = 0; i < 5; ++i) {
    const Shown& s = find("toti" + std::to_string(i) + ".pcx");
    if (i == 0) {
      sheet.text(x2, ty, "toti0.pcx .. toti4.pcx  320x834");
      ty += kLabel;
    }
    sheet.picture(x2, ty, s.pixels, s.spec.width, s.spec.height, s.palette, 1);
    ty += s.spec.height;
  }
  // Column 3: the credits roll (as far as the demo decodes it).
  const int x3 = x2 + 320 + kMargin;
  place("upscroll.pcx", x3, kMargin);
  sheet.text(x3, kMargin + kLabel + 316, "rows 0..310, as");
  sheet.text(x3, kMargin + kLabel + 326, "the demo decodes");
  sheet.text(x3, kMargin + kLabel + 336, "them");
  // Below: the 100 animation frames at a quarter of their size.
  const int ay = std::max(y, ty + kMargin);
  sheet.text(x2, ay - kLabel, "a/a00.pcx .. a/a99.pcx (every 4th pixel)");
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "a/a%02d.pcx", i);
    const Shown& s = find(name);
    const int fx = x2 + (i % 10) * 88, fy = ay + (i / 10) * 62;
    sheet.text(fx, fy, name + 2);
    sheet.picture(fx, fy + 10, s.pixels, 320, 200, s.palette, 4);
  }
  std::string error;
  if (!host::write_png(args[1], sheet.image, &error)) return fail(error);
  return 0;
}

int run_assets(const std::vector<std::string>& args) {
  if (args.empty()) return usage_error(kAssetsCommand, "missing subcommand");
  if (args[0] == "export") return run_export(args);
  if (args[0] == "check") return run_check(args);
  if (args[0] == "sheet") return run_sheet(args);
  return usage_error(kAssetsCommand, "unknown subcommand '" + args[0] + "'");
}

const Command kAssetsCommand = {
    "assets",
    "export, check and look at the built-in asset set",
    "usage: moonvale-tool assets export DIR [--music imf0|imf1|dro1|dro2]\n"
    "       moonvale-tool assets check DIR\n"
    "       moonvale-tool assets sheet OUT.png\n"
    "\n"
    "export  writes the built-in pictures, model and music under DIR as the demo\n"
    "        reads them (f00.pcx, a/a00.pcx ... a/a99.pcx, vazuzor.obj, music.dat);\n"
    "        --music picks the layout of music.dat (default imf1).\n"
    "check   runs the demo's loaders over the data folder DIR and prints one line\n"
    "        for every file that is missing or that the demo could not use; exits\n"
    "        0 when every file is there and usable, 1 otherwise.\n"
    "sheet   draws every built-in picture in its own palette on one labelled\n"
    "        contact sheet.\n",
    run_assets,
};

MOONVALE_TOOL_COMMAND(kAssetsCommand);

}  // namespace

}  // namespace tool
