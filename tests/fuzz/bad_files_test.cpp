// Bad input files through the virtual drive, one table per kind of damage,
// each row with the outcome the loader documents (docs/PCX.md, docs/MODEL.md,
// src/demo/music/music.h, src/demo/obj/obj_loader.h):
//   - files that cannot be opened: missing, a folder or a FIFO in their place
//     (which must not block), a sparse file larger than 4 GB (which must not
//     be read), names that try to climb above the drive root, links that
//     lead out of it, a file the process may not read; names with bytes
//     that are not UTF-8;
//   - the asset checker of moonvale-tool over the same placements;
//   - files cut short at every boundary of their layout (PCX header, pixel
//     stream, marker and palette; IMF records; DRO headers and commands; OBJ
//     lines);
//   - the limits of the 16-bit data model at, just below and just above each;
//   - numbers beyond the float range, negative zero and words that are no
//     numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gfx/pcx.h"
#include "moonvale_tool/assets_check.h"
#include "music/music.h"
#include "obj/model.h"
#include "obj/obj_loader.h"
#include "pc/dos.h"
#include "support/temp_dir.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes take(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// A drive root inside a scratch folder, so that a file can lie just above
// the root, where no name may reach it.
class Drive {
 public:
  Drive() { fs::create_directories(root()); }
  fs::path root() const { return dir_.path() / "root"; }
  void write(const std::string& relative, const Bytes& bytes) const { dir_.write("root/" + relative, bytes); }
  void write(const std::string& relative, const std::string& text) const { write(relative, bytes_of(text)); }
  void write_outside(const std::string& name, const Bytes& bytes) const { dir_.write(name, bytes); }
  pc::MachineConfig config() const {
    pc::MachineConfig c;
    c.data_dir = root().string();
    return c;
  }

 private:
  test::TempDir dir_;
};

// ---- What each loader leaves ------------------------------------------------

struct PcxRun {
  Bytes dst;
  Bytes palette;
  bool guards_intact = true;
  std::string console;
  uint16_t count = 0;
};

constexpr uint8_t kFill = 0xEE;  // neither a pixel of the fixtures nor a palette value (0..63)
constexpr size_t kGuard = 16;

PcxRun run_pcx(const Drive& drive, const char* name, int16_t width, int16_t height) {
  const size_t n = static_cast<uint16_t>(static_cast<uint16_t>(width) * static_cast<uint16_t>(height));
  Bytes dst(n + 2 * kGuard, kFill);
  Bytes palette(768 + 2 * kGuard, kFill);
  test::RecordingHost host;
  pc::Machine machine(drive.config(), &host);
  pcx_load_count = 0;
  machine.run([&] {
    load_pcx(name, dst.data() + kGuard, width, height, palette.data() + kGuard);
    return 0;
  });
  PcxRun r;
  for (size_t i = 0; i < kGuard; ++i) {
    if (dst[i] != kFill || dst[kGuard + n + i] != kFill || palette[i] != kFill || palette[kGuard + 768 + i] != kFill) {
      r.guards_intact = false;
    }
  }
  r.dst.assign(dst.begin() + kGuard, dst.begin() + static_cast<std::ptrdiff_t>(kGuard + n));
  r.palette.assign(palette.begin() + kGuard, palette.begin() + kGuard + 768);
  r.console = host.console;
  r.count = pcx_load_count;
  EXPECT_EQ(machine.drive().open_count(), 0);
  return r;
}

struct MusicRun {
  int16_t opened = -9;
  int16_t type = -1;
  std::vector<int16_t> results;  // music_next_event until -1
  std::string console;
};

MusicRun run_music(const Drive& drive, const char* name) {
  test::RecordingHost host;
  pc::Machine machine(drive.config(), &host);
  MusicRun r;
  machine.run([&] {
    music_file = {nullptr, MUSIC_IMF0};
    r.opened = music_open(&music_file, name);
    if (r.opened == 1) {
      r.type = music_file.type;
      for (int i = 0; i < 100000; ++i) {
        r.results.push_back(music_next_event(&music_file, &music_event));
        if (r.results.back() == -1) break;
      }
      music_close(&music_file);
    } else {
      EXPECT_EQ(music_file.stream, nullptr);
    }
    return 0;
  });
  r.console = host.console;
  EXPECT_EQ(machine.drive().open_count(), 0);
  return r;
}

struct ModelRun {
  pc::RunResult run;
  std::string console;
  int32_t tris = 0;
  float bmin[3] = {};
  float bmax[3] = {};
  uint32_t leaked = 0;
};

ModelRun run_model(const Drive& drive, const char* name, uint32_t conventional_kb = 600) {
  pc::MachineConfig config = drive.config();
  config.conventional_free_kb = conventional_kb;
  test::TestMachine tm(config);
  pc::Machine& machine = tm.machine;
  ModelRun r;
  const uint32_t free_before = machine.memory().total_free();
  r.run = machine.run([&] {
    const int16_t result = model_load(r.bmin, r.bmax, name);
    r.tris = model_tri_count;
    farfree(model_tris);
    return result;
  });
  r.leaked = free_before - machine.memory().total_free();
  r.console = tm.host.console;
  EXPECT_EQ(machine.drive().open_count(), 0);
  return r;
}

struct MtlRun {
  int16_t result = 99;
  int16_t count = -1;
  std::vector<ObjMaterial> materials;  // copies of the records (strings not kept)
  std::vector<std::string> names;
  uint32_t leaked = 0;
};

