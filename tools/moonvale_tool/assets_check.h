// assets_check.h - the data-folder check of `moonvale-tool assets check`.
//
// check_assets() runs the demo's own loaders over a data folder on the
// host and returns one line for every file that is missing or that the demo
// could not use, with the real reason: what stands in a file's place (a
// folder, a FIFO, a link that leads out of the folder), why a picture would
// not show as it is (pcx_verdict.h), which limit a model passes
// (obj_refusal_text.h). Warnings, which do not stop the demo, say where two
// names differ only in case (the drive then reads one of them). It lives
// in a header of its own so that the fuzz target of the checker
// (fuzz/entries.h) and the test suite run exactly this code.
//
// Files are found the way the demo finds them (the virtual drive's
// resolution: case-insensitive, nothing above the folder, only regular
// files); a file is read from the host only once its size says the check
// needs its bytes, so a huge or sparse file is judged by its header and its
// size and never read whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console_host.h"
#include "demo_pcx_load.h"
#include "driver/picture_files.h"
#include "music/music.h"
#include "obj/model.h"
#include "obj/obj_loader.h"
#include "obj_refusal_text.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pcx_verdict.h"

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

inline std::vector<PictureSpec> make_picture_specs() {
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

// The list, made once.
inline const std::vector<PictureSpec>& picture_specs() {
  static const std::vector<PictureSpec> specs = make_picture_specs();
  return specs;
}

using tool::Decoded;
using tool::decode;
using tool::pixel_count;
using tool::quiet_config;

// What stands in the way of a name the drive does not resolve, for the
// check's line ("f00.pcx: missing").
inline std::string unresolved(pc::ResolveFailure why) {
  switch (why) {
    case pc::ResolveFailure::kLeavesRoot:
      return "a link that leads out of the data folder, which the demo does not follow";
    case pc::ResolveFailure::kBrokenLink: return "a link to nothing";
    case pc::ResolveFailure::kNotRegular: return "not a regular file";
    case pc::ResolveFailure::kNone:
    case pc::ResolveFailure::kMissing: break;
  }
  return "missing";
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

// The first problem that keeps the demo from showing the picture as it is,
// or "".
inline std::string picture_problem(pc::Machine& machine, const PictureSpec& spec, const fs::path& where) {
  namespace v = pcx_verdict;
  uintmax_t size = 0;
  Bytes file;
  // The header first, whatever the size: a truecolour picture is judged by
  // its colours before its size. A file the loader can take is read whole
  // at once, a larger one only as far as its header.
  if (!host_file_size(where, &size)) return "cannot be read";
  const bool whole = size < v::kSizeLimit;
  if (!read_host_file(where, whole ? v::kSizeLimit - 1 : v::kHeaderBytes, &file)) return "cannot be read";
  const Bytes head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), v::kHeaderBytes)));
  if (const std::string why = v::not_pcx_reason(head, size); !why.empty()) return "not a PCX picture: " + why;
  const v::Header header = v::read_header(head);
  if (std::string why = v::colour_problem(header); !why.empty()) return why;
  if (std::string why = v::size_problem(size); !why.empty()) return why;
  if (std::string why = v::encoding_problem(header, file); !why.empty()) return why;
  if (header.width() != spec.width || header.height() != spec.height) {
    return std::to_string(header.width()) + " x " + std::to_string(header.height()) +
           " pixels; the demo reads it as " + std::to_string(spec.width) + " x " + std::to_string(spec.height);
  }
  const v::Rows rows = v::row_layout(header, file, spec.width, spec.height);
  if (std::string why = v::rows_problem(header, rows, spec.width); !why.empty()) return why;
  const Decoded d = decode(machine, spec.name, spec.width, spec.height);
  if (d.ended_program) return "the loader ended the program";
  const v::LoaderOutcome outcome = loader_outcome(d, file, pixel_count(spec.width, spec.height));
  return v::loader_problem(outcome, spec.file_palette);
}

