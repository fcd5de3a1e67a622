// entries.h - the ways outside bytes enter the demo, one entry function each.
//
// The libFuzzer targets (fuzz_target.cpp, built by fuzz/CMakeLists.txt) and
// the replay test of the ordinary suite (tests/fuzz/regression_replay_test.cpp)
// call the same functions, so a corpus file behaves the same in both.
//
// An entry takes a machine, serves the input through the machine's built-in
// drive (nothing touches the host's disk), runs the demo function under
// Machine::run and checks what the documentation promises for any input:
// results from the documented set, nothing left allocated in conventional
// memory, no file left open, decoded data within its documented range. The
// sanitizers check the rest (reads and writes outside memory, undefined
// behaviour). A broken promise is returned as a message; nullptr means the
// run kept every promise. Entries never throw.
//
// Input layouts:
//   pcx    width (int16, little-endian), height (int16), then the file
//          (shorter than 4 bytes: no file at all)
//   music  the whole input is music.dat
//   obj    OBJ text [kMtlSeparator MTL text]; the MTL is served as lib.mtl
//          and under the name of the text's last mtllib line
//   mtl    the whole input is the library lib.mtl
//   model  as obj; the OBJ text is the file vazuzor.obj
//   assets a data folder for the asset checker: files, each introduced by a
//          header line "@@ NAME" at the input's start or after a line end
//          (that line end belongs to the header); a file's bytes run to the
//          next header or the end of the input. Bytes before the first
//          header are ignored. NAME is 1 to 64 characters of A-Z a-z 0-9
//          . _ - with '/' between at most four folders (no "." or ".."
//          component); a trailing '/' makes a folder of that name and a
//          trailing '|' a FIFO instead of a file. At most 32 entries; an
//          entry with another name, or one that cannot be made (its folder
//          is a file, the name is taken), is left out.
// Every entry but music's and the asset checker's runs a second time with
// conventional memory squeezed to an amount taken from a hash of the input,
// so the paths of a failed allocation are reached as well: for every input
// in the replay test, for one input in Rig::squeeze_one_in (chosen by the
// same hash) in a fuzzing process, where the second run mostly repeats the
// first one's work.
//
// Demo globals persist between runs of one process; every entry resets the
// ones its function reads (pcx_load_count, the music records, model_tris).
// The asset checker's entry is the one that touches the host's disk: it
// makes the input's folder in a scratch folder of its own (ScratchFolder).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gfx/pcx.h"
#include "moonvale_tool/assets_check.h"
#include "music/music.h"
#include "obj/model.h"
#include "obj/obj_loader.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace fuzz {

// What a run found broken, or nullptr.
using Finding = const char*;

// Splits an obj or model input into the OBJ text and the MTL library.
inline constexpr std::string_view kMtlSeparator = "\n@@mtl@@\n";

// Events read from one music file at most; each event takes at least one
// byte of the file, so reaching this means the decoder stopped advancing.
inline constexpr uint32_t kMaxMusicEvents = 1000000;

// Collects the console; the loaders never wait for a key.
using tool::ConsoleHost;

// The configuration of every machine the entries run on: the drive serves
// only what the entry hands it, never a host folder.
inline pc::MachineConfig machine_config() {
  pc::MachineConfig config;
  config.data_dir = "/nonexistent/moonvale-fuzz";
  return config;
}

// An entry of the asset checker's input (below): a file, a folder or a FIFO.
struct AssetEntry {
  enum Kind { kFile, kFolder, kFifo };
  std::string name;  // as made, without the trailing '/' or '|'
  Kind kind;
  std::string_view bytes;
};

// A folder of its own on the host (on /dev/shm where there is one), made to
// hold each input of the asset checker in turn and removed with the rig.
class ScratchFolder {
 public:
  // The most names a folder of the framing holds: 32 entries, each with at
  // most four folders on its way.
  static constexpr size_t kMostHeld = 32 * 5;

  ScratchFolder() {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path(ec);
    std::string pattern = (base / "moonvale-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    held_.reserve(kMostHeld);
    names_.reserve(kMostHeld * 65);
    last_input_.reserve(256 * 1024);
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Empty when the folder could not be made.
  const std::filesystem::path& path() const { return path_; }
  // Makes the folder hold `entries` (make_asset_entry's outcome for them,
  // made one after another in an empty folder), changing only what differs
  // from what the last call left: whatever a name holds that it should not
  // goes, then what is missing is made. Says which entries were made.
  // `entries` are those of the input `data` (their bytes lie in it).
  std::vector<bool> hold(const std::vector<AssetEntry>& entries, const uint8_t* data, size_t size);
  // Removes everything in the folder (links are removed, never followed;
  // the entries never make any).
  void clear() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }

 private:
  std::filesystem::path path_;
  // What the folder holds since the last hold(), in name order: a name and
  // a file's bytes lie in names_ and last_input_ (a copy of the input that
  // made it). All three keep their room from input to input, so that an
  // input leaves the host heap as it found it (more blocks in use after a
  // run than before make libFuzzer run the input again with the leak check).
  struct Held {
    size_t name_at;
    size_t name_size;
    AssetEntry::Kind kind;
    size_t bytes_at;
    size_t bytes_size;
  };
  std::vector<Held> held_;
  std::string names_;
  std::vector<uint8_t> last_input_;
  // Set when the folder may hold other than held_ says: it is emptied first.
  bool unknown_ = false;
};

// A host buffer kept from input to input of which exactly the first n bytes
// may be used: under the address sanitizer the rest is poisoned, so that a
// read or write one byte past them is caught as in a buffer of exactly n
// bytes (the heap's own red zone guards the front). It grows to the largest
// size asked for, so inputs stop paying for an allocation of their own.
class ExactBuffer {
 public:
  ExactBuffer() = default;
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;
  ~ExactBuffer() { ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), capacity_); }

  uint8_t* take(size_t n) {
    if (!bytes_ || n > capacity_) {
      ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), capacity_);
      capacity_ = std::max<size_t>(n, 1);
      bytes_.reset(new uint8_t[capacity_]);
    }
    ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), n);
    ASAN_POISON_MEMORY_REGION(bytes_.get() + n, capacity_ - n);
    return bytes_.get();
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
};