MtlRun run_mtl(const Drive& drive, const char* name) {
  test::RecordingHost host;
  pc::Machine machine(drive.config(), &host);
  MtlRun r;
  const uint32_t free_before = machine.memory().total_free();
  machine.run([&] {
    ObjMaterial* materials = reinterpret_cast<ObjMaterial*>(&r);  // must be replaced
    r.result = mtl_load(&materials, &r.count, name);
    if (r.result != OBJ_OK) {
      EXPECT_EQ(materials, nullptr);
    }
    for (int16_t i = 0; materials != nullptr && i < r.count; ++i) {
      r.materials.push_back(materials[i]);
      r.names.emplace_back(materials[i].name != nullptr ? materials[i].name : "(null)");
    }
    obj_materials_release(materials, r.result == OBJ_OK ? r.count : 0);
    return 0;
  });
  r.leaked = free_before - machine.memory().total_free();
  EXPECT_EQ(machine.drive().open_count(), 0);
  return r;
}

// ---- Fixtures -----------------------------------------------------------------

// An 8-bit palette whose entries shift to distinct values.
Bytes palette8() {
  Bytes p(768);
  for (size_t i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>(i * 4 + 1);
  return p;
}

// 4 x 2 pixels: two literals, a run of three, a literal, a run of two.
// Stream bytes 128..134, marker 135, palette 136..903.
Bytes small_pcx() {
  Bytes f(128, 0);
  f[0] = 10;
  f[1] = 5;
  f[2] = 1;
  f[3] = 8;
  f[65] = 1;  // one plane
  const Bytes stream = {0x01, 0x02, 0xC3, 0x09, 0x05, 0xC2, 0x07};
  f.insert(f.end(), stream.begin(), stream.end());
  f.push_back(0x0C);
  const Bytes pal = palette8();
  f.insert(f.end(), pal.begin(), pal.end());
  return f;
}
const Bytes kSmallPixels = {0x01, 0x02, 0x09, 0x09, 0x09, 0x05, 0x07, 0x07};

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

Bytes imf1_music() { return {0x0C, 0x00, 0x20, 0x01, 0x07, 0x00, 0xB0, 0x32, 0x00, 0x01, 0xA0, 0x44, 0x10, 0x00}; }

// ---- Files that cannot be opened ----------------------------------------------

enum class Place { kMissing, kFolder, kFifo, kHugeSparse, kOutside, kLinkOut, kDangling, kInside };

// 5 GiB: beyond 32-bit sizes and the drive's cap on files it holds whole.
constexpr uintmax_t kHugeBytes = uintmax_t{5} << 30;

struct Placement {
  const char* label;
  Place place;
  const char* dos_name;  // "X" stands for the loader's file name
};

const Placement kPlacements[] = {
    {"missing", Place::kMissing, "X"},
    {"a folder in its place", Place::kFolder, "X"},
    {"a FIFO in its place", Place::kFifo, "X"},
    {"a sparse file of 5 GiB", Place::kHugeSparse, "X"},
    {"above the root with ..\\", Place::kOutside, "..\\X"},
    {"above the root with ../", Place::kOutside, "../X"},
    {"above the root after a drive letter", Place::kOutside, "C:..\\X"},
    {"above the root from the root", Place::kOutside, "\\..\\X"},
    {"above the root through a folder", Place::kOutside, "sub\\..\\..\\X"},
    {"above the root twice", Place::kOutside, "..\\..\\..\\X"},
    {"a link that leads above the root", Place::kLinkOut, "X"},
    {"a dangling link", Place::kDangling, "X"},
    // The control row: ".." inside the root resolves, case-insensitively.
    {"inside the root through ..", Place::kInside, "SUB\\..\\X"},
};

std::string dos_name_of(const Placement& p, const std::string& file) {
  std::string name = p.dos_name;
  const size_t at = name.find('X');
  std::string upper = file;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.replace(at, 1, upper);
}

// Puts `bytes` where the placement says; the loader is then asked for
// dos_name_of(p, file).
void place(const Drive& drive, const Placement& p, const std::string& file, const Bytes& bytes) {
  fs::create_directories(drive.root() / "sub");
  switch (p.place) {
    case Place::kMissing: break;
    case Place::kFolder: fs::create_directories(drive.root() / file); break;
    case Place::kFifo: ASSERT_EQ(mkfifo((drive.root() / file).c_str(), 0600), 0); break;
    case Place::kHugeSparse:
      // The file's own bytes first, then a hole to 5 GiB: reading it whole
      // would take minutes and more memory than the machine has.
      drive.write(file, bytes);
      fs::resize_file(drive.root() / file, kHugeBytes);
      break;
    case Place::kOutside: drive.write_outside(file, bytes); break;
    case Place::kLinkOut:
      drive.write_outside(file, bytes);
      fs::create_symlink(drive.root().parent_path() / file, drive.root() / file);
      break;
    case Place::kDangling: fs::create_symlink(drive.root() / "nowhere", drive.root() / file); break;
    case Place::kInside: drive.write(file, bytes); break;
  }
}

TEST(BadFiles, PcxThatCannotBeOpenedLeavesBothBuffersUntouched) {
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.label);
    Drive drive;
    place(drive, p, "pic.pcx", small_pcx());
    const PcxRun r = run_pcx(drive, dos_name_of(p, "pic.pcx").c_str(), 4, 2);
    EXPECT_TRUE(r.guards_intact);
    EXPECT_EQ(r.count, 1);  // counted all the same
    EXPECT_EQ(r.console, "");
    if (p.place == Place::kInside) {
      EXPECT_EQ(r.dst, kSmallPixels);
      EXPECT_EQ(r.palette[767], palette8()[767] >> 2);
    } else {
      EXPECT_EQ(r.dst, Bytes(8, kFill));
      EXPECT_EQ(r.palette, Bytes(768, kFill));
    }
  }
}

