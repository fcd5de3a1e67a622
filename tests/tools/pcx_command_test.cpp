// moonvale-tool pcx: encode and decode round trips, info, and the errors.

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/capture/png_writer.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty result, not an error, so callers check the size or
// compare the contents.
Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An 8-bit palette PNG of width x height; with no `pixels`, only its start
// (the header and the palette), flushed: a few bytes that claim the size.
void write_palette_png(const std::filesystem::path& path, uint32_t width, uint32_t height, const Bytes& palette,
                       const Bytes* pixels) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A fatal assertion returns from this helper alone; the calling test goes on and meets the
  // missing file later.
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handlers given, libpng reports a failure by jumping back here, where setjmp then
  // returns nonzero. The jump must be set before the first call that can write.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    FAIL() << "libpng failed";
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Three palette bytes make one entry, so 6 bytes give 2 entries. `palette` may hold at most 768
  // bytes, or the loop would run past the 256 entries.
  png_color entries[256];
  const int count = static_cast<int>(palette.size() / 3);
  for (int i = 0; i < count; ++i) entries[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  png_set_PLTE(png, info, entries, count);
  png_write_info(png, info);
  if (pixels != nullptr) {
    // Rows lie end to end with no padding, so `pixels` must hold width x height bytes.
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, pixels->data() + static_cast<size_t>(y) * width);
    png_write_end(png, info);
  } else {
    // No row and no end chunk is written, so the file stops short. The signature, the header and a
    // palette of two entries take 8 + 25 + 18 = 51 bytes, whatever size the header claims.
    png_write_flush(png);
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

void write_indexed_png(const std::filesystem::path& path, int width, int height, const Bytes& pixels,
                       const Bytes& palette) {
  write_palette_png(path, static_cast<uint32_t>(width), static_cast<uint32_t>(height), palette, &pixels);
}

// Only the start of an 8-bit palette PNG, its header claiming width x
// height: a few bytes that would take gigabytes to decode.
void write_png_header_only(const std::filesystem::path& path, uint32_t width, uint32_t height) {
  // A palette PNG must carry a palette, so two entries are given; their colours do not matter.
  write_palette_png(path, width, height, Bytes{0, 0, 0, 255, 255, 255}, nullptr);
}

// A `color_type` of -1 means that the file could not be read; libpng's own types are not negative.
// Tests that compare the type therefore also catch a failed read.
struct Indexed {
  int width = 0, height = 0, color_type = -1, bit_depth = 0;
  Bytes pixels, palette;
};

// Reads an 8-bit palette PNG as it is stored.
Indexed read_indexed_png(const std::filesystem::path& path) {
  Indexed out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Declared before setjmp, because a jump out of libpng must not skip the destructor of a vector
  // created after it.
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    // The type may already be filled in when a later call fails, so it is set back to mark the
    // whole result as unread.
    out.color_type = -1;
    return out;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  out.color_type = png_get_color_type(png, info);
  out.bit_depth = png_get_bit_depth(png, info);
  png_colorp entries = nullptr;
  int count = 0;
  // `entries` points into memory that belongs to `info`, so the colours are copied out before the
  // structures are destroyed.
  if (png_get_PLTE(png, info, &entries, &count) != 0) {
    for (int i = 0; i < count; ++i) out.palette.insert(out.palette.end(), {entries[i].red, entries[i].green, entries[i].blue});
  }
  // The size comes from libpng's row length, not from the width, so an image of another type still
  // fits. For 8-bit palette images the two are equal, and the pixels compare directly with what
  // was written.
  out.pixels.resize(png_get_rowbytes(png, info) * static_cast<size_t>(out.height));
  rows.resize(static_cast<size_t>(out.height));
  // The row pointers are taken after `pixels` has its final size, since a resize could move the
  // buffer.
  for (int y = 0; y < out.height; ++y) rows[static_cast<size_t>(y)] = out.pixels.data() + png_get_rowbytes(png, info) * static_cast<size_t>(y);
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return out;
}

// Cycles through `colours` different colours, which all appear if the image has at least that many
// pixels. Red repeats after 256 steps, so colour 256 has the red of colour 0 and differs by its
// green, 1 against 0.
pc::Image rgb_image(int width, int height, int colours) {
  pc::Image image;
  image.resize(width, height);
  for (int i = 0; i < width * height; ++i) {
    const int c = i % colours;
    image.rgb[static_cast<size_t>(i) * 3] = static_cast<uint8_t>((c * 41) & 0xFF);
    image.rgb[static_cast<size_t>(i) * 3 + 1] = static_cast<uint8_t>(c >> 8);
    image.rgb[static_cast<size_t>(i) * 3 + 2] = 200;
  }
  return image;
}

// Indices with long runs (over 63), values of 0xC0 and above and single
// bytes, row by row.
Bytes picture(int width, int height) {
  Bytes p(static_cast<size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t v;
      // A PCX run holds at most 63 bytes, so a row of 130 needs 63 + 63 + 4. In the second kind of
      // row, neighbours differ by 7 and make no runs, but values from 0xC0 up still need a count
      // byte. In the third, 130 splits into 65 and 65, each past one run.
      if (y % 3 == 0) v = 0xC5;                                    // one long run
      else if (y % 3 == 1) v = static_cast<uint8_t>(x * 7 + y);     // mostly literals
      else v = static_cast<uint8_t>(x < width / 2 ? 0x3F : 0xFF);  // two runs
      p[static_cast<size_t>(y * width + x)] = v;
    }
  }
  return p;
}