// A machine and its console, made once and used for run after run.
struct Rig {
  ConsoleHost host;
  pc::Machine machine{machine_config(), &host};
  // The squeezed second run happens for the inputs whose hash is a multiple
  // of this (1: every input).
  uint32_t squeeze_one_in = 1;
  // The asset checker's data folder, made at its first use.
  std::unique_ptr<ScratchFolder> scratch;
  // The asset checker, its machine kept from input to input.
  std::unique_ptr<tool::AssetChecker> checker;
  // The buffers handed to the loaders (pixels, palette, OBJ text) and the
  // expected decoding of a picture, kept between inputs.
  ExactBuffer pixels;
  ExactBuffer palette;
  ExactBuffer text;
  std::vector<uint8_t> want_pixels;
  std::vector<uint8_t> want_palette;

  // Sets BIOS mode 13h: console bytes still reach the host, but the
  // teletype no longer draws (and scrolls) the text screen, which is most
  // of the time of a run that prints.
  void graphics_mode() {
    machine.run([] {
      REGS r = {};
      r.x.ax = 0x0013;
      int86(0x10, &r, &r);
      return 0;
    });
  }
};

using Entry = Finding (*)(Rig& rig, const uint8_t* data, size_t size);


// The files of one run, served by the machine's drive until the next run.
class Files {
 public:
  explicit Files(pc::Machine& machine) : machine_(machine) {}
  ~Files() { machine_.drive().set_embedded(&none_, 0); }
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // `name` as the drive matches it: lower case, '/' between folders.
  void add(std::string name, const uint8_t* data, size_t size) {
    names_.push_back(std::make_unique<std::string>(std::move(name)));
    files_.push_back({names_.back()->c_str(), data, size});
  }
  // Starts serving what was added (also when nothing was: every name is then
  // missing, and the host's disk is never looked at).
  void serve() { machine_.drive().set_embedded(files_.empty() ? &none_ : files_.data(), files_.size()); }

 private:
  pc::Machine& machine_;
  std::vector<std::unique_ptr<std::string>> names_;
  std::vector<pc::EmbeddedFile> files_;
  pc::EmbeddedFile none_ = {"", nullptr, 0};
};

// A hash of the input, eight bytes at a time (FNV-1a's mixing over words):
// decides whether an input gets the squeezed second run and its memory.
inline uint32_t input_hash(const uint8_t* data, size_t size) {
  uint64_t h = 14695981039346656037u;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    h = (h ^ word) * 1099511628211u;
  }
  for (; i < size; ++i) h = (h ^ data[i]) * 1099511628211u;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Takes conventional memory away until about `left` bytes of the largest
// block remain; returns the block to give back (nullptr when nothing needed
// taking).
inline uint8_t* squeeze(pc::MemoryArena& arena, uint32_t left) {
  left = left / 16u * 16u;
  const uint32_t largest = arena.largest_free();
  if (largest < left + 32u) return nullptr;
  return arena.allocate(largest - left - 16u);
}

// Whether an input of this hash gets the squeezed second run. The bits of
// the hash used here are not the ones that pick the budget.
inline bool squeezed_run_due(const Rig& rig, uint32_t hash) {
  return rig.squeeze_one_in <= 1 || (hash >> 20) % rig.squeeze_one_in == 0;
}

// How much memory the squeezed run of an input gets: somewhere between
// nothing and comfortably more than the loaders need for a text this size.
inline uint32_t squeezed_budget(uint32_t hash, size_t size) {
  const uint32_t range = static_cast<uint32_t>(size < 65536 ? size : 65536) * 64u + 4096u;
  return hash % range;
}

// The drive's form of a DOS name (as the drive folds it): drive letter and
// ".", empty and ".." components applied, lower case, '/' between folders.
inline std::string drive_name(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.remove_prefix(2);
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      std::string lower(part);
      for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      parts.push_back(std::move(lower));
    }
    start = end + 1;
  }
  std::string joined;
  for (const std::string& p : parts) {
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return joined;
}

// The name of the last mtllib line of an OBJ text, found the way the parser
// finds it (line ends NUL, LF or a lone CR; the keyword after blanks and
// followed by a blank; the name after further blanks, to the line end).
inline std::string last_mtllib_name(std::string_view text) {
  std::string found;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool end = c == '\0' || c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] != '\n');
    if (!end) continue;
    std::string_view line = text.substr(start, i - start);
    start = i + 1;
    size_t p = 0;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    line.remove_prefix(p);
    if (line.size() < 7 || line.substr(0, 6) != "mtllib" || (line[6] != ' ' && line[6] != '\t')) continue;
    line.remove_prefix(7);
    p = 0;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    line.remove_prefix(p);
    if (!line.empty()) found.assign(line);
  }
  return found;
}