TEST(BadFiles, MusicThatCannotBeOpenedFailsSilently) {
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.label);
    Drive drive;
    place(drive, p, "music.dat", imf1_music());
    const MusicRun r = run_music(drive, dos_name_of(p, "music.dat").c_str());
    EXPECT_EQ(r.console, "");
    if (p.place == Place::kInside) {
      EXPECT_EQ(r.opened, 1);
      EXPECT_EQ(r.results, (std::vector<int16_t>{1, 1, 1, -1}));
    } else {
      EXPECT_EQ(r.opened, 0);
    }
  }
}

TEST(BadFiles, ModelThatCannotBeOpenedEndsTheProgramWith255) {
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.label);
    Drive drive;
    place(drive, p, "vazuzor.obj", bytes_of(kTriangle));
    const std::string name = dos_name_of(p, "vazuzor.obj");
    const ModelRun r = run_model(drive, name.c_str());
    EXPECT_EQ(r.leaked, 0u);
    if (p.place == Place::kInside) {
      EXPECT_FALSE(r.run.exited);
      EXPECT_EQ(r.run.return_value, 1);
      EXPECT_EQ(r.tris, 1);
    } else {
      EXPECT_TRUE(r.run.exited);
      EXPECT_EQ(r.run.exit_status, 255);
      EXPECT_EQ(r.console, "got 3d file data from " + name + "\ndata_len2: 0\ncannot load 3d file\n");
    }
  }
}

TEST(BadFiles, LibraryThatCannotBeOpenedIsReportedAndTheModelKept) {
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.label);
    Drive drive;
    place(drive, p, "lib.mtl", bytes_of("newmtl red\nKd 1 0 0\n"));
    const std::string name = dos_name_of(p, "lib.mtl");
    const MtlRun direct = run_mtl(drive, name.c_str());
    EXPECT_EQ(direct.leaked, 0u);
    drive.write("vazuzor.obj", "mtllib " + name + "\n" + kTriangle);
    const ModelRun r = run_model(drive, "vazuzor.obj");
    EXPECT_EQ(r.run.return_value, 1);
    EXPECT_EQ(r.tris, 1);
    if (p.place == Place::kInside) {
      EXPECT_EQ(direct.result, OBJ_OK);
      EXPECT_EQ(direct.names, (std::vector<std::string>{"red"}));
      EXPECT_NE(r.console.find("# of materials = 1\n"), std::string::npos) << r.console;
    } else {
      EXPECT_EQ(direct.result, OBJ_ERR_FILE);
      EXPECT_EQ(direct.count, 0);
      EXPECT_NE(r.console.find("OBJ: Failed to parse .mtl file: " + name + "\n# of shapes    = 1\n# of materials = 0\n"),
                std::string::npos)
          << r.console;
    }
  }
}

// The asset checker over the same placements (the pictures, the model and
// the music it knows by name): what the demo cannot open is named for what
// stands in its place; a regular file too large for its loader is judged by
// its header and size, never read whole.
TEST(BadFiles, AssetCheckNamesEveryFileTheDemoCannotOpen) {
  const std::string huge = std::to_string(kHugeBytes);
  for (const Placement& p : kPlacements) {
    if (p.place == Place::kOutside || p.place == Place::kInside) continue;  // the checker's names are fixed
    SCOPED_TRACE(p.label);
    Drive drive;
    place(drive, p, "f00.pcx", small_pcx());
    place(drive, p, "vazuzor.obj", bytes_of(kTriangle));
    place(drive, p, "music.dat", imf1_music());
    const std::vector<std::string> lines = tool::check_assets(drive.root().string());
    std::string why = "missing";
    if (p.place == Place::kFolder || p.place == Place::kFifo) why = "not a regular file";
    if (p.place == Place::kLinkOut) why = "a link that leads out of the data folder, which the demo does not follow";
    if (p.place == Place::kDangling) why = "a link to nothing";
    std::vector<std::string> want = {"f00.pcx: " + why, "vazuzor.obj: " + why, "music.dat: " + why};
    if (p.place == Place::kHugeSparse) {
      want = {"f00.pcx: " + huge +
                  " bytes, 65536 or more: the demo counts a file's size in 16 bits and would read only the first 0 "
                  "bytes",
              "vazuzor.obj: " + huge +
                  " bytes; the demo reads a model file of at most 65534 (one 64 KB block): decimate the model or "
                  "export it with fewer decimals",
              "music.dat: cannot be opened as IMF or DRO music"};
    }
    for (const std::string& w : want) EXPECT_EQ(std::count(lines.begin(), lines.end(), w), 1) << w;
    for (const char* name : {"f00.pcx", "vazuzor.obj", "music.dat"}) {
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.rfind(std::string(name) + ":", 0) == 0; }),
                1)
          << name;
    }
  }
}

