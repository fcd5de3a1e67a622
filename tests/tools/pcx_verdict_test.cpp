// moonvale-tool pcx: what info, decode and encode say about files the demo
// would not show as they are, judged on files other programs wrote
// (tests/data/pcx-writers).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assetgen/pcx_writer.h"
#include "host/capture/png_writer.h"
#include "support/pcx_header.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Looks the fixture up under the source tree that the build names, not next to the test's
// temporary files.
std::string fixture(const char* name) {
  return (fs::path(MOONVALE_SOURCE_DIR) / "tests" / "data" / "pcx-writers" / name).string();
}

// The last line of `text`, without its line end.
std::string last_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // With the trailing line ends gone, the last '\n' left is the one in front of the final line. A
  // text of one line has none and comes back whole, as does an empty one.
  const size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

// A 13 x 6 picture of stripes as the asset generator writes odd widths for
// the demo: the header says rows of 14 bytes, the pixels run on through the
// pad.
Bytes run_through_pcx() {
  assetgen::Picture picture("stripes.pcx", 13, 6);
  for (int y = 0; y < 6; ++y) {
    // Each row reads 1 1 1 2 2 2 3 3 3 4 4 4 5, e.g. x = 12 gives 1 + 4 % 5 = 5. The values stay
    // far below 192, the point from which a byte starts a run.
    for (int x = 0; x < 13; ++x) picture.at(x, y) = static_cast<uint8_t>(1 + (x / 3) % 5);
  }
  // Components are 6-bit, so the red ramp wraps at 64 to stay within 0..63.
  for (int i = 0; i < 256; ++i) picture.palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i % 64), 0, 0};
  return assetgen::encode_pcx(picture);
}

// A 256-colour header of the window xmin..xmax (one row), rows of `bpl`
// bytes, with no pixels or palette after it.
Bytes header_only(int xmin, int xmax, int bpl) {
  // The rows of the window are left at PcxHeader's defaults; callers that need pixel data append
  // it to the bytes returned here.
  test::PcxHeader h;
  h.xmin = xmin;
  h.xmax = xmax;
  h.bytes_per_line = bpl;
  return test::pcx_header(h);
}

