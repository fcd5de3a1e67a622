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
#include "app/builtin_assets.h"
#include "assets_check.h"
#include "command.h"
#include "gfx/pcx.h"
#include "host/capture/output_file.h"
#include "host/capture/png_writer.h"
#include "music/music.h"
#include "obj/model.h"
#include "pc/font.h"
#include "pc/machine.h"

namespace tool {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using assets_check::Decoded;
using assets_check::PictureSpec;
using assets_check::decode;
using assets_check::picture_specs;
using assets_check::quiet_config;

// Writes, checks and draws the built-in assets through three handlers that run_assets picks by
// args[0]. Export copies the embedded file table to disk; check prints what check_assets finds;
// sheet decodes the embedded pictures on a virtual machine, pairs their pixels with file palettes
// and paints them through Sheet, whose fill clips for text and picture alike. The handlers share
// no state: each returns its exit status, 1 for a failure and 2 for a usage error. The command is
// declared ahead of its definition because the handlers name it in their usage errors.
extern const Command kAssetsCommand;

// Returns 1 so that a handler can print and leave in one statement, `return fail(error)`;
// usage_error does the same with 2.
int fail(const std::string& message) {
  std::fprintf(stderr, "moonvale-tool assets: %s\n", message.c_str());
  return 1;
}

// One exported file, its folders made first.
bool write_host_file(const fs::path& path, const uint8_t* data, size_t size, std::string* error) {
  std::error_code ec;
  // For "a/a00.pcx" this makes DIR/a as well as DIR. ec keeps the call from throwing and is not
  // examined: the result rests on the write that follows.
  fs::create_directories(path.parent_path(), ec);
  return host::write_whole_file(path.string(), data, size, error);
}

int run_check(const std::vector<std::string>& args) {
  // args[0] is "check" itself, so one DIR makes two arguments.
  if (args.size() != 2) return usage_error(kAssetsCommand, "check takes one DIR");
  const std::string& dir = args[1];
  std::error_code ec;
  // With ec the test does not throw; a path that is missing, is a plain file or cannot be queried
  // ends here alike.
  if (!fs::is_directory(dir, ec)) {
    std::printf("%s: no such folder\n", dir.c_str());
    return 1;
  }
  std::vector<std::string> warnings;
  const std::vector<std::string> problems = check_assets(dir, &warnings);
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  for (const std::string& w : warnings) std::printf("%s\n", w.c_str());
  // Problems alone decide the status: a folder with warnings but no problems still returns 0, with
  // the warnings counted in the last line.
  if (!problems.empty()) return 1;
  // Two warnings give " (2 warnings)", one gives " (1 warning)", none leaves the closing line
  // without a suffix.
  const std::string counted =
      warnings.empty() ? "" : " (" + plural(static_cast<long long>(warnings.size()), "warning", "warnings") + ")";
  // picture_specs() lists pictures alone; the 3 stands for the files outside that list and has to
  // be kept in step by hand.
  std::printf("%s: all %zu files are present and usable%s\n", dir.c_str(), picture_specs().size() + 3,
              counted.c_str());
  return 0;
}

// ---- export -----------------------------------------------------------------

int run_export(const std::vector<std::string>& args) {
  std::string dir, music = "imf1";
  // DIR and --music may come in either order, and a repeated --music overrides the earlier one.
  // All arguments are parsed before the first write, so a usage error leaves the disk untouched.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--music") {
      if (i + 1 >= args.size()) return usage_error(kAssetsCommand, "--music needs imf0, imf1, dro1 or dro2");
      music = args[++i];
    } else if (dir.empty() && (args[i].empty() || args[i][0] != '-')) {
      // Taken once: with dir set, a second plain argument falls through to the error below. An
      // empty argument is accepted here but leaves dir empty, so it ends at the "takes a DIR"
      // message.
      dir = args[i];
    } else {
      return usage_error(kAssetsCommand, "unexpected argument '" + args[i] + "'");
    }
  }
  if (dir.empty()) return usage_error(kAssetsCommand, "export takes a DIR");
  // Left unset here because the chain below either assigns it or returns.
  assetgen::MusicLayout layout;
  if (music == "imf0") layout = assetgen::MusicLayout::kImf0;
  else if (music == "imf1") layout = assetgen::MusicLayout::kImf1;
  else if (music == "dro1") layout = assetgen::MusicLayout::kDro1;
  else if (music == "dro2") layout = assetgen::MusicLayout::kDro2;
  else return usage_error(kAssetsCommand, "unknown music layout '" + music + "' (imf0, imf1, dro1 or dro2)");

  const pc::EmbeddedFile* files = assets::builtin_files();
  std::string error;
  // Stops at the first file that cannot be written; those written before it stay on disk.
  for (size_t i = 0; i < assets::builtin_file_count(); ++i) {
    const fs::path path = fs::path(dir) / files[i].name;
    // The embedded music.dat serves for kImf1 as it stands; for the other three layouts the song
    // is generated anew and written under the same name.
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
  // Rows from the top, three bytes (r, g, b) per pixel. It must be resized before drawing, since
  // the drawing methods clip to its width and height.
  pc::Image image;
  void fill(int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // Clips the rectangle to the image, so callers may draw past an edge: x0 = -3 with w = 10
    // paints columns 0 to 6, and a rectangle wholly outside paints nothing.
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
      // The cast keeps characters from 0x80 up from becoming negative indexes where char is
      // signed.
      const uint8_t* glyph = pc::kFont8x8[static_cast<uint8_t>(s[i])];
      for (int gy = 0; gy < 8; ++gy) {
        for (int gx = 0; gx < 8; ++gx) {
          // Bit 7 is the leftmost pixel of a glyph row. Clear bits paint nothing, so the
          // background shows through between the strokes.
          if (glyph[gy] & (0x80 >> gx)) fill(x0 + static_cast<int>(i) * 8 + gx, y0 + gy, 1, 1, 200, 204, 220);
        }
      }
    }
  }
  // Draws pixels (rows of `width`) in `palette` (6-bit components), every
  // `step`-th pixel of every `step`-th row.
  void picture(int x0, int y0, const Bytes& pixels, int width, int height, const Bytes& palette, int step) {
    // The division drops a remainder: 320x200 at step 4 gives 80x50, and output pixel (1, 1) reads
    // source index 4 * 320 + 4 = 1284.
    for (int y = 0; y < height / step; ++y) {
      for (int x = 0; x < width / step; ++x) {
        const size_t i = static_cast<size_t>(y * step) * width + static_cast<size_t>(x * step);
        // Positions past the end of a short buffer take colour 0 instead of reading outside it.
        const uint8_t v = i < pixels.size() ? pixels[i] : 0;
        // Widens a 6-bit component to 8 bits by repeating its top two bits at the bottom, so that
        // 63 becomes 252 | 3 = 255 and 32 becomes 128 | 2 = 130. The palette must hold 768 bytes,
        // as v can reach 255.
        auto c8 = [&](int k) {
          const uint8_t c = palette[static_cast<size_t>(v) * 3 + k] & 0x3F;
          return static_cast<uint8_t>((c << 2) | (c >> 4));
        };
        fill(x0 + x, y0 + y, 1, 1, c8(0), c8(1), c8(2));
      }
    }
  }
};