struct ObjInput {
  std::string_view obj;
  std::string_view mtl;
  bool has_mtl = false;
};

inline ObjInput split_obj_input(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  ObjInput in;
  const size_t at = all.find(kMtlSeparator);
  if (at == std::string_view::npos) {
    in.obj = all;
    return in;
  }
  in.obj = all.substr(0, at);
  in.mtl = all.substr(at + kMtlSeparator.size());
  in.has_mtl = true;
  return in;
}

// Serves the library of an obj or model input as lib.mtl and under the name
// its OBJ text asks for.
inline void add_library(Files& files, const ObjInput& in) {
  if (!in.has_mtl) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(in.mtl.data());
  files.add("lib.mtl", bytes, in.mtl.size());
  const std::string asked = drive_name(last_mtllib_name(in.obj));
  if (!asked.empty() && asked != "lib.mtl") files.add(asked, bytes, in.mtl.size());
}

// ---- PCX --------------------------------------------------------------------

// The loader as docs/PCX.md describes it, on the bytes the file delivers:
// the expected destination and palette for destination and palette that
// started as `dst` and `palette`.
inline void pcx_expected(const uint8_t* file, size_t file_size, uint16_t total, uint8_t* dst, uint8_t* palette) {
  const size_t length = file_size % 65536u;
  size_t pos = 128;
  size_t count = 0;
  while (pos < length) {
    const uint8_t b = file[pos++];
    if (b >= 0xC0) {
      if (pos >= length) break;
      const uint8_t value = file[pos++];
      for (int i = 0; i < (b & 0x3F); ++i) {
        if (count < total) dst[count++] = value;
      }
    } else if (count < total) {
      dst[count++] = b;
    }
    if (count >= total) break;
  }
  ++pos;  // the marker
  for (size_t i = 0; i < 768 && pos + i < length; ++i) palette[i] = static_cast<uint8_t>(file[pos + i] >> 2);
}

// One load_pcx of the file (nullptr: none on the drive). When `squeezed`,
// conventional memory may be too small for the file, which then leaves both
// buffers as they were.
inline Finding pcx_once(Rig& rig, const uint8_t* file, size_t file_size, int16_t width, int16_t height) {
  pc::Machine& machine = rig.machine;
  const uint16_t total = static_cast<uint16_t>(static_cast<uint32_t>(static_cast<uint16_t>(width)) *
                                               static_cast<uint32_t>(static_cast<uint16_t>(height)));
  // Exactly N and 768 bytes, so that the address sanitizer sees a write one
  // byte past either. The fill values are outside what the loader writes
  // into the palette (0..63).
  uint8_t* const dst = rig.pixels.take(total);
  uint8_t* const palette = rig.palette.take(768);
  std::memset(dst, 0xA5, total);
  std::memset(palette, 0xFA, 768);
  std::vector<uint8_t>& want_dst = rig.want_pixels;
  std::vector<uint8_t>& want_palette = rig.want_palette;
  want_dst.assign(total, 0xA5);
  want_palette.assign(768, 0xFA);
  // The file's memory: its size modulo 65536, plus one byte.
  const bool fits = machine.memory().largest_free() >= file_size % 65536u + 1u;
  if (file != nullptr && fits) pcx_expected(file, file_size, total, want_dst.data(), want_palette.data());

  const uint32_t free_before = machine.memory().total_free();
  const int open_before = machine.drive().open_count();
  rig.host.console.clear();
  pcx_load_count = 19;  // this call is the 20th: it prints its dot
  const pc::RunResult r = machine.run([&] {
    load_pcx("PICTURE.PCX", dst, width, height, palette);
    return 0;
  });
  if (r.exited) return "load_pcx ended the program";
  if (pcx_load_count != 20) return "load_pcx did not count the call";
  if (rig.host.console != ".") return "load_pcx printed something other than the dot of its 20th call";
  if (machine.memory().total_free() != free_before) return "load_pcx kept conventional memory";
  if (machine.drive().open_count() != open_before) return "load_pcx left the file open";
  if (total > 0 && std::memcmp(dst, want_dst.data(), total) != 0) {
    return "load_pcx pixels differ from the documented decoding";
  }
  if (std::memcmp(palette, want_palette.data(), 768) != 0) {
    return "load_pcx palette differs from the documented decoding";
  }
  return nullptr;
}

inline Finding pcx_entry(Rig& rig, const uint8_t* data, size_t size) {
  pc::Machine& machine = rig.machine;
  int16_t width = 0;
  int16_t height = 0;
  if (size >= 4) {
    width = static_cast<int16_t>(data[0] | (data[1] << 8));
    height = static_cast<int16_t>(data[2] | (data[3] << 8));
  }
  const uint8_t* file = size >= 4 ? data + 4 : nullptr;
  const size_t file_size = size >= 4 ? size - 4 : 0;

  Files files(machine);
  if (file != nullptr) files.add("picture.pcx", file, file_size);
  files.serve();
  if (Finding f = pcx_once(rig, file, file_size, width, height)) return f;
  const uint32_t hash = input_hash(data, size);
  if (!squeezed_run_due(rig, hash)) return nullptr;
  // The picture needs one block of its size modulo 65536 plus one: the
  // budget falls on either side of that about as often.
  const uint32_t need = static_cast<uint32_t>(file_size % 65536u) + 1u;
  uint8_t* ballast = squeeze(machine.memory(), hash % (2u * need + 64u));
  const Finding f = pcx_once(rig, file, file_size, width, height);
  machine.memory().release(ballast);
  return f;
}