Bytes palette8() {
  Bytes p(768);
  // Many values have low bits set, so the loss from 8 to 6 bits shows: the first, 11, becomes 2
  // and comes back as 8.
  for (size_t i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 53 + 11) & 0xFF);
  return p;
}

// Takes a palette from 8 to 6 bits per component, the range of the VGA palette registers: 255
// becomes 63.
Bytes shifted(const Bytes& p) {
  Bytes out(p.size());
  for (size_t i = 0; i < p.size(); ++i) out[i] = static_cast<uint8_t>(p[i] >> 2);
  return out;
}

TEST(PcxTool, EncodeThenDecodeGivesBackIndicesAndPalette) {
  struct Trip {
    const char* name;
    int width, height;
    bool unpadded;
  };
  const Trip table[] = {{"even width", 130, 7, false}, {"odd width, --unpadded", 213, 5, true}};
  for (const Trip& t : table) {
    SCOPED_TRACE(t.name);
    test::TempDir dir;
    const Bytes pixels = picture(t.width, t.height);
    const Bytes palette = palette8();
    write_indexed_png(dir.path() / "in.png", t.width, t.height, pixels, palette);
    std::vector<std::string> encode = {"pcx", "encode"};
    if (t.unpadded) encode.push_back("--unpadded");
    // The option has to be in place before the two file names are added.
    encode.insert(encode.end(), {(dir.path() / "in.png").string(), (dir.path() / "out.pcx").string()});
    const test::ProcessResult e = test::run_tool(encode);
    ASSERT_EQ(e.exit_status, 0) << e.err;
    EXPECT_EQ(e.err, "");

    const Bytes pcx = read_file(dir.path() / "out.pcx");
    // The header of 128 bytes, the marker and the 768 palette bytes must all be there before the
    // lines below index into them.
    ASSERT_GE(pcx.size(), 128u + 769u);
    // Padding rounds up to an even count, which leaves 130 as it is. The unpadded row keeps its
    // 213 bytes, so decoding at width 213 stays in step with the rows.
    const int bpl = t.unpadded ? t.width : (t.width + 1) & ~1;
    EXPECT_EQ(pcx[0], 10);
    EXPECT_EQ(pcx[1], 5);
    EXPECT_EQ(pcx[2], 1);
    EXPECT_EQ(pcx[3], 8);
    // Bytes per line is a 16-bit little-endian field at offset 66.
    EXPECT_EQ(pcx[66] | (pcx[67] << 8), bpl);
    EXPECT_EQ(pcx[pcx.size() - 769], 0x0C);
    EXPECT_EQ(Bytes(pcx.end() - 768, pcx.end()), palette);

    const std::string w = std::to_string(t.width), h = std::to_string(t.height);
    const test::ProcessResult raw = test::run_tool(
        {"pcx", "decode", (dir.path() / "out.pcx").string(), w, h, "--raw", (dir.path() / "out.bin").string()});
    ASSERT_EQ(raw.exit_status, 0) << raw.err;
    // Raw output is the indices followed directly by the palette in 6 bits; the file itself keeps
    // all 8, as checked above.
    Bytes want = pixels;
    const Bytes six = shifted(palette);
    want.insert(want.end(), six.begin(), six.end());
    EXPECT_EQ(read_file(dir.path() / "out.bin"), want);

    const test::ProcessResult png = test::run_tool(
        {"pcx", "decode", (dir.path() / "out.pcx").string(), w, h, (dir.path() / "out.png").string()});
    ASSERT_EQ(png.exit_status, 0) << png.err;
    const Indexed back = read_indexed_png(dir.path() / "out.png");
    EXPECT_EQ(back.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(back.bit_depth, 8);
    EXPECT_EQ(back.width, t.width);
    EXPECT_EQ(back.height, t.height);
    EXPECT_EQ(back.pixels, pixels);
    Bytes scaled(768);
    // Back to 8 bits by repeating the top two bits at the bottom, so that 63 becomes 255 and not
    // 252.
    for (size_t i = 0; i < 768; ++i) scaled[i] = static_cast<uint8_t>((six[i] << 2) | (six[i] >> 4));
    EXPECT_EQ(back.palette, scaled);
  }
}

TEST(PcxTool, EncodesRgbAndPadsOddRows) {
  test::TempDir dir;
  // 5 x 3, three colours, numbered in the order they first appear.
  pc::Image image = rgb_image(5, 3, 3);
  ASSERT_TRUE(host::write_png((dir.path() / "rgb.png").string(), image, nullptr));
  const test::ProcessResult e =
      test::run_tool({"pcx", "encode", (dir.path() / "rgb.png").string(), (dir.path() / "rgb.pcx").string()});
  ASSERT_EQ(e.exit_status, 0) << e.err;
  // The odd width is reported on stderr, yet the command succeeds.
  EXPECT_NE(e.err.find("width 5 is odd"), std::string::npos) << e.err;

  // Read at width 6, each row shows its pad byte (index 0).
  const test::ProcessResult d = test::run_tool(
      {"pcx", "decode", (dir.path() / "rgb.pcx").string(), "6", "3", "--raw", (dir.path() / "rgb.bin").string()});
  ASSERT_EQ(d.exit_status, 0) << d.err;
  const Bytes bin = read_file(dir.path() / "rgb.bin");
  ASSERT_EQ(bin.size(), 18u + 768u);
  // The 15 pixels cycle through 0, 1, 2 without restarting at a row: row 0 ends with 1, so row 1
  // starts with 2 and row 2 with 1. The sixth byte of each row is the pad.
  EXPECT_EQ(Bytes(bin.begin(), bin.begin() + 18),
            (Bytes{0, 1, 2, 0, 1, 0, 2, 0, 1, 2, 0, 0, 1, 2, 0, 1, 2, 0}));
  // The colours (0, 0, 200), (41, 0, 200) and (82, 0, 200), each component shifted right by two.
  EXPECT_EQ(Bytes(bin.begin() + 18, bin.begin() + 27), (Bytes{0, 0, 50, 10, 0, 50, 20, 0, 50}));
  EXPECT_EQ(Bytes(bin.begin() + 27, bin.end()), Bytes(768 - 9, 0)) << "unused entries are black";
}

TEST(PcxTool, DecodeCountsPixelsIn16Bits) {
  test::TempDir dir;
  // 300 x 300 is 90000 pixels, 24464 in 16 bits: 81 rows and 164 pixels.
  const Bytes pixels = picture(300, 300);
  write_indexed_png(dir.path() / "in.png", 300, 300, pixels, palette8());
  ASSERT_EQ(test::run_tool({"pcx", "encode", (dir.path() / "in.png").string(), (dir.path() / "in.pcx").string()})
                .exit_status,
            0);
  const test::ProcessResult d =
      test::run_tool({"pcx", "decode", (dir.path() / "in.pcx").string(), "300", "300", (dir.path() / "o.png").string()});
  ASSERT_EQ(d.exit_status, 0) << d.err;
  EXPECT_NE(d.err.find("24464 pixels (81 rows and 164 pixels)"), std::string::npos) << d.err;
  const Indexed back = read_indexed_png(dir.path() / "o.png");
  EXPECT_EQ(back.width, 300);
  // The 164 pixels left over still take a row of their own, so 81 whole rows become 82.
  ASSERT_EQ(back.height, 82);
  Bytes want(pixels.begin(), pixels.begin() + 24464);
  // 82 rows hold 24600 pixels; the 136 after the last decoded one are expected as index 0.
  want.resize(300 * 82, 0);
  EXPECT_EQ(back.pixels, want);
}

TEST(PcxTool, InfoShowsHeaderAndLayout) {
  test::TempDir dir;
  write_indexed_png(dir.path() / "in.png", 213, 5, picture(213, 5), palette8());
  ASSERT_EQ(test::run_tool({"pcx", "encode", (dir.path() / "in.png").string(), (dir.path() / "p.pcx").string()})
                .exit_status,
            0);
  const Bytes pcx = read_file(dir.path() / "p.pcx");
  // The compressed length depends on the picture, so it is worked out from the file: everything
  // between the header and the marker.
  const std::string stream = std::to_string(pcx.size() - 128 - 769);
  const test::ProcessResult r = test::run_tool({"pcx", "info", (dir.path() / "p.pcx").string()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The window's corners are inclusive, so 213 x 5 ends at 212,4. The odd width is padded to 214
  // bytes per line, and 214 x 5 gives the 1070 bytes.
  for (const std::string& line : {
           std::string("manufacturer:    10\n"),
           std::string("version:         5\n"),
           std::string("encoding:        1 (run-length)\n"),
           std::string("bits per pixel:  8\n"),
           std::string("window:          0,0 to 212,4 (213 x 5)\n"),
           std::string("planes:          1\n"),
           std::string("bytes per line:  214\n"),
           std::string("palette type:    1\n"),
           "pixel stream:    " + stream + " bytes from offset 128, expanding to 1070 bytes (planes x bytes per "
                                          "line x rows = 1070)\n",
           "palette:         768 bytes at offset " + std::to_string(pcx.size() - 768) +
               ", after a 0x0C marker at offset " + std::to_string(pcx.size() - 769) + "\n",
       }) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
  }

  // Without the marker there is no palette.
  Bytes cut(pcx.begin(), pcx.end() - 769);
  test::TempDir other;
  other.write("cut.pcx", cut);
  const test::ProcessResult c = test::run_tool({"pcx", "info", (other.path() / "cut.pcx").string()});
  ASSERT_EQ(c.exit_status, 0) << c.err;
  EXPECT_NE(c.out.find("palette:         none"), std::string::npos) << c.out;
}

TEST(PcxTool, BadInputFailsWithOneLineAndNoOutput) {
  test::TempDir dir;
  const std::string d = dir.path().string() + "/";
  dir.write("text.png", std::string("not a picture at all"));
  // Fifty bytes of value 10, so the first byte is the right one for a PCX file and the length is
  // what gets it refused.
  dir.write("short.pcx", Bytes(50, 10));
  // Eight pixels of index 1 and two palette entries, the smallest input here that encodes; the
  // decode cases below need the resulting ok.pcx.
  write_indexed_png(dir.path() / "ok.png", 4, 2, Bytes(8, 1), Bytes(6, 9));
  ASSERT_EQ(test::run_tool({"pcx", "encode", d + "ok.png", d + "ok.pcx"}).exit_status, 0);
  // Each picture breaks one limit on purpose: 257 colours is one too many, and 1025 is one column
  // too wide. The 1024 x 768 picture below shows that the limit itself is allowed.
  ASSERT_TRUE(host::write_png(d + "many.png", rgb_image(300, 1, 257), nullptr));
  ASSERT_TRUE(host::write_png(d + "huge.png", rgb_image(40000, 1, 1), nullptr));
  ASSERT_TRUE(host::write_png(d + "wide.png", rgb_image(1025, 2, 1), nullptr));
  write_png_header_only(dir.path() / "claims.png", 32767, 32767);
  // Confirms that the file really is just a start, so a refusal for its size can only come from
  // what the header claims.
  ASSERT_LT(std::filesystem::file_size(dir.path() / "claims.png"), 100u);
  ASSERT_TRUE(host::write_png(d + "largest.png", rgb_image(1024, 768, 2), nullptr));
  EXPECT_EQ(test::run_tool({"pcx", "encode", d + "largest.png", d + "largest.pcx"}).exit_status, 0) << "at the limit";

  struct Bad {
    std::vector<std::string> args;
    int status;
    std::string message;  // the first line of stderr
  };
  // Status 1 goes with bad values and files, status 2 with a command line of the wrong shape. The
  // 256 x 256 case is refused because 65536 wraps to 0 in 16 bits. Cases that name an output in
  // the directory share "out", so that one look at the end covers them.
  const Bad table[] = {
      {{"pcx", "info", d + "none.pcx"}, 1, "cannot open " + d + "none.pcx: no such file"},
      {{"pcx", "info", d + "short.pcx"}, 1, d + "short.pcx is not a PCX picture: 50 bytes, shorter than the 128-byte header"},
      {{"pcx", "decode", d + "none.pcx", "4", "2", d + "out"}, 1, "cannot open " + d + "none.pcx: no such file"},
      {{"pcx", "decode", d + "ok.pcx", "0", "2", d + "out"}, 1,
       "bad WIDTH '0': expected a whole number from 1 to 32767"},
      {{"pcx", "decode", d + "ok.pcx", "4", "x2", d + "out"}, 1,
       "bad HEIGHT 'x2': expected a whole number from 1 to 32767"},
      {{"pcx", "decode", d + "ok.pcx", "-4", "2", d + "out"}, 1,
       "bad WIDTH '-4': expected a whole number from 1 to 32767"},
      {{"pcx", "decode", d + "ok.pcx", "32768", "2", d + "out"}, 1,
       "bad WIDTH '32768': expected a whole number from 1 to 32767"},
      {{"pcx", "decode", d + "ok.pcx", "256", "256", d + "out"}, 1,
       "nothing to write: 256 x 256 counted in 16 bits is 0 pixels (--raw writes the palette alone)"},
      {{"pcx", "decode", d + "ok.pcx", "4", "2", d + "nofolder/out.png"}, 1, "cannot write " + d + "nofolder/out.png"},
      {{"pcx", "encode", d + "none.png", d + "out"}, 1, "cannot open " + d + "none.png: no such file"},
      {{"pcx", "encode", d + "text.png", d + "out"}, 1, d + "text.png is not a PNG picture"},
      {{"pcx", "encode", d + "many.png", d + "out"}, 1, d + "many.png has more than 256 colours"},
      {{"pcx", "encode", d + "huge.png", d + "out"}, 1,
       d + "huge.png is too large: 40000 x 1 (at most 1024 x 768, the demo's largest screen)"},
      {{"pcx", "encode", d + "wide.png", d + "out"}, 1,
       d + "wide.png is too large: 1025 x 2 (at most 1024 x 768, the demo's largest screen)"},
      // Refused from its header, before the 3 GB its pixels would take.
      {{"pcx", "encode", d + "claims.png", d + "out"}, 1,
       d + "claims.png is too large: 32767 x 32767 (at most 1024 x 768, the demo's largest screen)"},
      {{"pcx"}, 2, "missing subcommand"},
      {{"pcx", "paint"}, 2, "unknown subcommand 'paint'"},
      {{"pcx", "decode", d + "ok.pcx", "4", "2"}, 2, "decode takes FILE WIDTH HEIGHT OUT"},
      {{"pcx", "encode", d + "ok.png"}, 2, "encode takes IN.png OUT.pcx"},
  };
  for (const Bad& b : table) {
    SCOPED_TRACE(b.message);
    const test::ProcessResult r = test::run_tool(b.args);
    EXPECT_EQ(r.exit_status, b.status);
    const std::string want = "moonvale-tool pcx: " + b.message;
    // Only the start is compared, so more text may follow the message.
    EXPECT_EQ(r.err.substr(0, want.size()), want) << r.err;
    // The single-line rule is checked for status 1 alone: the first line feed must be the last
    // character.
    if (b.status == 1) {
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
  }
  // Looked at after all the runs: neither the output nor a temporary file of any failed command
  // may remain.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name != "out" && name.find(".tmp") == std::string::npos) << "left behind: " << name;
  }
}

}  // namespace