// One checker kept from check to check (as the fuzz target keeps it, over
// one folder whose files change) says each time what a check on its own
// says: after files came and went, after a model that ended the program,
// with names that differ only in case.
TEST(BadFiles, ACheckerKeptFromCheckToCheckSaysWhatAFreshCheckSays) {
  Drive drive;
  const auto remove = [&](const char* name) { fs::remove_all(drive.root() / name); };
  const std::vector<std::function<void()>> changes = {
      [&] {
        drive.write("f00.pcx", small_pcx());
        drive.write("vazuzor.obj", kTriangle);
        drive.write("music.dat", imf1_music());
      },
      [&] {
        drive.write("vazuzor.obj", std::string(70000, '#'));  // the loader ends the program
        drive.write("F00.PCX", small_pcx());
        remove("music.dat");
      },
      [&] {
        remove("f00.pcx");
        drive.write("vazuzor.obj", "mtllib gone.mtl\n" + kTriangle);
        drive.write("A/a00.pcx", small_pcx());
        drive.write("a/A00.PCX", Bytes(100, 10));
        drive.write("music.dat", Bytes(3, 0));
      },
      [&] {
        for (const char* name : {"F00.PCX", "A", "a"}) remove(name);
        drive.write("vazuzor.obj", kTriangle);
        drive.write("music.dat", imf1_music());
      },
  };
  tool::AssetChecker kept;
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE("state " + std::to_string(i));
    changes[i]();
    std::vector<std::string> fresh_warnings, kept_warnings;
    const std::vector<std::string> fresh = tool::check_assets(drive.root().string(), &fresh_warnings);
    EXPECT_EQ(kept.check(drive.root().string(), &kept_warnings), fresh);
    EXPECT_EQ(kept_warnings, fresh_warnings);
  }
}