// A built-in picture as the demo's loader decodes it; its palette is the
// one at the end of its file (the loader's own for all but upscroll and
// cityfa).
struct Shown {
  PictureSpec spec;
  Bytes pixels, palette;
};

// Takes the last 768 bytes of the embedded file and shifts each from 8 to 6 bits, the range
// Sheet::picture expects. A name that is not found, or a file shorter than 768 bytes, gives an
// all-black palette.
Bytes file_palette(const std::string& name) {
  Bytes palette(768, 0);
  const pc::EmbeddedFile* files = assets::builtin_files();
  for (size_t i = 0; i < assets::builtin_file_count(); ++i) {
    if (name == files[i].name && files[i].size >= 768) {
      for (size_t k = 0; k < 768; ++k) palette[k] = static_cast<uint8_t>(files[i].data[files[i].size - 768 + k] >> 2);
    }
  }
  return palette;
}

// One machine serves all the pictures, and the result keeps the order of picture_specs(). The
// palette that decode returns is dropped in favour of file_palette's; pixels the loader did not
// write stay 0, the filling of decode's first buffer.
std::vector<Shown> decode_pictures() {
  tool::ConsoleHost host;
  pc::Machine machine(quiet_config("."), &host);
  machine.drive().set_embedded(assets::builtin_files(), assets::builtin_file_count());
  std::vector<Shown> shown;
  for (const PictureSpec& spec : picture_specs()) {
    Decoded d = decode(machine, spec.name, spec.width, spec.height);
    shown.push_back({spec, std::move(d.pixels), file_palette(spec.name)});
  }
  return shown;
}

// An unknown name yields the first picture, so `shown` must not be empty. The reference points
// into the vector and lasts only as long as its elements stay put.
const Shown& find_shown(const std::vector<Shown>& shown, const std::string& name) {
  for (const Shown& s : shown) {
    if (s.spec.name == name) return s;
  }
  return shown.front();
}

// kLabel is the 8-pixel font height plus a gap of 4.
constexpr int kMargin = 16, kLabel = 12;