// Runs info on each file and checks the start of its last line, so a verdict may go on after the
// part spelled out here. Odd layouts are no error: the tool must still exit with 0.
TEST(PcxVerdict, InfoEndsWithWhatTheDemoMakesOfTheFile) {
  test::TempDir dir;
  // Six rows of 14 bytes hold 84 bytes, but the demo takes 13 x 6 = 78 pixels, which is where the
  // 78 in the expected verdict comes from.
  const std::string run_through = dir.write("run-through.pcx", run_through_pcx()).string();
  // xmin lies past xmax, so the width works out as 0 - 4100 + 1, below zero: a window without
  // pixels rather than a very wide one.
  const std::string empty_window = dir.write("empty-window.pcx", header_only(4100, 0, 0)).string();
  // Writes a bare header 4 pixels wide with rows of 4 bytes, so that only planes and bits differ
  // between the files. 2 planes of 4 bits still make 8 bits a pixel, hence "256 colours, but" in
  // that verdict, while 1 plane of 24 bits does not.
  auto layout = [&](const char* name, int planes, int bits) {
    test::PcxHeader h;
    h.xmax = 3;
    h.bytes_per_line = 4;
    h.planes = planes;
    h.bits = bits;
    return dir.write(name, test::pcx_header(h)).string();
  };
  const std::string as_is = "verdict:         the demo reads it as is (";
  const std::string not_as_is = "verdict:         the demo does not read it as it is: ";
  struct Case {
    std::string file;
    std::string verdict;  // the start of the last line
    std::string note;     // another line info prints, or ""
  } cases[] = {
      {fixture("imagemagick-pal8-13x6.pcx"), as_is + "13 x 6 pixels of 256 colours)", ""},
      {fixture("ffmpeg-pal8-13x6.pcx"),
       not_as_is + "rows of 14 bytes for 13 pixels a row: the demo reads rows of 13, so each row would start 1 pixel "
                   "further on and the picture would show sheared, its palette read from the last rows' pixel data",
       ""},
      {fixture("ffmpeg-rgb24-13x6.pcx"),
       not_as_is + "not 256 colours but 24-bit colour (3 planes of 8 bits): the demo reads one plane of one byte a "
                   "pixel and would show the planes' rows one after the other as rows of pixels",
       ""},
      {fixture("netpbm-16colours-16x4.pcx"),
       not_as_is + "not 256 colours but 16 (4 planes of 1 bit): the demo reads one plane of one byte a pixel and "
                   "would show each byte of 8 pixels as one pixel, and the planes' rows one after the other as rows",
       ""},
      {fixture("netpbm-1bit-16x4.pcx"), not_as_is + "not 256 colours but 2 (1 plane of 1 bit)", ""},
      {fixture("imagemagick-uncompressed-16x13.pcx"),
       not_as_is + "not run-length coded (encoding 0): the demo would take each byte of 192 or more for the start "
                   "of a run",
       ""},
      {fixture("imagemagick-uncompressed-13x6.pcx"), as_is + "13 x 6 pixels of 256 colours)",
       "coding:          stored without run-length coding; no pixel byte is 192 or more, so the demo reads it "
       "alike\n"},
      {run_through, not_as_is + "its pixels come out right, but the demo would take its palette from the pad bytes "
                                "after pixel 78, not from the end of the file",
       "rows:            the pixels run on through the pad bytes of each row, as the demo reads them: the demo shows "
       "it right, programs that honour bytes per line sheared\n"},
      {layout("2x4.pcx", 2, 4), not_as_is + "256 colours, but in 2 planes of 4 bits rather than one plane of 8 "
                                            "bits: the demo reads one plane of one byte a pixel and would show each "
                                            "byte of 2 pixels as one pixel, and the planes' rows",
       ""},
      {layout("1x24.pcx", 1, 24), not_as_is + "not 256 colours but 24-bit colour (1 plane of 24 bits): the demo "
                                              "reads one plane of one byte a pixel and would show the 3 bytes of "
                                              "each pixel as as many pixels",
       ""},
      {empty_window, not_as_is + "its window holds no pixels",
       "window:          4100,0 to 0,0 (no pixels: it ends before it starts)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const test::ProcessResult r = test::run_tool({"pcx", "info", c.file});
    // Fatal, unlike the checks below: without a good exit there is no report to judge, and the
    // cases that follow are not run.
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // rfind from position 0 can match at the very start only, which makes this a "starts with"
    // test.
    EXPECT_EQ(last_line(r.out).rfind(c.verdict, 0), 0u) << r.out;
    // The first and the last "verdict:" must be the same one; a second verdict higher up in the
    // report would slip past the check on the last line.
    EXPECT_EQ(r.out.find("verdict:"), r.out.rfind("verdict:")) << "one verdict";
    if (!c.note.empty()) {
      EXPECT_NE(r.out.find(c.note), std::string::npos) << r.out;
    }
  }
}

// A refusal means exit status 1, nothing on stdout and exactly one message on stderr, which gives
// the path as it was passed in.
TEST(PcxVerdict, InfoRefusesWhatIsNoPcxPicture) {
  test::TempDir dir;
  // The braces make this one byte of value 10, the first byte a PCX file should have, so only the
  // length can be the ground for refusal.
  const std::string one = dir.write("one.pcx", Bytes{10}).string();
  // 8 bytes of PNG signature and 200 zeros make 208 bytes, more than a header, so the file gets
  // past the length check and fails on its first byte, 0x89 = 137.
  const std::string png = dir.write("pic.pcx", std::string("\x89PNG\r\n\x1a\n") + std::string(200, '\0')).string();
  const struct {
    std::string file, message;
  } cases[] = {
      {fixture("imagemagick-2pages.dcx"),
       "is not a PCX picture: it is a DCX file, a set of 2 PCX pages; the demo reads a single PCX picture"},
      {one, "is not a PCX picture: 1 byte, shorter than the 128-byte header"},
      {png, "is not a PCX picture: its first byte is 137, where a PCX file has 10"},
  };
  for (const auto& c : cases) {
    const test::ProcessResult r = test::run_tool({"pcx", "info", c.file});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "") << "no header fields of a file that has none";
    EXPECT_EQ(r.err, "moonvale-tool pcx: " + c.file + " " + c.message + "\n");
  }
}