inline void check_picture(pc::Machine& machine, const PictureSpec& spec, std::vector<std::string>* problems) {
  pc::ResolveFailure why = pc::ResolveFailure::kNone;
  const auto where = machine.drive().resolve(spec.name, &why);
  const std::string problem = where ? picture_problem(machine, spec, *where) : unresolved(why);
  if (!problem.empty()) problems->push_back(spec.name + ": " + problem);
}

inline void check_model(pc::Machine& machine, const tool::ConsoleHost& host, std::vector<std::string>* problems) {
  pc::ResolveFailure why = pc::ResolveFailure::kNone;
  const auto obj = machine.drive().resolve("vazuzor.obj", &why);
  if (!obj) {
    problems->push_back("vazuzor.obj: " + unresolved(why));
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
      if (!mtl.empty() && !machine.drive().resolve(mtl, &why)) {
        problems->push_back(printable(mtl) + ": " + unresolved(why) + " (named by vazuzor.obj)");
        return;  // the model cannot load without it; that is the one problem
      }
      break;
    }
  }
  float lo[3] = {}, hi[3] = {};
  int16_t loaded = 0;
  int16_t triangles = 0;
  model_state_reset();  // the loader's globals as at program start, whatever ran before
  const pc::RunResult result = machine.run([&] {
    loaded = model_load(lo, hi, "vazuzor.obj");
    // The triangles go back to far memory, as the demo's end gives them
    // back, so that the machine is left as the check found it.
    triangles = model_tri_count;
    farfree(model_tris);
    model_tris = nullptr;
    model_tri_count = 0;
    return 0;
  });
  if (result.exited && size >= MODEL_FILE_LIMIT) {
    problems->push_back("vazuzor.obj: " + std::to_string(size) + " bytes; the demo reads a model file of at " +
                        "most 65534 (one 64 KB block): decimate the model or export it with fewer decimals");
  } else if (result.exited) {
    problems->push_back("vazuzor.obj: cannot be loaded (" + last_line(host.console) + ")");
  } else if (loaded != 1) {
    const std::string refused = obj_refusal_text(obj_refusal);
    problems->push_back("vazuzor.obj: the demo cannot draw it: " +
                        (refused.empty() ? last_line(host.console) : refused));
  } else if (triangles <= 0) {
    problems->push_back("vazuzor.obj: holds no triangles");
  }
}

inline void check_music(pc::Machine& machine, const tool::ConsoleHost& host, std::vector<std::string>* problems) {
  pc::ResolveFailure why = pc::ResolveFailure::kNone;
  if (!machine.drive().resolve("music.dat", &why)) {
    problems->push_back("music.dat: " + unresolved(why));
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

inline bool same_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// Calls `each` with the name of every entry of host folder `dir` (not
// followed when links), from the listings where they can list it whole,
// else from the host.
template <typename Each>
void for_each_entry(const std::string& dir, pc::FolderListings& listings, Each each) {
  if (const std::vector<pc::FolderListings::Entry>* listed = listings.entries(dir)) {
    for (const pc::FolderListings::Entry& e : *listed) each(e.name);
    return;
  }
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), last; !ec && it != last; it.increment(ec)) {
    each(it->path().filename().string());
  }
}