// Runs `body` where a file of mode 000 cannot be read: in this process when
// it is not root, else in a child that drops to the user and group nobody
// (root reads any file whatever its mode). True when `body` returned true.
bool where_mode_000_stops_reads(const Drive& drive, const std::function<bool()>& body) {
  if (geteuid() != 0) return body();
  fs::permissions(drive.root().parent_path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const pid_t pid = fork();
  if (pid == 0) {
    const bool ok = setgid(65534) == 0 && setuid(65534) == 0 && body();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(BadFiles, FilesThatMayNotBeReadCannotBeOpened) {
  Drive drive;
  drive.write("pic.pcx", small_pcx());
  drive.write("music.dat", imf1_music());
  drive.write("vazuzor.obj", kTriangle);
  drive.write("lib.mtl", "newmtl red\n");
  drive.write("f00.pcx", small_pcx());
  for (const char* name : {"pic.pcx", "music.dat", "vazuzor.obj", "lib.mtl", "f00.pcx"}) {
    fs::permissions(drive.root() / name, fs::perms::none);
  }
  // Each loader's outcome is that of a missing file; the checker finds the
  // files and says the demo cannot use them.
  const bool as_documented = where_mode_000_stops_reads(drive, [&] {
    const PcxRun pcx = run_pcx(drive, "PIC.PCX", 4, 2);
    const MusicRun music = run_music(drive, "MUSIC.DAT");
    const ModelRun model = run_model(drive, "VAZUZOR.OBJ");
    const MtlRun mtl = run_mtl(drive, "LIB.MTL");
    const std::vector<std::string> lines = tool::check_assets(drive.root().string());
    return pcx.dst == Bytes(8, kFill) && pcx.palette == Bytes(768, kFill) && music.opened == 0 &&
           model.run.exited && model.run.exit_status == 255 && mtl.result == OBJ_ERR_FILE &&
           std::count(lines.begin(), lines.end(), "f00.pcx: cannot be read") == 1 &&
           std::count(lines.begin(), lines.end(), "vazuzor.obj: cannot be loaded (cannot load 3d file)") == 1 &&
           std::count(lines.begin(), lines.end(), "music.dat: cannot be opened as IMF or DRO music") == 1;
  });
  EXPECT_TRUE(as_documented);
}

// Names are bytes: ASCII letters match in either case, every other byte
// only as itself, and a name that is not UTF-8 is no harder to handle than
// any other. The checker prints such a name with the bytes escaped.
TEST(BadFiles, NamesWithBytesThatAreNotUtf8) {
  Drive drive;
  drive.write("caf\xE9.pcx", small_pcx());  // Latin-1
  drive.write("\xFF\xFE.dat", imf1_music());
  drive.write("vazuzor.obj", "mtllib \xC3\x28.mtl\n" + kTriangle);  // a broken UTF-8 sequence, not there

  EXPECT_EQ(run_pcx(drive, "CAF\xE9.PCX", 4, 2).dst, kSmallPixels);
  EXPECT_EQ(run_pcx(drive, "caf\xC9.pcx", 4, 2).dst, Bytes(8, kFill));  // 0xC9 is not 0xE9 in another case
  EXPECT_EQ(run_music(drive, "\xFF\xFE.DAT").opened, 1);
  EXPECT_EQ(run_music(drive, "\xC3\x28.dat").opened, 0);
  const ModelRun model = run_model(drive, "vazuzor.obj");
  EXPECT_EQ(model.tris, 1);
  EXPECT_NE(model.console.find("OBJ: Failed to parse .mtl file: \xC3\x28.mtl\n"), std::string::npos);

  const std::vector<std::string> lines = tool::check_assets(drive.root().string());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "\\xC3(.mtl: missing (named by vazuzor.obj)"), 1);
}

// ---- Cut short at every boundary ----------------------------------------------

TEST(BadFiles, PcxCutAnywhereKeepsWhatArrivedAndTouchesNothingElse) {
  const Bytes full = small_pcx();
  const Bytes pal = palette8();
  // Pixels decoded from a file of `len` bytes: a code counts once its last
  // byte is in the file (the run 0xC3 needs its value byte at 131).
  struct Boundary {
    size_t len;
    size_t pixels;
  };
  const Boundary boundaries[] = {{0, 0}, {129, 1}, {130, 2}, {132, 5}, {133, 6}, {135, 8}};
  for (size_t len = 0; len <= full.size(); ++len) {
    SCOPED_TRACE("file of " + std::to_string(len) + " bytes");
    Drive drive;
    drive.write("pic.pcx", take(full, len));
    const PcxRun r = run_pcx(drive, "pic.pcx", 4, 2);
    size_t pixels = 0;
    for (const Boundary& b : boundaries) {
      if (len >= b.len) pixels = b.pixels;
    }
    Bytes want_dst(8, kFill);
    for (size_t i = 0; i < pixels; ++i) want_dst[i] = kSmallPixels[i];
    Bytes want_palette(768, kFill);
    for (size_t i = 0; i < 768 && 136 + i < len; ++i) want_palette[i] = static_cast<uint8_t>(pal[i] >> 2);
    ASSERT_TRUE(r.guards_intact);
    ASSERT_EQ(r.dst, want_dst);
    ASSERT_EQ(r.palette, want_palette);
    ASSERT_EQ(r.console, "");
  }
}

TEST(BadFiles, PcxOf65536BytesOrMoreReadsOnlyTheSizeModulo65536) {
  struct Row {
    size_t size;
    size_t pixels;  // of 8; the rest untouched
  };
  // The file is the small picture padded with 0x33 bytes to `size`.
  const Row rows[] = {{65536, 0}, {65536 + 129, 1}, {65536 + 135, 8}, {65536 + 904, 8}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    Bytes file = small_pcx();
    file.resize(row.size, 0x33);
    Drive drive;
    drive.write("big.pcx", file);
    const PcxRun r = run_pcx(drive, "big.pcx", 4, 2);
    Bytes want(8, kFill);
    for (size_t i = 0; i < row.pixels; ++i) want[i] = kSmallPixels[i];
    EXPECT_TRUE(r.guards_intact);
    EXPECT_EQ(r.dst, want);
  }
}

TEST(BadFiles, PcxFromAnEmptyFileOrAFileOfHeaderOnlyWritesNothing) {
  for (size_t len : {size_t{0}, size_t{1}, size_t{127}, size_t{128}}) {
    Drive drive;
    drive.write("pic.pcx", take(small_pcx(), len));
    const PcxRun r = run_pcx(drive, "pic.pcx", 4, 2);
    EXPECT_EQ(r.dst, Bytes(8, kFill)) << len;
    EXPECT_EQ(r.palette, Bytes(768, kFill)) << len;
  }
}

TEST(BadFiles, ImfCutAnywhereEndsAtTheLastWholeRecord) {
  for (bool type0 : {false, true}) {
    Bytes full = imf1_music();  // a 2-byte length, then three records
    if (type0) full = {0x00, 0x00, 0x20, 0x01, 0x07, 0x00, 0xB0, 0x32, 0x00, 0x01, 0xA0, 0x44, 0x10, 0x00};
    for (size_t len = 0; len <= full.size(); ++len) {
      SCOPED_TRACE((type0 ? "IMF0 of " : "IMF1 of ") + std::to_string(len) + " bytes");
      Drive drive;
      drive.write("music.dat", take(full, len));
      const MusicRun r = run_music(drive, "music.dat");
      if (len < 2) {
        EXPECT_EQ(r.opened, 0);
        continue;
      }
      EXPECT_EQ(r.opened, 1);
      EXPECT_EQ(r.type, type0 ? MUSIC_IMF0 : MUSIC_IMF1);
      // Type 0 reads its records from offset 0, type 1 from offset 2.
      const size_t records = type0 ? len / 4 : (len - 2) / 4;
      std::vector<int16_t> want(records, 1);
      want.push_back(-1);
      EXPECT_EQ(r.results, want);
      EXPECT_EQ(r.console, "");
    }
  }
}

TEST(BadFiles, DroHeadersCutAnywhereAreRefusedAsDocumented) {
  // DRO 1.0: signature, version, two lengths, a four-byte hardware type, then
  // one delay command (00 05) and one register write (20 40).
  const Bytes dro1 = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 0x00, 0x00, 0x01, 0x00, 0x10, 0x27, 0, 0,
                      4,   0,   0,   0,   0,   0,   0,   0,   0x00, 0x05, 0x20, 0x40};
  // DRO 2.0: signature, version, two lengths, hardware type, format,
  // compression, delay codes 0x50 and 0x51, a codemap of 3, then two pairs.
  const Bytes dro2 = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 0x02, 0x00, 0x00, 0x00, 2,    0,    0,    0,
                      0x10, 0x27, 0,  0,   0,   0,   0,   0x50, 0x51, 3,    0x20, 0x40, 0xB0, 0x01, 0x11,
                      0x50, 0x09};
  struct Expect {
    size_t from;  // this outcome holds for lengths from here up to the next row
    int16_t opened;
    int16_t type;
    const char* console;
    std::vector<int16_t> results;  // events read until -1, when opened
  };
  struct Layout {
    const char* name;
    const Bytes* file;
    std::vector<Expect> rows;
  };
  const Layout layouts[] = {
      {"DRO 1.0",
       &dro1,
       {{0, 0, -1, "", {}},
        {2, 1, MUSIC_IMF1, "", {}},  // "DB" and a cut signature: IMF type 1 (events checked below)
        {8, 0, -1, "unsupported DRO version!\n", {}},  // signature, version cut short
        {12, 0, -1, "", {}},                           // version 1.0, header cut short
        {24, 1, MUSIC_DRO1, "", {-1}},
        {25, 1, MUSIC_DRO1, "", {-1}},  // a delay command without its byte
        {26, 1, MUSIC_DRO1, "", {2, -1}},
        {27, 1, MUSIC_DRO1, "", {2, -1}},  // a register code without its value
        {28, 1, MUSIC_DRO1, "", {2, 1, -1}}}},
      {"DRO 2.0",
       &dro2,
       {{0, 0, -1, "", {}},
        {2, 1, MUSIC_IMF1, "", {}},
        {8, 0, -1, "unsupported DRO version!\n", {}},
        {12, 0, -1, "", {}},  // version 2.0, header cut short
        {26, 0, -1, "", {}},  // codemap cut short
        {29, 1, MUSIC_DRO2, "", {-1}},
        {30, 1, MUSIC_DRO2, "", {-1}},  // a code without its value
        {31, 1, MUSIC_DRO2, "", {1, -1}},
        {32, 1, MUSIC_DRO2, "", {1, -1}},
        {33, 1, MUSIC_DRO2, "", {1, 2, -1}}}},
  };
  for (const Layout& layout : layouts) {
    for (size_t len = 0; len <= layout.file->size(); ++len) {
      SCOPED_TRACE(std::string(layout.name) + " of " + std::to_string(len) + " bytes");
      const Expect* want = nullptr;
      for (const Expect& e : layout.rows) {
        if (len >= e.from) want = &e;
      }
      Drive drive;
      drive.write("music.dat", take(*layout.file, len));
      const MusicRun r = run_music(drive, "music.dat");
      EXPECT_EQ(r.opened, want->opened);
      EXPECT_EQ(r.console, want->console);
      if (r.opened != 1) continue;
      EXPECT_EQ(r.type, want->type);
      if (want->type == MUSIC_IMF1) {
        // Records of 4 bytes from offset 2 to the end.
        EXPECT_EQ(r.results.size(), (len - 2) / 4 + 1);
      } else {
        EXPECT_EQ(r.results, want->results);
      }
    }
  }
}

