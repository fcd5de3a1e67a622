// moonvale-tool assets check: the real reason for each file the demo would
// not show as it is, on an exported set with one file replaced.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/pcx_header.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Built from the source directory set at compile time, so the tests do not depend on the folder
// they are started in.
fs::path fixture(const char* name) { return fs::path(MOONVALE_SOURCE_DIR) / "tests" / "data" / "pcx-writers" / name; }

// The exported set already holds a file of the target name, and without overwrite_existing
// copy_file would fail on it.
void replace_with(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// A header of `planes` planes of 8 bits, 320 x 200, and `size` bytes in
// all: a truecolour picture as large as a photograph's.
void write_truecolour(const fs::path& to, int planes, size_t size) {
  test::PcxHeader h;
  // The window is inclusive, so 0 to 319 is 320 pixels and 0 to 199 is 200 rows.
  h.xmax = 319;
  h.ymax = 199;
  h.bytes_per_line = 320;
  h.planes = planes;
  std::vector<uint8_t> f = test::pcx_header(h);
  // Keeps the 128 header bytes and fills up to `size` with 0x01. In PCX run-length data a byte
  // below 0xC0 stands for itself, so the filler holds no run codes.
  f.resize(size, 0x01);
  std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<long>(f.size()));
}

// Each case exports a fresh set, spoils one file in it and expects exit status 1 with a single
// line that gives the reason. As the rest of the set is as exported, a second line would mean that
// a good file was reported too.
TEST(AssetsReasons, CheckSaysWhyTheDemoWouldNotShowAFile) {
  const std::string truecolour =
      "not 256 colours but 24-bit colour (3 planes of 8 bits): the demo reads one plane of one byte a pixel";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    std::string line;  // the start of the one line check prints
  } cases[] = {
      {"cityfa.pcx from ffmpeg, rows padded",
       [](const fs::path& d) { replace_with(fixture("ffmpeg-pal8-213x142.pcx"), d / "cityfa.pcx"); },
       "cityfa.pcx: rows of 214 bytes for 213 pixels a row: the demo reads rows of 213, so each row would start 1 "
       "pixel further on and the picture would show sheared"},
      {"a small truecolour picture",
       [](const fs::path& d) { replace_with(fixture("ffmpeg-rgb24-13x6.pcx"), d / "moonvale.pcx"); },
       "moonvale.pcx: " + truecolour},
      {"a truecolour picture of 65,536 bytes and more",
       [](const fs::path& d) { write_truecolour(d / "moonvale.pcx", 3, 150000); }, "moonvale.pcx: " + truecolour},
      {"a 16-colour picture",
       [](const fs::path& d) { replace_with(fixture("netpbm-16colours-16x4.pcx"), d / "a" / "a07.pcx"); },
       "a/a07.pcx: not 256 colours but 16 (4 planes of 1 bit)"},
      {"a DCX file", [](const fs::path& d) { replace_with(fixture("imagemagick-2pages.dcx"), d / "toti3.pcx"); },
       "toti3.pcx: not a PCX picture: it is a DCX file, a set of 2 PCX pages"},
      {"a FIFO",
       [](const fs::path& d) {
         // mkfifo fails when the name exists, so the exported file goes first.
         fs::remove(d / "f00.pcx");
         ASSERT_EQ(mkfifo((d / "f00.pcx").c_str(), 0600), 0);
       },
       "f00.pcx: not a regular file"},
      {"a folder",
       [](const fs::path& d) {
         fs::remove(d / "music.dat");
         fs::create_directory(d / "music.dat");
       },
       "music.dat: not a regular file"},
      {"a link out of the folder",
       [](const fs::path& d) {
         // The parent of the data folder is the case's TempDir, so the moved file is outside the
         // set and yet removed with it. The link works; only where it leads is at issue.
         fs::rename(d / "upscroll.pcx", d.parent_path() / "upscroll.pcx");
         fs::create_symlink(d.parent_path() / "upscroll.pcx", d / "upscroll.pcx");
       },
       "upscroll.pcx: a link that leads out of the data folder, which the demo does not follow"},
      {"a link to nothing",
       [](const fs::path& d) {
         // The target is relative to the link's own folder, where no gone.obj exists.
         fs::remove(d / "vazuzor.obj");
         fs::create_symlink("gone.obj", d / "vazuzor.obj");
       },
       "vazuzor.obj: a link to nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    // A subfolder rather than the TempDir itself, which leaves a place outside the set for the
    // case that links out of it.
    const fs::path data = dir.path() / "data";
    ASSERT_EQ(test::run_tool({"assets", "export", data.string()}).exit_status, 0);
    c.change(data);
    const test::ProcessResult r = test::run_tool({"assets", "check", data.string()});
    EXPECT_EQ(r.exit_status, 1);
    // rfind from position 0 can match only at the start, so this is a prefix test; the line may go
    // on after the expected text.
    EXPECT_EQ(r.out.rfind(c.line, 0), 0u) << r.out;
    // The first newline must also be the last character. For empty output both sides would be
    // npos, so it is the prefix test above that catches that.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
  }
}