// Where entries on the way to `name` (components split by '/') differ only
// in case, one warning for each such set, with the one the drive takes (the
// exact name, else the first in byte order): a DOS drive would hold only
// one of them. `root` is the data folder in its canonical form.
inline void case_twins(const fs::path& root, const std::string& name, pc::FolderListings& listings,
                       std::vector<std::string>* warnings) {
  if (root.empty()) return;
  // The folders on the way are plain strings, joined as the drive joins
  // them: a path object would split itself into components at every join.
  std::string below;  // the folder below the root reached so far
  const std::string* dir = &root.native();
  std::string shown;  // the path so far, as the drive takes it
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string component = name.substr(start, end - start);
    std::vector<std::string> twins;
    for_each_entry(*dir, listings, [&](const std::string& entry) {
      if (same_ignoring_case(entry, component)) twins.push_back(entry);
    });
    if (twins.empty()) return;
    std::sort(twins.begin(), twins.end());
    const std::string taken =
        std::find(twins.begin(), twins.end(), component) != twins.end() ? component : twins.front();
    const std::string prefix = shown.empty() ? "" : shown + "/";
    if (twins.size() > 1) {
      std::string list;
      for (size_t i = 0; i < twins.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == twins.size() ? " and " : ", ") + printable(prefix + twins[i]);
      }
      const std::string line = "warning: " + list + " differ only in case; the demo reads " + printable(prefix + taken);
      if (std::find(warnings->begin(), warnings->end(), line) == warnings->end()) warnings->push_back(line);
    }
    shown = prefix + taken;
    std::string next = *dir;
    if (next.empty() || next.back() != '/') next += '/';
    next += taken;
    below = std::move(next);
    dir = &below;
    start = end + 1;
  }
}

}  // namespace assets_check

// The check, keeping its machine and its folder listings from one check to
// the next (the fuzz target checks folder after folder): a machine is made
// again only when a loader left it other than it was made (far memory not
// all given back, or a file left open: what a loader that ends the program
// halfway could leave).
class AssetChecker {
 public:
  // One line for every file of the data folder `dir` that is missing or that
  // the demo could not use; none when every file is there and usable. Into
  // `warnings` (when given) go the names that differ only in case.
  std::vector<std::string> check(const std::string& dir, std::vector<std::string>* warnings = nullptr) {
    std::vector<std::string> problems;
    listings_.clear();  // the folder as it is now
    if (machine_) machine_->drive().set_root(dir);  // its canonical form found again
    pc::Machine& pictures = machine(dir);
    for (const assets_check::PictureSpec& spec : assets_check::picture_specs()) {
      assets_check::check_picture(pictures, spec, &problems);
    }
    assets_check::check_model(machine(dir), host_, &problems);
    assets_check::check_music(machine(dir), host_, &problems);
    if (warnings != nullptr) {
      const std::filesystem::path root = machine_->drive().canonical_root();
      for (const assets_check::PictureSpec& spec : assets_check::picture_specs()) {
        assets_check::case_twins(root, spec.name, listings_, warnings);
      }
      for (const char* name : {"vazuzor.obj", "music.dat"}) assets_check::case_twins(root, name, listings_, warnings);
    }
    machine_->drive().use_listings(nullptr);
    listings_.clear();
    return problems;
  }

 private:
  // The machine for the next loader, as if made afresh for `dir`: its
  // console empty, no file open, all its far memory free.
  pc::Machine& machine(const std::string& dir) {
    const bool as_made = machine_ && machine_->memory().total_free() == fresh_free_ &&
                         machine_->memory().largest_free() == fresh_largest_ && machine_->drive().open_count() == 0;
    if (!as_made) {
      machine_.reset();
      machine_ = std::make_unique<pc::Machine>(assets_check::quiet_config(dir), &host_);
      // Mode 13h: what the loaders print still reaches the console, without
      // the text screen's teletype drawing (and scrolling) it, which nobody
      // sees here.
      machine_->run([] {
        REGS r = {};
        r.x.ax = 0x0013;
        int86(0x10, &r, &r);
        return 0;
      });
      fresh_free_ = machine_->memory().total_free();
      fresh_largest_ = machine_->memory().largest_free();
    }
    host_.console.clear();
    machine_->drive().use_listings(&listings_);
    return *machine_;
  }

  tool::ConsoleHost host_;
  std::unique_ptr<pc::Machine> machine_;
  uint32_t fresh_free_ = 0;
  uint32_t fresh_largest_ = 0;
  pc::FolderListings listings_;
};

// One line for every file of the data folder `dir` that is missing or that
// the demo could not use; none when every file is there and usable. Into
// `warnings` (when given) go the names that differ only in case.
inline std::vector<std::string> check_assets(const std::string& dir, std::vector<std::string>* warnings = nullptr) {
  AssetChecker checker;
  return checker.check(dir, warnings);
}

}  // namespace tool