TEST(BadFiles, ObjCutAnywhereParsesTheWholeLinesOnly) {
  const std::string full = "mtllib lib.mtl\r\nv 0 0 0\r\nv 1 0 0\nv 0 1 0\rf 1 2 3\nf 3 2 1\r\nf 1 3 2";
  for (size_t len = 0; len <= full.size(); ++len) {
    const std::string text = full.substr(0, len);
    SCOPED_TRACE("'" + text + "'");
    Drive drive;
    drive.write("lib.mtl", "newmtl a\n");
    drive.write("vazuzor.obj", text);
    const ModelRun r = run_model(drive, "vazuzor.obj");
    EXPECT_FALSE(r.run.exited);
    EXPECT_EQ(r.leaked, 0u);
    // Text mode turns CR LF into LF; a line needs its line end (LF or a lone
    // CR that something follows) to count.
    std::string read;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      read += text[i];
    }
    int line_ends = 0;
    int faces = 0;
    size_t start = 0;
    for (size_t i = 0; i < read.size(); ++i) {
      if (read[i] == '\n' || (read[i] == '\r' && i + 1 < read.size())) {
        ++line_ends;
        if (read.compare(start, 2, "f ") == 0) ++faces;
        start = i + 1;
      }
    }
    if (line_ends == 0) {
      EXPECT_EQ(r.run.return_value, 0);
      EXPECT_NE(r.console.find("parse 3d fail\n"), std::string::npos);
    } else {
      EXPECT_EQ(r.run.return_value, 1);
      EXPECT_EQ(r.tris, faces);
    }
  }
}

// ---- Limits of the data model -------------------------------------------------

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A triangle, then comment lines up to `lines` lines with a line end.
std::string model_of_lines(int lines) { return kTriangle + repeat("#\n", lines - 4); }

// A triangle and one more line of `length` characters (without its line end).
std::string model_with_line(size_t length) { return kTriangle + "#" + std::string(length - 1, 'x') + "\n"; }

// A face line with `refs` references.
std::string model_with_face(int refs) {
  std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 1\nv 1 2 1\n";
  text += "f";
  for (int i = 1; i <= refs; ++i) text += " " + std::to_string((i - 1) % 6 + 1);
  return text + "\n";
}

// `tris` triangles, three to a face line where possible.
std::string model_of_tris(int tris) {
  std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 1\n";
  text += repeat("f 1 2 3 4 5\n", tris / 3);
  if (tris % 3 >= 1) text += tris % 3 == 1 ? "f 1 2 3\n" : "f 1 2 3 4\n";
  return text;
}

// A model of exactly `size` bytes: a triangle and comment lines of at most
// 4000 characters.
std::string model_of_size(size_t size) {
  std::string text = kTriangle;
  while (text.size() < size) {
    const size_t line = std::min<size_t>(4000, size - text.size());
    text += line == 1 ? "\n" : "#" + std::string(line - 2, 'x') + "\n";
  }
  return text;
}

std::string library_of(int materials, size_t name_length = 1) {
  std::string text;
  for (int i = 0; i < materials; ++i) {
    std::string name = "m" + std::to_string(i);
    if (name.size() < name_length) name += std::string(name_length - name.size(), 'n');
    text += "newmtl " + name + "\nKd 0.5 0.5 0.5\n";
  }
  return text;
}

