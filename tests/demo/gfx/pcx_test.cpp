// The PCX loader: pixel counts, runs, where the palette is taken from, and
// files that are cut short, too long or missing. Every case runs with guard
// bytes around the destination and the palette.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/pcx.h"
#include "support/temp_dir.h"
#include "support/test_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A version 5, 8-bit, one-plane header (the loader skips it unread).
Bytes header(int width, int height, int bytes_per_line) {
  Bytes h(128, 0);
  h[0] = 10;
  h[1] = 5;
  h[2] = 1;
  h[3] = 8;
  h[8] = static_cast<uint8_t>((width - 1) & 0xFF);
  h[9] = static_cast<uint8_t>((width - 1) >> 8);
  h[10] = static_cast<uint8_t>((height - 1) & 0xFF);
  h[11] = static_cast<uint8_t>((height - 1) >> 8);
  h[65] = 1;
  h[66] = static_cast<uint8_t>(bytes_per_line & 0xFF);
  h[67] = static_cast<uint8_t>(bytes_per_line >> 8);
  h[68] = 1;
  return h;
}

// Run-length codes for a byte sequence: runs of up to 63, single bytes
// below 0xC0 as themselves.
Bytes rle(const Bytes& pixels) {
  Bytes out;
  size_t i = 0;
  while (i < pixels.size()) {
    size_t run = 1;
    while (i + run < pixels.size() && run < 63 && pixels[i + run] == pixels[i]) ++run;
    if (run > 1 || pixels[i] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
    out.push_back(pixels[i]);
    i += run;
  }
  return out;
}

// An 8-bit palette whose bytes all differ in their top six bits per entry.
Bytes palette8(uint8_t seed) {
  Bytes p(768);
  for (size_t i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>(i * 4 + seed);
  return p;
}

Bytes pcx_file(int width, int height, const Bytes& pixels, uint8_t seed) {
  return join({header(width, height, width), rle(pixels), {0x0C}, palette8(seed)});
}

Bytes take(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// 8 x 4 with runs, literals and values of 0xC0 and above.
const Bytes kSmallPixels = {0x01, 0x01, 0x01, 0xC7, 0x02, 0x03, 0x03, 0x03,  //
                            0xFF, 0x04, 0x05, 0x06, 0x06, 0x06, 0x06, 0x06,  //
                            0x06, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,  //
                            0xC0, 0xC0, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12};
const Bytes kSmall = pcx_file(8, 4, kSmallPixels, 1);
const size_t kSmallPalette = kSmall.size() - 768;

// 160 x 720: rows of one colour (0xC8..) up to pixel 49664, then 800
// alternating literals (adjacent values differ, all below 0xC0), then rows
// of one colour again.
Bytes tall_pixels() {
  Bytes p(160 * 720);
  for (size_t i = 0; i < p.size(); ++i) {
    if (i < 49664) {
      p[i] = static_cast<uint8_t>(0xC8 + (i / 160) % 50);
    } else if (i < 49664 + 800) {
      p[i] = static_cast<uint8_t>(i % 2 == 0 ? (i / 2) % 96 : 96 + (i / 2) % 96);
    } else {
      p[i] = static_cast<uint8_t>(0x20 + (i / 160) % 16);
    }
  }
  return p;
}

// 213 x 3 literals (all below 0xC0).
Bytes wide_pixels() {
  Bytes p(213 * 3);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i % 213 + 50 * (i / 213)) % 192);
  return p;
}

// The same rows padded to 214 bytes with 0xEE, as a bytes-per-line of 214
// stores them.
Bytes wide_padded_rows() {
  const Bytes p = wide_pixels();
  Bytes out;
  for (size_t r = 0; r < 3; ++r) {
    out.insert(out.end(), p.begin() + static_cast<std::ptrdiff_t>(r * 213),
               p.begin() + static_cast<std::ptrdiff_t>((r + 1) * 213));
    out.push_back(0xEE);
  }
  return out;
}

// 100 x 100 literals.
Bytes literal_pixels() {
  Bytes p(10000);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i % 2 == 0 ? (i / 2) % 96 : 96 + (i / 2) % 96);
  return p;
}

Bytes pad_to(Bytes b, size_t size, uint8_t fill) {
  b.resize(size, fill);
  return b;
}