// ---- Music ------------------------------------------------------------------

inline Finding music_entry(Rig& rig, const uint8_t* data, size_t size) {
  pc::Machine& machine = rig.machine;
  Files files(machine);
  files.add("music.dat", data, size);
  files.serve();
  rig.host.console.clear();

  music_file = {nullptr, MUSIC_IMF0};
  music_event = {0, 0, 0};
  const bool signature = size >= 8 && std::memcmp(data, "DBRAWOPL", 8) == 0;
  const int open_before = machine.drive().open_count();
  const uint32_t free_before = machine.memory().total_free();

  Finding finding = nullptr;
  const pc::RunResult r = machine.run([&] {
    const int16_t opened = music_open(&music_file, "music.dat");
    if (opened == 0) {
      if (music_file.stream != nullptr) finding = "music_open failed and left the stream open";
      if (music_next_event(&music_file, &music_event) != -1) finding = "an event after a failed music_open";
      return 0;
    }
    if (opened != 1) {
      finding = "music_open returned something other than 0 or 1";
      return 0;
    }
    const int16_t type = music_file.type;
    if (type < MUSIC_IMF0 || type > MUSIC_DRO2) {
      finding = "music_open set an unknown type";
      return 0;
    }
    if ((type == MUSIC_DRO1 || type == MUSIC_DRO2) != signature) {
      finding = "music_open took a file for DRO that does not start with the signature, or the reverse";
      return 0;
    }
    if (type == MUSIC_IMF0 && !(data[0] == 0 && data[1] == 0)) {
      finding = "IMF type 0 for a file that does not begin with two zero bytes";
      return 0;
    }
    uint32_t events = 0;
    uint32_t register_events = 0;
    for (;;) {
      if (events == kMaxMusicEvents) {
        finding = "music_next_event did not reach the end of the file";
        return 0;
      }
      const int16_t e = music_next_event(&music_file, &music_event);
      ++events;
      if (e == -1) break;
      if (e < -1 || e > 2) {
        finding = "music_next_event returned an undocumented result";
        return 0;
      }
      const bool imf = type == MUSIC_IMF0 || type == MUSIC_IMF1;
      if (imf && e != 1) {
        finding = "an IMF event that is not a register event";
        return 0;
      }
      if (e == 0 && type != MUSIC_DRO1) {
        finding = "an empty event outside DRO 1.0";
        return 0;
      }
      if (e == 1) {
        ++register_events;
        if (music_event.reg > (imf ? 0xFFu : 0x1FFu)) {
          finding = "a register beyond the chip's banks";
          return 0;
        }
        if (!imf && music_event.delay != 0) {
          finding = "a DRO register event that carries a delay";
          return 0;
        }
      }
      if (e == 2 && (music_event.reg != 0 || music_event.value != 0)) {
        finding = "a delay event that carries a register";
        return 0;
      }
    }
    if (events - 1 > size) {
      finding = "more events than bytes in the file";
      return 0;
    }
    if (type == MUSIC_IMF0 && register_events != size / 4) finding = "IMF type 0 lost or made up records";
    if (type == MUSIC_IMF1 && register_events != (size - 2) / 4) finding = "IMF type 1 lost or made up records";
    if (music_next_event(&music_file, &music_event) != -1) finding = "an event after the end of the file";
    music_close(&music_file);
    if (music_file.stream != nullptr) finding = "music_close left the stream";
    return 0;
  });
  if (finding != nullptr) return finding;
  if (r.exited) return "the music decoder ended the program";
  if (machine.drive().open_count() != open_before) return "the music file was left open";
  if (machine.memory().total_free() != free_before) return "the music decoder kept conventional memory";
  // The two messages of music_open, each exactly when its case arises.
  const std::string& console = rig.host.console;
  const bool v1 = signature && size >= 12 && std::memcmp(data + 8, "\x00\x00\x01\x00", 4) == 0;
  const bool v2 = signature && size >= 12 && std::memcmp(data + 8, "\x02\x00\x00\x00", 4) == 0;
  const bool bad_version = signature && !v1 && !v2;
  const bool bad_flags = v2 && size >= 26 && (data[21] != 0 || data[22] != 0);
  if ((console == "unsupported DRO version!\n") != bad_version) return "the DRO version message is wrong";
  if ((console == "unsupported DRO 2.0 flags!\n") != bad_flags) return "the DRO 2.0 flags message is wrong";
  if (!bad_version && !bad_flags && !console.empty()) return "the music decoder printed an undocumented line";
  return nullptr;
}

// ---- OBJ and MTL ------------------------------------------------------------