TEST(BadFiles, ModelLimitsAtJustBelowAndJustAbove) {
  struct Row {
    const char* label;
    std::string model;
    std::string library;  // served as lib.mtl when not empty
    int16_t result;
    int32_t tris;
    const char* console;  // a line the console must hold
  };
  const Row rows[] = {
      {"333 lines", model_of_lines(333), "", 1, 1, "# of tris = 1\n"},
      {"334 lines", model_of_lines(334), "", 1, 1, "# of tris = 1\n"},
      {"335 lines", model_of_lines(335), "", 0, 0, "parse 3d fail\n"},
      {"334 lines and a last line without its end", model_of_lines(334) + "f 1 2 3", "", 1, 1, "# of tris = 1\n"},
      {"a line of 4093 characters", model_with_line(4093), "", 1, 1, "# of tris = 1\n"},
      {"a line of 4094 characters", model_with_line(4094), "", 1, 1, "# of tris = 1\n"},
      {"a line of 4095 characters", model_with_line(4095), "", 0, 0, "parse 3d fail\n"},
      {"a face of 4 references", model_with_face(4), "", 1, 2, "# of tris = 2\n"},
      {"a face of 5 references", model_with_face(5), "", 1, 3, "# of tris = 3\n"},
      {"a face of 6 references", model_with_face(6), "", 0, 0, "parse 3d fail\n"},
      {"605 triangles", model_of_tris(605), "", 1, 605, "# of tris = 605\n"},
      {"606 triangles", model_of_tris(606), "", 1, 606, "# of tris = 606\n"},
      {"607 triangles", model_of_tris(607), "", 0, 0, "# of tris = 607\n"},
      {"605 materials", "mtllib lib.mtl\n" + kTriangle, library_of(605), 1, 1, "# of materials = 605\n"},
      {"606 materials", "mtllib lib.mtl\n" + kTriangle, library_of(606), 1, 1, "# of materials = 606\n"},
      {"607 materials", "mtllib lib.mtl\n" + kTriangle, library_of(607), 1, 1,
       "OBJ: Failed to parse .mtl file: lib.mtl\n# of shapes    = 1\n# of materials = 0\n"},
      {"a material name of 4094 characters", "mtllib lib.mtl\n" + kTriangle, library_of(1, 4094), 1, 1,
       "# of materials = 1\n"},
      {"a material name of 4095 characters", "mtllib lib.mtl\n" + kTriangle, library_of(1, 4095), 1, 1,
       "# of materials = 1\n"},
      {"a material name of 4096 characters", "mtllib lib.mtl\n" + kTriangle, library_of(1, 4096), 1, 1,
       "OBJ: Failed to parse .mtl file: lib.mtl\n"},
      {"a file of 65,534 bytes", model_of_size(65534), "", 1, 1, "65534\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Drive drive;
    drive.write("vazuzor.obj", row.model);
    if (!row.library.empty()) drive.write("lib.mtl", row.library);
    const ModelRun r = run_model(drive, "vazuzor.obj");
    EXPECT_FALSE(r.run.exited);
    EXPECT_EQ(r.run.return_value, row.result);
    EXPECT_EQ(r.tris, row.tris);
    EXPECT_EQ(r.leaked, 0u);
    EXPECT_NE(r.console.find(row.console), std::string::npos) << r.console.substr(0, 400);
  }
}

TEST(BadFiles, ModelFilesOf65535BytesOrMoreEndTheProgramWith255) {
  for (size_t size : {size_t{65535}, size_t{65536}, size_t{70000}}) {
    SCOPED_TRACE(size);
    Drive drive;
    drive.write("vazuzor.obj", model_of_size(size));
    const ModelRun r = run_model(drive, "vazuzor.obj");
    EXPECT_TRUE(r.run.exited);
    EXPECT_EQ(r.run.exit_status, 255);
    EXPECT_EQ(r.console, std::to_string(size) + "\ngot 3d file data from vazuzor.obj\ndata_len2: 0\ncannot load 3d file\n");
  }
}

TEST(BadFiles, FaceLimitWithoutTriangulationAtJustBelowAndJustAbove) {
  struct Row {
    int refs;
    int16_t result;
  };
  const Row rows[] = {{14, OBJ_OK}, {15, OBJ_OK}, {16, OBJ_ERR_LIMIT}};
  test::TestMachine tm;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.refs);
    const std::string text = model_with_face(row.refs);
    const uint32_t free_before = tm.machine.memory().total_free();
    ObjAttrib a;
    ObjShape* shapes = nullptr;
    uint16_t num_shapes = 0;
    ObjMaterial* materials = nullptr;
    int16_t num_materials = 0;
    const int16_t r = obj_parse(&a, &shapes, &num_shapes, &materials, &num_materials, text.data(),
                                static_cast<uint16_t>(text.size()), 0);
    EXPECT_EQ(r, row.result);
    if (r == OBJ_OK) {
      ASSERT_EQ(a.num_face_num_verts, 1);
      EXPECT_EQ(a.face_num_verts[0], row.refs);
      obj_attrib_release(&a);
      obj_shapes_release(shapes, num_shapes);
    } else {
      EXPECT_EQ(a.face_refs, nullptr);
      EXPECT_EQ(shapes, nullptr);
    }
    EXPECT_EQ(tm.machine.memory().total_free(), free_before);
  }
}

TEST(BadFiles, ModelWithoutMemoryForItsFileEndsTheProgramWith255) {
  // Conventional memory too small for the file buffer: as a file that
  // cannot be loaded.
  Drive drive;
  drive.write("vazuzor.obj", model_of_size(60000));
  const ModelRun r = run_model(drive, "vazuzor.obj", 32);
  EXPECT_TRUE(r.run.exited);
  EXPECT_EQ(r.run.exit_status, 255);
  EXPECT_NE(r.console.find("cannot load 3d file\n"), std::string::npos);
}

// ---- Numbers ------------------------------------------------------------------

enum class Value { kPlusInf, kMinusInf, kPlusZero, kMinusZero, kMax, kOne };