// The counterparts of the refused cases: the same 213-pixel width without row padding, and a link
// that stays inside the folder. The whole output is compared, so a warning would fail the test as
// well.
TEST(AssetsReasons, FilesTheDemoShowsRightPass) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"cityfa.pcx from ImageMagick, rows of exactly 213 bytes",
       [](const fs::path& d) { replace_with(fixture("imagemagick-pal8-213x142.pcx"), d / "cityfa.pcx"); }},
      {"a link inside the folder",
       [](const fs::path& d) {
         fs::create_directory(d / "store");
         fs::rename(d / "toti0.pcx", d / "store" / "toti0.pcx");
         // The target is written relative to the link's folder, so it resolves to store/toti0.pcx
         // inside the set. The added folder does not change the count of 115.
         fs::create_symlink(fs::path("store") / "toti0.pcx", d / "toti0.pcx");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    ASSERT_EQ(test::run_tool({"assets", "export", dir.path().string()}).exit_status, 0);
    c.change(dir.path());
    const test::ProcessResult r = test::run_tool({"assets", "check", dir.path().string()});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out, dir.path().string() + ": all 115 files are present and usable\n");
  }
}

// Makes three clashes: a file at the top, a folder, and a file inside a folder. It needs a file
// system that tells case apart; elsewhere the first copy would find its target already there and
// throw.
TEST(AssetsReasons, NamesThatDifferOnlyInCaseAreAWarning) {
  test::TempDir dir;
  ASSERT_EQ(test::run_tool({"assets", "export", dir.path().string()}).exit_status, 0);
  // The upper-case file has the contents of citybg.pcx, so the size reported at the end of the
  // test shows which of the clashing files was read.
  fs::copy_file(dir.path() / "citybg.pcx", dir.path() / "MOONVALE.PCX");
  fs::create_directory(dir.path() / "A");
  fs::copy_file(dir.path() / "a" / "a05.pcx", dir.path() / "A" / "a05.pcx");
  fs::copy_file(dir.path() / "a" / "a05.pcx", dir.path() / "a" / "A05.pcx");
  const test::ProcessResult r = test::run_tool({"assets", "check", dir.path().string()});
  // The drive reads the exact names, which are good: the demo runs.
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.out,
            "warning: MOONVALE.PCX and moonvale.pcx differ only in case; the demo reads moonvale.pcx\n"
            "warning: A and a differ only in case; the demo reads a\n"
            "warning: a/A05.pcx and a/a05.pcx differ only in case; the demo reads a/a05.pcx\n" +
                dir.path().string() + ": all 115 files are present and usable (3 warnings)\n");

  // Without the exact name the drive takes the first in byte order.
  fs::remove(dir.path() / "moonvale.pcx");
  // Two candidates are left, and 'O' (0x4F) sorts before 'o' (0x6F), so MOONVALE.PCX is taken. It
  // is the citybg picture, hence 272 x 160 in the expected line.
  fs::copy_file(dir.path() / "MOONVALE.PCX", dir.path() / "Moonvale.pcx");
  const test::ProcessResult other = test::run_tool({"assets", "check", dir.path().string()});
  EXPECT_EQ(other.out.rfind("moonvale.pcx: 272 x 160 pixels; the demo reads it as 320 x 200\n"
                            "warning: MOONVALE.PCX and Moonvale.pcx differ only in case; the demo reads MOONVALE.PCX\n",
                            0),
            0u)
      << other.out;
}

}  // namespace