// The shapes, faces and materials of a successful parse, as the header
// documents them.
inline Finding check_parse(const ObjAttrib& a, const ObjShape* shapes, uint16_t num_shapes,
                           const ObjMaterial* materials, int16_t num_materials, bool triangulate) {
  uint32_t corners = 0;
  for (uint16_t f = 0; f < a.num_face_num_verts; ++f) {
    if (triangulate && a.face_num_verts[f] != 3) return "a triangulated face without three corners";
    if (a.face_num_verts[f] < (triangulate ? 3 : 0)) return "a face with a negative corner count";
    if (a.face_materials[f] != -1) return "a face with a material";
    corners += static_cast<uint32_t>(a.face_num_verts[f]);
  }
  if (corners != a.num_face_refs) return "faces and corners do not add up";
  uint32_t next = 0;
  for (uint16_t s = 0; s < num_shapes; ++s) {
    if (shapes[s].count == 0) return "an empty shape";
    if (shapes[s].start < next) return "shapes overlap";
    next = static_cast<uint32_t>(shapes[s].start) + shapes[s].count;
  }
  if (next > OBJ_MAX_LINES) return "shapes beyond the face lines";
  if (num_materials < 0 || num_materials > OBJ_MAX_MATERIALS) return "a material count outside 0..606";
  if ((materials == nullptr) != (num_materials == 0)) return "materials and their count disagree";
  for (int16_t m = 0; m < num_materials; ++m) {
    if (materials[m].name == nullptr) return "a material without a name";
  }
  return nullptr;
}

// One obj_parse of `text` (exactly its bytes on the host heap, no NUL after
// them); `squeezed` allows the result of a failed allocation.
inline Finding parse_once(Rig& rig, std::string_view text, uint16_t flags, bool squeezed) {
  pc::Machine& machine = rig.machine;
  const uint16_t length = static_cast<uint16_t>(text.size() < 65535 ? text.size() : 65535);
  char* const copy = reinterpret_cast<char*>(rig.text.take(length));
  if (length > 0) std::memcpy(copy, text.data(), length);

  Finding finding = nullptr;
  const uint32_t free_before = machine.memory().total_free();
  const int open_before = machine.drive().open_count();
  const pc::RunResult r = machine.run([&] {
    ObjAttrib a;
    ObjShape* shapes = reinterpret_cast<ObjShape*>(&a);  // junk: the parser must set it
    uint16_t num_shapes = 77;
    ObjMaterial* materials = reinterpret_cast<ObjMaterial*>(&a);
    int16_t num_materials = 77;
    const int16_t result =
        obj_parse(&a, &shapes, &num_shapes, &materials, &num_materials, copy, length, flags);
    if (result == OBJ_OK) {
      finding = check_parse(a, shapes, num_shapes, materials, num_materials, (flags & OBJ_PARSE_TRIANGULATE) != 0);
      obj_attrib_release(&a);
      obj_shapes_release(shapes, num_shapes);
      obj_materials_release(materials, num_materials);
      return 0;
    }
    const bool documented = result == OBJ_ERR_EMPTY || result == OBJ_ERR_PARAM || result == OBJ_ERR_LIMIT ||
                            (squeezed && result == OBJ_ERR_MEMORY);
    if (!documented) {
      finding = "obj_parse returned an undocumented result";
    } else if (result != OBJ_ERR_PARAM && (shapes != nullptr || num_shapes != 0 || materials != nullptr ||
                                           num_materials != 0 || a.positions != nullptr || a.face_refs != nullptr ||
                                           a.num_face_num_verts != 0)) {
      finding = "obj_parse failed without clearing its results";
    } else if (result == OBJ_ERR_PARAM && length != 0) {
      finding = "obj_parse refused its arguments";
    }
    return 0;
  });
  if (finding != nullptr) return finding;
  if (r.exited) return "obj_parse ended the program";
  if (machine.memory().total_free() != free_before) return "obj_parse kept conventional memory";
  if (machine.drive().open_count() != open_before) return "obj_parse left the library open";
  return nullptr;
}

inline Finding obj_entry(Rig& rig, const uint8_t* data, size_t size) {
  pc::Machine& machine = rig.machine;
  const ObjInput in = split_obj_input(data, size);
  Files files(machine);
  add_library(files, in);
  files.serve();
  for (uint16_t flags : {uint16_t{OBJ_PARSE_TRIANGULATE}, uint16_t{0}}) {
    if (Finding f = parse_once(rig, in.obj, flags, false)) return f;
  }
  const uint32_t hash = input_hash(data, size);
  if (!squeezed_run_due(rig, hash)) return nullptr;
  uint8_t* ballast = squeeze(machine.memory(), squeezed_budget(hash, size));
  const Finding f = parse_once(rig, in.obj, OBJ_PARSE_TRIANGULATE, true);
  machine.memory().release(ballast);
  return f;
}

inline Finding mtl_once(pc::Machine& machine, bool squeezed) {
  Finding finding = nullptr;
  const uint32_t free_before = machine.memory().total_free();
  const int open_before = machine.drive().open_count();
  const pc::RunResult r = machine.run([&] {
    ObjMaterial* materials = reinterpret_cast<ObjMaterial*>(&finding);  // junk: mtl_load must set it
    int16_t count = 77;
    const int16_t result = mtl_load(&materials, &count, "LIB.MTL");
    if (result == OBJ_OK) {
      if (count < 0 || count > OBJ_MAX_MATERIALS) finding = "a material count outside 0..606";
      if ((materials == nullptr) != (count == 0)) finding = "materials and their count disagree";
      for (int16_t m = 0; finding == nullptr && m < count; ++m) {
        if (materials[m].name == nullptr) finding = "a material without a name";
      }
      obj_materials_release(materials, count);
      return 0;
    }
    if (!(result == OBJ_ERR_LIMIT || (squeezed && result == OBJ_ERR_MEMORY))) {
      finding = "mtl_load returned an undocumented result";
    } else if (materials != nullptr || count != 0) {
      finding = "mtl_load failed without clearing its results";
    }
    return 0;
  });
  if (finding != nullptr) return finding;
  if (r.exited) return "mtl_load ended the program";
  if (machine.memory().total_free() != free_before) return "mtl_load kept conventional memory";
  if (machine.drive().open_count() != open_before) return "mtl_load left the library open";
  return nullptr;
}