bool is(float f, Value v) {
  switch (v) {
    case Value::kPlusInf: return std::isinf(f) && f > 0;
    case Value::kMinusInf: return std::isinf(f) && f < 0;
    case Value::kPlusZero: return f == 0.0f && !std::signbit(f);
    case Value::kMinusZero: return f == 0.0f && std::signbit(f);
    case Value::kMax: return f == 3.4028235e38f;
    case Value::kOne: return f == 1.0f;
  }
  return false;
}

struct NumberRow {
  const char* word;
  Value value;
};

// Beyond the float range: infinite; below it: zero of the same sign; words
// that are not numbers (nan, inf, a sign alone): 0.0.
const NumberRow kNumbers[] = {
    {"1e39", Value::kPlusInf},      {"-1e39", Value::kMinusInf},      {"1e400", Value::kPlusInf},
    {"-1e400", Value::kMinusInf},   {"3.4028235e38", Value::kMax},    {"1e-50", Value::kPlusZero},
    {"-1e-50", Value::kMinusZero},  {"-0", Value::kMinusZero},        {"-0.0e5", Value::kMinusZero},
    {"0e400", Value::kPlusZero},    {"1e40000", Value::kPlusZero},    {"nan", Value::kPlusZero},
    {"NaN", Value::kPlusZero},      {"-nan", Value::kPlusZero},       {"inf", Value::kPlusZero},
    {"-inf", Value::kPlusZero},     {"infinity", Value::kPlusZero},   {"-", Value::kPlusZero},
    {"1", Value::kOne},
};

TEST(BadFiles, NumbersInObjTextBeyondTheFloatRange) {
  test::TestMachine tm;
  for (const NumberRow& row : kNumbers) {
    SCOPED_TRACE(row.word);
    const std::string word = row.word;
    const std::string text = "v " + word + " 1 " + word + "\nvn " + word + " 0 0\nvt 0 " + word + "\n";
    ObjAttrib a;
    ObjShape* shapes = nullptr;
    uint16_t num_shapes = 0;
    ObjMaterial* materials = nullptr;
    int16_t num_materials = 0;
    ASSERT_EQ(obj_parse(&a, &shapes, &num_shapes, &materials, &num_materials, text.data(),
                        static_cast<uint16_t>(text.size()), OBJ_PARSE_TRIANGULATE),
              OBJ_OK);
    EXPECT_TRUE(is(a.positions[0], row.value)) << a.positions[0];
    EXPECT_EQ(a.positions[1], 1.0f);
    EXPECT_TRUE(is(a.positions[2], row.value)) << a.positions[2];
    EXPECT_TRUE(is(a.normals[0], row.value)) << a.normals[0];
    EXPECT_TRUE(is(a.texture_coords[1], row.value)) << a.texture_coords[1];
    obj_attrib_release(&a);
    obj_shapes_release(shapes, num_shapes);
  }
}

TEST(BadFiles, NumbersInMtlTextBeyondTheFloatRange) {
  for (const NumberRow& row : kNumbers) {
    SCOPED_TRACE(row.word);
    const std::string word = row.word;
    Drive drive;
    drive.write("lib.mtl", "newmtl n\nKd " + word + " 0.5 " + word + "\nNs " + word + "\nNi " + word + "\nd " + word +
                               "\nillum 2\n");
    const MtlRun r = run_mtl(drive, "lib.mtl");
    ASSERT_EQ(r.result, OBJ_OK);
    ASSERT_EQ(r.count, 1);
    const ObjMaterial& m = r.materials[0];
    EXPECT_TRUE(is(m.diffuse[0], row.value)) << m.diffuse[0];
    EXPECT_EQ(m.diffuse[1], 0.5f);
    EXPECT_TRUE(is(m.diffuse[2], row.value)) << m.diffuse[2];
    EXPECT_TRUE(is(m.specular_exponent, row.value));
    EXPECT_TRUE(is(m.optical_density, row.value));
    EXPECT_TRUE(is(m.dissolve, row.value));
  }
  // Tr is 1 - the number, in double precision then rounded: 1 - inf is -inf.
  Drive drive;
  drive.write("lib.mtl", "newmtl a\nTr 1e39\nnewmtl b\nTr -1e39\nnewmtl c\nTr nan\n");
  const MtlRun r = run_mtl(drive, "lib.mtl");
  ASSERT_EQ(r.count, 3);
  EXPECT_TRUE(is(r.materials[0].dissolve, Value::kMinusInf));
  EXPECT_TRUE(is(r.materials[1].dissolve, Value::kPlusInf));
  EXPECT_TRUE(is(r.materials[2].dissolve, Value::kOne));
}

TEST(BadFiles, ModelWithInfiniteOrZeroPositionsConvertsWithoutTrapping) {
  struct Row {
    const char* label;
    std::string model;
    bool bmax_x_infinite;
  };
  const Row rows[] = {
      {"an infinite corner", "v 1e39 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n", true},
      {"an infinite normal", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 1e39 -1e39 0\nf 1//1 2//1 3//1\n", false},
      {"negative zeros", "v -0 -0 -0\nv 1 -0 0\nv -0 1 -0\nvn -0 -0 -0\nf 1//1 2//1 3//1\n", false},
      {"not numbers", "v nan inf -inf\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Drive drive;
    drive.write("vazuzor.obj", row.model);
    const ModelRun r = run_model(drive, "vazuzor.obj");
    EXPECT_FALSE(r.run.exited);
    EXPECT_EQ(r.run.return_value, 1);
    EXPECT_EQ(r.tris, 1);
    EXPECT_EQ(std::isinf(r.bmax[0]), row.bmax_x_infinite);
    EXPECT_EQ(r.leaked, 0u);
  }
}

}  // namespace