// A picture under its label; returns the y below it.
int place(Sheet& sheet, const Shown& s, int x, int y) {
  sheet.text(x, y, s.spec.name + "  " + std::to_string(s.spec.width) + "x" + std::to_string(s.spec.height));
  // All the rows the loader decodes (for upscroll.pcx the first 310).
  const int rows = std::min(s.spec.height, static_cast<int>(s.pixels.size()) / s.spec.width);
  // decode counts pixels modulo 65536, so a large picture has fewer rows here than its spec says:
  // 320x300 is 96000 pixels, kept as 30464, which makes 95 full rows.
  sheet.picture(x, y + kLabel, s.pixels, s.spec.width, rows, s.palette, 1);
  // Advances by the spec's height, not by the rows drawn, so a short decode leaves a blank area
  // and does not pull up what follows.
  return y + kLabel + s.spec.height + kMargin;
}

// The tower strips, stacked as the tower scene stacks them; returns the y
// below them.
int draw_tower(Sheet& sheet, const std::vector<Shown>& shown, int x) {
  int y = kMargin;
  sheet.text(x, y, "toti0.pcx .. toti4.pcx  320x834");
  y += kLabel;
  for (int i = 0; i < 5; ++i) {
    const Shown& s = find_shown(shown, "toti" + std::to_string(i) + ".pcx");
    sheet.picture(x, y, s.pixels, s.spec.width, s.spec.height, s.palette, 1);
    // No margin between strips: each must start on the row after the last for the tower to join
    // up.
    y += s.spec.height;
  }
  return y;
}

// The 100 animation frames at a quarter of their size, ten a row.
void draw_frames(Sheet& sheet, const std::vector<Shown>& shown, int x, int y) {
  // The heading goes above y, so the caller has to leave kLabel free rows there.
  sheet.text(x, y - kLabel, "a/a00.pcx .. a/a99.pcx (every 4th pixel)");
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "a/a%02d.pcx", i);
    const Shown& s = find_shown(shown, name);
    // A cell is 88x62: an 80x50 picture below a 10-row label, with 8 columns and 2 rows to spare.
    // Frame 37 lands in column 7, row 3, at x + 616, y + 186.
    const int fx = x + (i % 10) * 88, fy = y + (i / 10) * 62;
    // Skips the "a/" so that the label, such as "a37.pcx", takes 56 of the cell's 88 pixels.
    sheet.text(fx, fy, name + 2);
    sheet.picture(fx, fy + 10, s.pixels, 320, 200, s.palette, 4);
  }
}

int run_sheet(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error(kAssetsCommand, "sheet takes one OUT.png");
  const std::vector<Shown> shown = decode_pictures();
  Sheet sheet;
  // The width, 1248, is three margins, one 320-pixel column and ten frame cells. The height, 1796,
  // allows ten frame rows starting at 1160 and a margin; a taller layout would be clipped by fill,
  // so enlarge this along with it.
  sheet.image.resize(kMargin * 3 + 320 + 10 * 88, 1160 + 10 * 62 + kMargin);
  sheet.image.aspect_w = sheet.image.width;
  sheet.image.aspect_h = sheet.image.height;
  // Has to come first, since it paints over the whole image.
  sheet.fill(0, 0, sheet.image.width, sheet.image.height, 22, 22, 30);

  // Column 1: title, f00 and the city layers.
  int y = kMargin;
  const int x1 = kMargin;
  for (const char* name : {"moonvale.pcx", "f00.pcx", "citybg.pcx", "cityfa.pcx", "cityne.pcx", "cityfg.pcx"}) {
    y = place(sheet, find_shown(shown, name), x1, y);
  }
  // Column 2: the tower. Column 3: the credits roll (as far as the demo
  // decodes it).
  const int x2 = x1 + 320 + kMargin;
  const int ty = draw_tower(sheet, shown, x2);
  const int x3 = x2 + 320 + kMargin;
  place(sheet, find_shown(shown, "upscroll.pcx"), x3, kMargin);
  // The picture's 310 rows start at kMargin + kLabel, so 316 puts the caption 6 pixels below them;
  // its lines are 10 apart.
  sheet.text(x3, kMargin + kLabel + 316, "rows 0..310, as");
  sheet.text(x3, kMargin + kLabel + 326, "the demo decodes");
  sheet.text(x3, kMargin + kLabel + 336, "them");
  // Below: the animation frames.
  draw_frames(sheet, shown, x2, std::max(y, ty + kMargin));
  std::string error;
  if (!host::write_png(args[1], sheet.image, &error)) return fail(error);
  return 0;
}

int run_assets(const std::vector<std::string>& args) {
  return run_subcommand(kAssetsCommand, args, {{"export", run_export}, {"check", run_check}, {"sheet", run_sheet}});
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
    "        for every file that is missing or that the demo could not use, with\n"
    "        the reason, then a warning for names that differ only in case; exits\n"
    "        0 when every file is there and usable, 1 otherwise.\n"
    "sheet   draws every built-in picture in its own palette on one labelled\n"
    "        contact sheet.\n",
    run_assets,
};

// Hands the command to the registry during static initialisation; main finds it there by its name.
MOONVALE_TOOL_COMMAND(kAssetsCommand);

}  // namespace

}  // namespace tool