inline Finding mtl_entry(Rig& rig, const uint8_t* data, size_t size) {
  pc::Machine& machine = rig.machine;
  Files files(machine);
  files.add("lib.mtl", data, size);
  files.serve();
  if (Finding f = mtl_once(machine, false)) return f;
  const uint32_t hash = input_hash(data, size);
  if (!squeezed_run_due(rig, hash)) return nullptr;
  uint8_t* ballast = squeeze(machine.memory(), squeezed_budget(hash, size));
  const Finding f = mtl_once(machine, true);
  machine.memory().release(ballast);
  return f;
}

// ---- Model ------------------------------------------------------------------

inline Finding model_once(Rig& rig, size_t obj_size, bool squeezed) {
  pc::Machine& machine = rig.machine;
  rig.host.console.clear();
  model_tris = nullptr;
  model_tri_count = 0;
  file_size = 0;
  data_len2 = 0;

  Finding finding = nullptr;
  const uint32_t free_before = machine.memory().total_free();
  const int open_before = machine.drive().open_count();
  const pc::RunResult r = machine.run([&] {
    float bmin[3] = {};
    float bmax[3] = {};
    const int16_t result = model_load(bmin, bmax, "VAZUZOR.OBJ");
    if (result != 0 && result != 1) finding = "model_load returned something other than 0 or 1";
    if (model_tri_count < 0 || model_tri_count > MODEL_MAX_TRIS) finding = "a triangle count outside 0..606";
    if ((model_tris == nullptr) != (model_tri_count == 0)) finding = "model_tris and model_tri_count disagree";
    if (result == 0 && model_tris != nullptr) finding = "a failed model_load left triangles";
    farfree(model_tris);
    model_tris = nullptr;
    model_tri_count = 0;
    return result;
  });
  if (finding != nullptr) return finding;
  if (r.exited) {
    // The documented end: the file cannot be loaded (65,535 bytes or more,
    // or no memory for its buffer).
    if (r.exit_status != 255) return "model_load ended the program with a status other than 255";
    if (obj_size < MODEL_FILE_LIMIT && !squeezed) return "model_load could not load a file that fits";
    if (rig.host.console.find("cannot load 3d file\n") == std::string::npos) {
      return "model_load ended the program without saying why";
    }
  } else if (obj_size >= MODEL_FILE_LIMIT) {
    return "model_load took a file of 65,535 bytes or more";
  }
  if (machine.memory().total_free() != free_before) return "model_load kept conventional memory";
  if (machine.drive().open_count() != open_before) return "model_load left a file open";
  return nullptr;
}

inline Finding model_entry(Rig& rig, const uint8_t* data, size_t size) {
  pc::Machine& machine = rig.machine;
  const ObjInput in = split_obj_input(data, size);
  Files files(machine);
  files.add("vazuzor.obj", reinterpret_cast<const uint8_t*>(in.obj.data()), in.obj.size());
  add_library(files, in);
  files.serve();
  if (Finding f = model_once(rig, in.obj.size(), false)) return f;
  const uint32_t hash = input_hash(data, size);
  if (!squeezed_run_due(rig, hash)) return nullptr;
  uint8_t* ballast = squeeze(machine.memory(), squeezed_budget(hash, size));
  const Finding f = model_once(rig, in.obj.size(), true);
  machine.memory().release(ballast);
  return f;
}

// ---- The asset checker ------------------------------------------------------

inline ScratchFolder& scratch_folder(Rig& rig) {
  if (!rig.scratch) rig.scratch = std::make_unique<ScratchFolder>();
  return *rig.scratch;
}

inline constexpr std::string_view kAssetHeader = "@@ ";
inline constexpr size_t kMaxAssetEntries = 32;

// A name of the asset input's headers, or false.
inline bool valid_asset_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  int components = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || ++components > 5) return false;
    for (const char c : part) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
      if (!ok) return false;
    }
    start = end + 1;
  }
  return true;
}

inline std::vector<AssetEntry> split_asset_input(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<AssetEntry> entries;
  size_t header = all.substr(0, kAssetHeader.size()) == kAssetHeader ? 0 : all.find("\n@@ ");
  if (header != 0 && header != std::string_view::npos) ++header;  // past the line end
  while (header != std::string_view::npos && entries.size() < kMaxAssetEntries) {
    const size_t name_start = header + kAssetHeader.size();
    size_t name_end = all.find('\n', name_start);
    if (name_end == std::string_view::npos) name_end = all.size();
    const size_t body = name_end < all.size() ? name_end + 1 : all.size();
    size_t next = all.find("\n@@ ", name_end);
    const size_t body_end = next == std::string_view::npos ? all.size() : std::max(next, body);
    std::string_view name = all.substr(name_start, name_end - name_start);
    AssetEntry::Kind kind = AssetEntry::kFile;
    if (!name.empty() && (name.back() == '/' || name.back() == '|')) {
      kind = name.back() == '/' ? AssetEntry::kFolder : AssetEntry::kFifo;
      name.remove_suffix(1);
    }
    if (valid_asset_name(name)) entries.push_back({std::string(name), kind, all.substr(body, body_end - body)});
    header = next == std::string_view::npos ? next : next + 1;
  }
  return entries;
}