// A warning never stops decode: each case must exit with 0, and stderr must be empty or hold one
// line that starts with the expected text.
TEST(PcxVerdict, DecodeWarnsWhereTheDemoWouldShowThePictureWrong) {
  test::TempDir dir;
  Bytes big = header_only(0, 3, 4);
  // 70000 - 65536 = 4464, the count in the expected warning. The header's rows of 4 bytes match
  // the WIDTH of 4 used below, so no warning about rows gets in the way.
  big.resize(70000, 0x01);
  const std::string large = dir.write("large.pcx", big).string();
  const std::string run_through = dir.write("run-through.pcx", run_through_pcx()).string();
  const std::string w = "moonvale-tool pcx: warning: ";
  struct Case {
    std::string file;
    // Passed on as a command-line argument. The same file can be right at one width and wrong at
    // another, so width belongs to the case and not to the file.
    const char* width;
    std::string warning;  // stderr starts with it (a warning or a note); "" for none
  } cases[] = {
      {fixture("imagemagick-pal8-13x6.pcx"), "13", ""},
      {fixture("ffmpeg-pal8-13x6.pcx"), "13", w + "rows of 14 bytes for 13 pixels a row"},
      // Read at the rows' own length the pad bytes show as a column, not as
      // a shear.
      {fixture("ffmpeg-pal8-13x6.pcx"), "14", ""},
      {fixture("imagemagick-pal8-13x6.pcx"), "12", w + "rows of 13 bytes for 12 pixels a row"},
      // Rows longer than WIDTH in the header only: not sheared, and said so.
      {run_through, "13",
       "moonvale-tool pcx: note: rows of 14 bytes for 13 pixels: the pixels run on through the pad bytes of each "
       "row, as the demo reads them: the demo shows it right"},
      {fixture("ffmpeg-rgb24-13x6.pcx"), "13", w + "not 256 colours but 24-bit colour (3 planes of 8 bits)"},
      {fixture("imagemagick-2pages.dcx"), "13",
       w + fixture("imagemagick-2pages.dcx") + " is not a PCX picture (it is a DCX file, a set of 2 PCX pages; the "
                                               "demo reads a single PCX picture); the demo decodes its bytes all the "
                                               "same"},
      {large, "4",
       w + "70000 bytes, 65536 or more: the demo counts a file's size in 16 bits and would read only the first 4464 "
           "bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " at " + c.width);
    const test::ProcessResult r =
        test::run_tool({"pcx", "decode", c.file, c.width, "6", (dir.path() / "out.png").string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    if (c.warning.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind(c.warning, 0), 0u) << r.err;
      // The first line end must also be the last byte, which rules out a second warning that the
      // "starts with" check would not notice.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    }
    EXPECT_TRUE(fs::exists(dir.path() / "out.png")) << "written all the same";
  }
}

// Picks sizes that bring counts of exactly one row, pixel or byte per row into the messages, next
// to zero counts, which keep the plural.
TEST(PcxVerdict, CountsTakeTheirSingular) {
  test::TempDir dir;
  // 300 x 220 counted in 16 bits is 464 pixels: 1 row and 164 pixels.
  Bytes f = header_only(0, 299, 44);
  // Growing the vector keeps the 128 header bytes and adds 1872 bytes of 5, each below 192 and so
  // a pixel by itself.
  f.resize(2000, 0x05);
  const std::string file = dir.write("p.pcx", f).string();
  const test::ProcessResult r = test::run_tool({"pcx", "decode", file, "300", "220", (dir.path() / "o.png").string()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Searched for anywhere in stderr, because this file may draw other warnings too.
  EXPECT_NE(r.err.find("is 464 pixels (1 row and 164 pixels)"), std::string::npos) << r.err;
  // A 1 x 1 picture that ends with its header: 128 bytes in all, no pixel stream, and one pixel
  // that the demo would miss.
  const test::ProcessResult one = test::run_tool({"pcx", "info", dir.write("tiny.pcx", header_only(0, 0, 1)).string()});
  EXPECT_NE(one.out.find("(128 bytes)"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("pixel stream:    0 bytes from offset 128, expanding to 0 bytes"), std::string::npos)
      << one.out;
  EXPECT_NE(one.out.find("decodes to only 0 of the 1 pixel the demo reads"), std::string::npos) << one.out;
}

// Encodes noise that run-length coding cannot shrink, then expects the size warning and nothing
// else on stderr.
TEST(PcxVerdict, EncodeWarnsWhenTheFileIsTooLargeForTheDemo) {
  test::TempDir dir;
  // 320 x 200 of 256 colours that never repeat: about 80 KB of codes.
  pc::Image image;
  image.resize(320, 200);
  uint32_t seed = 1;
  for (size_t i = 0; i < 320 * 200; ++i) {
    // A fixed seed and arithmetic that wraps at 32 bits give the same noise on every run. The
    // value is taken from the top byte because the low bits of such a generator repeat after short
    // periods.
    seed = seed * 1103515245u + 12345u;
    const uint8_t v = static_cast<uint8_t>(seed >> 24);
    // Equal red, green and blue keep the picture to at most 256 different greys, which fit a
    // 256-colour palette.
    image.rgb[i * 3] = v;
    image.rgb[i * 3 + 1] = v;
    image.rgb[i * 3 + 2] = v;
  }
  ASSERT_TRUE(host::write_png((dir.path() / "noise.png").string(), image, nullptr));
  const std::string out = (dir.path() / "noise.pcx").string();
  const test::ProcessResult r = test::run_tool({"pcx", "encode", (dir.path() / "noise.png").string(), out});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const uintmax_t size = fs::file_size(out);
  // The expected message only applies from 65536 bytes up, so a smaller file ends the test here
  // instead of failing on the wording.
  ASSERT_GE(size, 65536u);
  // The size is read back from the file, not written into the test. A file of 80000 bytes, for
  // example, would have to be reported as 80000 - 65536 = 14464 bytes read.
  EXPECT_EQ(r.err, "moonvale-tool pcx: warning: " + out + ": " + std::to_string(size) +
                       " bytes, 65536 or more: the demo counts a file's size in 16 bits and would read only the "
                       "first " +
                       std::to_string(size % 65536) + " bytes\n");
}

}  // namespace