// 4 x 1: literal 07, run of two 08, literal 09; marker at 132, palette from 133.
const Bytes kTiny = join({header(4, 1, 4), {0x07, 0xC2, 0x08, 0x09}, {0x0C}, palette8(3)});

struct Case {
  const char* name;
  bool present;
  Bytes file;
  int16_t width;
  int16_t height;
  size_t n;             // destination size the caller provides
  Bytes pixels;         // what the destination's first bytes become
  size_t palette_from;  // file offset of the first palette source byte
  size_t palette_count; // palette bytes written (the rest stay)
};

const std::vector<Case>& cases() {
  static const Bytes tall = tall_pixels();
  static const Bytes tall_file = pcx_file(160, 720, tall, 5);
  static const Bytes wide = wide_pixels();
  static const Bytes padded = wide_padded_rows();
  static const Bytes literals = literal_pixels();
  static const std::vector<Case> table = {
      {"a standard file: its pixels and the palette at its end", true, kSmall, 8, 4, 32, kSmallPixels,
       kSmallPalette, 768},
      {"160 x 720 is 49664 pixels; the palette comes from the stream after them", true, tall_file, 160, 720,
       49664, take(tall, 49664),
       128 + rle(take(tall, 49664)).size() + 1, 768},
      {"213 wide: rows of 213 bytes", true, pcx_file(213, 3, wide, 7), 213, 3, 639, wide,
       pcx_file(213, 3, wide, 7).size() - 768, 768},
      {"213 wide in a file padded to 214 a row: the header's bytes per line is not used", true,
       join({header(213, 3, 214), rle(padded), {0x0C}, palette8(9)}), 213, 3, 639, take(padded, 639),
       // rows 0 and 1 are 213 literals and a two-byte pad code; 211 literals of row 2
       128 + 215 + 215 + 211 + 1, 768},
      {"run byte 0xC0 writes nothing and consumes its value", true,
       join({header(4, 1, 4), {0x05, 0xC0, 0x33, 0x06, 0xC2, 0x07}, {0x0C}, palette8(11)}), 4, 1, 4,
       {0x05, 0x06, 0x07, 0x07}, 128 + 6 + 1, 768},
      {"a run crossing N writes up to N; the palette follows its value byte", true,
       join({header(2, 2, 2), {0x01, 0xC5, 0x09}, {0x0C}, palette8(13)}), 2, 2, 4, {0x01, 0x09, 0x09, 0x09},
       128 + 3 + 1, 768},
      {"256 x 256 counts as 0 pixels: one code is consumed, nothing written", true,
       join({header(256, 256, 256), {0xC3, 0x01}, {0x0C}, palette8(15)}), 256, 256, 0, {}, 128 + 2 + 1, 768},
      {"a file of exactly 65536 bytes reads as empty", true, pad_to(kSmall, 65536, 0x44), 8, 4, 32, {}, 0, 0},
      {"65536 + 200 bytes: only the first 200 are read", true,
       pad_to(pcx_file(100, 100, literals, 17), 65536 + 200, 0x44), 100, 100, 10000, take(literals, 72), 0, 0},
      {"65536 + K bytes with K ending inside the palette: the rest of it is not read", true,
       pad_to(kSmall, 65536 + kSmallPalette + 300, 0x44), 8, 4, 32, kSmallPixels, kSmallPalette, 300},

      {"missing file", false, {}, 4, 1, 4, {}, 0, 0},
      {"empty file", true, {}, 4, 1, 4, {}, 0, 0},
      {"cut inside the header", true, take(kTiny, 100), 4, 1, 4, {}, 0, 0},
      {"header only", true, take(kTiny, 128), 4, 1, 4, {}, 0, 0},
      {"cut after the first literal", true, take(kTiny, 129), 4, 1, 4, {0x07}, 0, 0},
      {"cut between a run byte and its value", true, take(kTiny, 130), 4, 1, 4, {0x07}, 0, 0},
      {"cut after a run", true, take(kTiny, 131), 4, 1, 4, {0x07, 0x08, 0x08}, 0, 0},
      {"cut at the end of the stream", true, take(kTiny, 132), 4, 1, 4, {0x07, 0x08, 0x08, 0x09}, 0, 0},
      {"cut after the marker", true, take(kTiny, 133), 4, 1, 4, {0x07, 0x08, 0x08, 0x09}, 133, 0},
      {"cut inside the palette's 34th entry", true, take(kTiny, 233), 4, 1, 4, {0x07, 0x08, 0x08, 0x09}, 133,
       100},
      {"one palette byte short", true, take(kTiny, kTiny.size() - 1), 4, 1, 4, {0x07, 0x08, 0x08, 0x09}, 133,
       767},
      {"a picture larger than the file: what is there is decoded", true, take(kTiny, 132), 8, 2, 16,
       {0x07, 0x08, 0x08, 0x09}, 0, 0},
  };
  return table;
}