// Makes the entry under `root`; false when it cannot be made. Files are made
// afresh (O_EXCL) and never through a link.
inline bool make_asset_entry(const std::filesystem::path& root, const AssetEntry& entry) {
  const std::filesystem::path path = root / entry.name;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec || !std::filesystem::is_directory(std::filesystem::symlink_status(path.parent_path(), ec))) return false;
  switch (entry.kind) {
    case AssetEntry::kFolder:
      return std::filesystem::create_directory(path, ec) && !ec;
    case AssetEntry::kFifo:
      return ::mkfifo(path.c_str(), 0644) == 0;
    case AssetEntry::kFile: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      size_t done = 0;
      while (done < entry.bytes.size()) {
        const ssize_t n = ::write(fd, entry.bytes.data() + done, entry.bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(fd);
      return done == entry.bytes.size();
    }
  }
  return false;
}

// Names compared byte by byte in the harness's own loops, in the order and
// with the equality of std::string's: through memcmp, every lookup of a name
// in a map would reach the fuzzer's comparison hook with a pair of names
// the input never chose, and each such pair costs it a table entry.
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(a[i]);
      const auto y = static_cast<unsigned char>(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};
struct NameEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
};
// Whether two files' bytes are the same, counted a word at a time by the
// checker's own count (a memcmp that finds them different would hand the
// fuzzer a pair of files to learn from that it never compared).
inline bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > UINT32_MAX) return NameEqual()(a, b);
  const auto n = static_cast<uint32_t>(a.size());
  return tool::same_byte_count(reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data()),
                               n) == n;
}
template <typename Value>
using NameMap = std::unordered_map<std::string_view, Value, std::hash<std::string_view>, NameEqual>;
using NameSet = std::unordered_set<std::string_view, std::hash<std::string_view>, NameEqual>;

// What stands at each name of a data folder (names relative to it).
struct Standing {
  AssetEntry::Kind kind;
  std::string_view bytes;  // a file's, in the input
};
using FolderLayout = std::map<std::string, Standing, NameLess>;

// The folder that making `entries` one after another in an empty folder
// gives, as make_asset_entry makes them (an entry whose name is taken or
// whose folder is not one is left out; folders on the way are made), and
// whether each was made.
inline FolderLayout layout_of(const std::vector<AssetEntry>& entries, std::vector<bool>* made) {
  FolderLayout layout;
  for (const AssetEntry& entry : entries) {
    bool ok = layout.count(entry.name) == 0;
    for (size_t slash = entry.name.find('/'); ok && slash != std::string::npos;
         slash = entry.name.find('/', slash + 1)) {
      const auto at = layout.find(std::string_view(entry.name).substr(0, slash));
      ok = at == layout.end() || at->second.kind == AssetEntry::kFolder;
    }
    made->push_back(ok);
    if (!ok) continue;
    for (size_t slash = entry.name.find('/'); slash != std::string::npos; slash = entry.name.find('/', slash + 1)) {
      layout.try_emplace(entry.name.substr(0, slash), Standing{AssetEntry::kFolder, {}});
    }
    layout.emplace(entry.name, Standing{entry.kind, entry.bytes});
  }
  return layout;
}

// Defined here, after the framing it makes.
inline std::vector<bool> ScratchFolder::hold(const std::vector<AssetEntry>& entries, const uint8_t* data,
                                             size_t size) {
  if (unknown_) {
    clear();
    held_.clear();
    unknown_ = false;
  }
  std::vector<bool> made;
  const FolderLayout want = layout_of(entries, &made);
  std::vector<std::string_view> kept;  // names held already as wanted
  std::error_code ec;
  // Children come after their folder in name order: going backwards, what
  // is in a folder goes before the folder.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    const std::string_view name(names_.data() + it->name_at, it->name_size);
    const auto wanted = want.find(name);
    const std::string_view bytes(reinterpret_cast<const char*>(last_input_.data()) + it->bytes_at, it->bytes_size);
    if (wanted != want.end() && wanted->second.kind == it->kind &&
        (it->kind != AssetEntry::kFile || same_bytes(wanted->second.bytes, bytes))) {
      kept.push_back(wanted->first);
    } else {
      std::filesystem::remove_all(path_ / name, ec);
    }
  }
  bool all_made = want.size() <= kMostHeld;
  for (const auto& [name, standing] : want) {
    if (!all_made) break;
    const std::string_view wanted = name;
    if (std::any_of(kept.begin(), kept.end(), [&](std::string_view k) { return NameEqual()(k, wanted); })) continue;
    all_made = make_asset_entry(path_, AssetEntry{name, standing.kind, standing.bytes});
  }
  held_.clear();
  names_.clear();
  if (!all_made) {  // the folder is not what it was thought to be: afresh
    clear();
    made.clear();
    for (const AssetEntry& entry : entries) made.push_back(make_asset_entry(path_, entry));
    unknown_ = true;
    return made;
  }
  last_input_.assign(data, data + size);
  const auto* input = reinterpret_cast<const char*>(data);
  for (const auto& [name, standing] : want) {
    const size_t bytes_at = standing.bytes.empty() ? 0 : static_cast<size_t>(standing.bytes.data() - input);
    held_.push_back({names_.size(), name.size(), standing.kind, bytes_at, standing.bytes.size()});
    names_ += name;
  }
  return made;
}

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The end of the line of a library that vazuzor.obj names and that the
// demo cannot open ("lib.mtl: missing (named by vazuzor.obj)").
inline constexpr std::string_view kMissingLibrary = " (named by vazuzor.obj)";