constexpr size_t kGuard = 64;
constexpr uint8_t kDstFill = 0x5A;
constexpr uint8_t kPaletteFill = 0x77;  // above 63: never a decoded component

TEST(PcxLoader, DecodesWithinTheFileAndTheCallersBuffers) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    if (c.present) dir.write("pic.pcx", c.file);
    pc::MachineConfig config;
    config.data_dir = dir.path().string();
    test::TestMachine tm(config);
    pcx_load_count = 0;

    Bytes dst(kGuard + c.n + kGuard, kDstFill);
    Bytes palette(kGuard + 768 + kGuard, kPaletteFill);
    const uint32_t free_before = farcoreleft();
    load_pcx("PIC.PCX", dst.data() + kGuard, c.width, c.height, palette.data() + kGuard);

    Bytes want_dst(kGuard + c.n + kGuard, kDstFill);
    std::copy(c.pixels.begin(), c.pixels.end(), want_dst.begin() + kGuard);
    EXPECT_EQ(dst, want_dst);

    Bytes want_palette(kGuard + 768 + kGuard, kPaletteFill);
    for (size_t i = 0; i < c.palette_count; ++i) {
      want_palette[kGuard + i] = static_cast<uint8_t>(c.file[c.palette_from + i] >> 2);
    }
    EXPECT_EQ(palette, want_palette);

    EXPECT_EQ(pcx_load_count, 1);
    EXPECT_EQ(tm.host.console, "");
    EXPECT_EQ(farcoreleft(), free_before) << "the file's memory is given back";
    EXPECT_EQ(tm.machine.drive().open_count(), 0);
  }
}

TEST(PcxLoader, WithoutMemoryForTheFileWritesNothing) {
  test::TempDir dir;
  dir.write("big.pcx", pad_to(kSmall, 20000, 0));
  pc::MachineConfig config;
  config.data_dir = dir.path().string();
  config.conventional_free_kb = 16;
  test::TestMachine tm(config);
  void* hog = farmalloc(farcoreleft() - 1000);  // leaves less than the file needs
  ASSERT_NE(hog, nullptr);
  pcx_load_count = 0;
  Bytes dst(32, kDstFill);
  Bytes palette(768, kPaletteFill);
  load_pcx("big.pcx", dst.data(), 8, 4, palette.data());
  EXPECT_EQ(dst, Bytes(32, kDstFill));
  EXPECT_EQ(palette, Bytes(768, kPaletteFill));
  EXPECT_EQ(pcx_load_count, 1);
  EXPECT_EQ(tm.machine.drive().open_count(), 0);
  farfree(hog);
}

// pcx_load_count counts every call, found or not, in 16 bits; a dot on each
// multiple of 20.
TEST(PcxLoader, PrintsADotOnEveryTwentiethCall) {
  struct Dot {
    uint16_t before;
    bool present;
    const char* console;
  };
  const Dot table[] = {
      {18, true, ""}, {19, true, "."}, {20, true, ""}, {39, false, "."}, {40, false, ""}, {65535, true, "."},
  };
  test::TempDir dir;
  dir.write("pic.pcx", kSmall);
  pc::MachineConfig config;
  config.data_dir = dir.path().string();
  test::TestMachine tm(config);
  for (const Dot& d : table) {
    SCOPED_TRACE(d.before);
    tm.host.console.clear();
    pcx_load_count = d.before;
    Bytes dst(32), palette(768);
    load_pcx(d.present ? "pic.pcx" : "none.pcx", dst.data(), 8, 4, palette.data());
    EXPECT_EQ(pcx_load_count, static_cast<uint16_t>(d.before + 1));
    EXPECT_EQ(tm.host.console, d.console);
  }
}

}  // namespace