inline bool is_library_line(const std::string& p) {
  return p.size() > kMissingLibrary.size() &&
         NameEqual()(std::string_view(p).substr(p.size() - kMissingLibrary.size()), kMissingLibrary);
}

// Runs the checker of `moonvale-tool assets check` over the folder the input
// describes. Promises: every line is one line of printable ASCII naming a
// file of the data set (or the library vazuzor.obj names); at most one line
// per file; a file of the set that was not made as a regular file under any
// case of its name is "missing", or "not a regular file" when a folder or a
// FIFO was made in its place; one made under exactly its name is not; a
// picture made shorter than its header or of 65,536 bytes and more has its
// line; every warning (names that differ only in case) is one line of
// printable ASCII starting "warning: "; the folder is left as it was (the
// checker only reads).
inline Finding assets_entry(Rig& rig, const uint8_t* data, size_t size) {
  ScratchFolder& folder = scratch_folder(rig);
  if (folder.path().empty()) return "no scratch folder for the asset checker";
  struct Made {
    std::string name;
    std::string lower;
    AssetEntry::Kind kind;
    size_t size;
  };
  std::vector<Made> made;
  const std::vector<AssetEntry> input = split_asset_input(data, size);
  const std::vector<bool> was_made = folder.hold(input, data, size);
  for (size_t i = 0; i < input.size(); ++i) {
    const AssetEntry& entry = input[i];
    if (was_made[i]) made.push_back({entry.name, ascii_lower(entry.name), entry.kind, entry.bytes.size()});
  }

  std::vector<std::string> warnings;
  if (!rig.checker) rig.checker = std::make_unique<tool::AssetChecker>();
  const std::vector<std::string> problems = rig.checker->check(folder.path().string(), &warnings);
  for (const std::string& w : warnings) {
    if (w.rfind("warning: ", 0) != 0) return "the checker printed a warning that does not say so";
    for (const char c : w) {
      if (c < 0x20 || c > 0x7E) return "the checker printed a warning byte that is not printable ASCII";
    }
  }

  // The data set's names, the model and the music first, then the pictures,
  // and where each stands in that list.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all = {"vazuzor.obj", "music.dat"};
    for (const tool::assets_check::PictureSpec& spec : tool::assets_check::picture_specs()) all.push_back(spec.name);
    return all;
  }();
  static const NameMap<size_t> index_of = [] {
    NameMap<size_t> all;
    for (size_t i = 0; i < names.size(); ++i) all.emplace(names[i], i);
    return all;
  }();
  const size_t first_picture = 2;
  // The lines per file: a file's line starts with its name and ':' (the
  // names of the data set hold no ':').
  std::vector<uint8_t> lines(names.size(), 0);
  std::vector<bool> said_missing(names.size(), false);
  for (const std::string& p : problems) {
    if (p.empty()) return "the checker printed an empty line";
    for (const char c : p) {
      if (c < 0x20 || c > 0x7E) return "the checker printed a byte that is not printable ASCII";
    }
    if (is_library_line(p)) continue;
    const size_t colon = p.find(':');
    if (colon == std::string::npos) return "the checker printed a line that names no file";
    const auto known = index_of.find(std::string_view(p).substr(0, colon));
    if (known == index_of.end()) return "the checker printed a line that names no file of the data set";
    if (++lines[known->second] > 1) return "the checker printed more than one line for a file";
    const std::string_view said = std::string_view(p).substr(colon);
    if (NameEqual()(said, ": missing") || NameEqual()(said, ": not a regular file")) {
      said_missing[known->second] = true;
    }
  }
  // The files made, by their names and in lower case.
  NameMap<const Made*> files;
  NameSet files_any_case;
  for (const Made& m : made) {
    if (m.kind != AssetEntry::kFile) continue;
    files.emplace(m.name, &m);
    files_any_case.insert(m.lower);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const bool any_case = files_any_case.count(name) != 0;
    const auto exact_at = files.find(name);
    const Made* exact = exact_at != files.end() ? exact_at->second : nullptr;
    const bool missing = said_missing[i];
    if (!any_case && !missing) return "the checker did not report a file that is not there as missing";
    if (exact != nullptr && missing) return "the checker reported a file that is there as missing";
    if (i >= first_picture && exact != nullptr && (exact->size < 128 || exact->size >= 65536) && lines[i] == 0) {
      return "the checker passed a picture shorter than its header or too large for the loader";
    }
  }
  // The folder holds what was made and nothing else.
  size_t entries = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder.path(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ++entries;
  }
  size_t folders_made = 0;
  for (const Made& m : made) folders_made += static_cast<size_t>(std::count(m.name.begin(), m.name.end(), '/'));
  if (entries > made.size() + folders_made) return "the checker left something in the data folder";
  return nullptr;
}

// ---- The table --------------------------------------------------------------

struct Target {
  const char* name;  // also the folder under fuzz/corpus-seed and fuzz/corpus-regression
  Entry entry;
};

inline constexpr Target kTargets[] = {
    {"pcx", pcx_entry},     {"music", music_entry}, {"obj", obj_entry},
    {"mtl", mtl_entry},     {"model", model_entry}, {"assets", assets_entry},
};

}  // namespace fuzz
