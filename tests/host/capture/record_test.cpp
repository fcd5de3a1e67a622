// Recording: the scaler's geometry, the DRO capture read back by the
// demo's own music decoder, and whole-program recordings (lengths,
// repeatability, --seek, failures).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/dro_writer.h"
#include "host/capture/ffmpeg_pipe.h"
#include "host/capture/frame_scaler.h"
#include "host/capture/recorder.h"
#include "host/capture/y4m_writer.h"
#include "music/music.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/test_machine.h"
#include "support/wav_read.h"

namespace {

namespace fs = std::filesystem;

// A missing file gives an empty vector, so two missing files would compare equal; callers that
// compare must also check for empty.
std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

size_t count_lines(const std::string& text) {
  size_t n = 0;
  // Counts line ends, so a last line without one is not counted.
  for (char c : text) n += c == '\n';
  return n;
}

// ---- the scaler ---------------------------------------------------------------

TEST(RecordScaler, GeometryTable) {
  struct Case {
    int out_w, out_h, aspect_w, aspect_h;
    int x, y, w, h;
  };
  // The picture takes the largest 4:3 area that fits, and half the spare space, rounded down, goes
  // before it. For 720x400 the width is 400 * 4 / 3 = 533.3, so 533, and the left bar is 187 / 2 =
  // 93. For 1001x750 the one spare column gives 1 / 2 = 0 on the left.
  const Case cases[] = {
      {1440, 1080, 4, 3, 0, 0, 1440, 1080},   // the default: the whole output
      {1920, 1080, 4, 3, 240, 0, 1440, 1080}, // wide: bars left and right
      {1024, 1024, 4, 3, 0, 128, 1024, 768},  // tall: bars above and below
      {640, 480, 4, 3, 0, 0, 640, 480},
      {1001, 750, 4, 3, 0, 0, 1000, 750},     // one spare column, on the right
      {720, 400, 4, 3, 93, 0, 533, 400},      // rounded to the nearer pixel
      {640, 400, 8, 5, 0, 0, 640, 400},
      {0, 480, 4, 3, 0, 0, 0, 0},             // nothing to draw into
  };
  for (const Case& c : cases) {
    const host::ScaleGeometry g = host::plan_scale(c.out_w, c.out_h, c.aspect_w, c.aspect_h);
    EXPECT_EQ(g.x, c.x) << c.out_w << "x" << c.out_h;
    EXPECT_EQ(g.y, c.y) << c.out_w << "x" << c.out_h;
    EXPECT_EQ(g.width, c.w) << c.out_w << "x" << c.out_h;
    EXPECT_EQ(g.height, c.h) << c.out_w << "x" << c.out_h;
  }
}

// A source of vertical stripes, each a different grey.
pc::Image stripes(int w, int h) {
  pc::Image img;
  img.resize(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Neighbouring columns differ by 37 or by 214, so each source edge is sharp. The greys come
      // round again after 251 columns, which does no harm as the test looks only at columns next
      // to each other.
      const uint8_t v = static_cast<uint8_t>((x * 37) % 251);
      for (int c = 0; c < 3; ++c) img.rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = v;
    }
  }
  return img;
}

TEST(RecordScaler, SharpAtEveryModeSize) {
  struct Case {
    int src_w, src_h, out_w, out_h;
  };
  const Case cases[] = {{320, 200, 1440, 1080}, {720, 400, 1440, 1080}, {1024, 768, 1440, 1080},
                        {320, 200, 640, 480},   {1024, 768, 640, 480},  {320, 200, 1920, 1080}};
  for (const Case& c : cases) {
    const pc::Image src = stripes(c.src_w, c.src_h);
    host::FrameScaler scaler;
    pc::Image out;
    scaler.scale(src, c.out_w, c.out_h, out);
    ASSERT_EQ(out.width, c.out_w);
    ASSERT_EQ(out.height, c.out_h);
    // stripes() sets no aspect, so this 4:3 has to agree with the one a fresh pc::Image carries.
    const host::ScaleGeometry g = host::plan_scale(c.out_w, c.out_h, 4, 3);
    // Every output pixel is the area mean of the source under it: on a row,
    // the value of output column x lies between the source columns it covers.
    const int row = g.y + g.height / 2;
    for (int x = 0; x < g.width; ++x) {
      // Positions are in 1/g.width source pixels. From 320 to 1440, column 4 covers 1280 to 1600
      // and so touches source columns 0 and 1. The end is exclusive, hence hi - 1: column 8 ends
      // at 2880, exactly where source column 2 begins, and must not count it.
      const int64_t lo = static_cast<int64_t>(x) * c.src_w, hi = lo + c.src_w;
      const int s0 = static_cast<int>(lo / g.width), s1 = static_cast<int>((hi - 1) / g.width);
      int mn = 255, mx = 0;
      for (int s = s0; s <= s1; ++s) {
        const int v = src.rgb[static_cast<size_t>(s) * 3];
        mn = std::min(mn, v);
        mx = std::max(mx, v);
      }
      // A weighted mean cannot leave the range of its inputs. A value outside it means the scaler
      // took in a column that is not under this pixel, or that its weights do not add up to one.
      const int v = out.rgb[(static_cast<size_t>(row) * c.out_w + g.x + x) * 3];
      ASSERT_GE(v, mn) << c.src_w << "->" << c.out_w << " x=" << x;
      ASSERT_LE(v, mx) << c.src_w << "->" << c.out_w << " x=" << x;
      // Upscaled, a pixel never spans more than one source edge.
      if (g.width >= c.src_w) {
        ASSERT_LE(s1 - s0, 1);
      }
    }
    // Bars are black.
    if (g.x > 0) {
      EXPECT_EQ(out.rgb[(static_cast<size_t>(row) * c.out_w) * 3], 0);
    }
  }
  // An exact multiple is a pure pixel repeat.
  pc::Image src = stripes(320, 200);
  // At 8:5 a 320x200 picture fills 960x600 without bars, exactly three times in both directions.
  // Output row 300 therefore comes from source row 100, and column x from x / 3.
  src.aspect_w = 8;
  src.aspect_h = 5;
  host::FrameScaler scaler;
  pc::Image out;
  scaler.scale(src, 960, 600, out);
  for (int x = 0; x < 960; ++x) ASSERT_EQ(out.rgb[(300u * 960 + x) * 3], src.rgb[(100u * 320 + x / 3) * 3]);
}

TEST(RecordY4m, ColoursAtLimitedRange) {
  struct Case {
    const host::YcbcrMatrix& matrix;
    uint8_t r, g, b, y, u, v;
  };
  // References, because matrix_for_size is checked by address below: it must hand out these shared
  // objects and not a copy.
  const host::YcbcrMatrix& hd = host::kBt709;
  const host::YcbcrMatrix& sd = host::kBt601;
  const Case cases[] = {{hd, 0, 0, 0, 16, 128, 128},   {hd, 255, 255, 255, 235, 128, 128},
                        {hd, 255, 0, 0, 63, 102, 240},  {hd, 0, 255, 0, 173, 42, 26},
                        {hd, 0, 0, 255, 32, 240, 118},  {hd, 128, 128, 128, 126, 128, 128},
                        {sd, 0, 0, 0, 16, 128, 128},   {sd, 255, 255, 255, 235, 128, 128},
                        {sd, 255, 0, 0, 81, 90, 240},   {sd, 0, 255, 0, 145, 54, 34},
                        {sd, 0, 0, 255, 41, 240, 110},  {sd, 128, 128, 128, 126, 128, 128}};
  // The matrix players assume for a picture of the size that says none.
  EXPECT_EQ(&host::matrix_for_size(1440, 1080), &hd);
  // These sizes sit around the switch: 1280x540 gets BT.709 through its width although it is low,
  // 720x578 through its height although it is narrow, and 1024x576 still gets BT.601.
  EXPECT_EQ(&host::matrix_for_size(1280, 540), &hd);
  EXPECT_EQ(&host::matrix_for_size(720, 578), &hd);
  EXPECT_EQ(&host::matrix_for_size(1024, 576), &sd);
  EXPECT_EQ(&host::matrix_for_size(640, 480), &sd);
  for (const Case& c : cases) {
    pc::Image img;
    // The smallest picture 4:2:0 can hold. All four pixels are alike, so averaging the chroma
    // changes nothing and both layouts must give the same values.
    img.resize(2, 2);
    for (size_t i = 0; i < 4; ++i) {
      img.rgb[i * 3] = c.r;
      img.rgb[i * 3 + 1] = c.g;
      img.rgb[i * 3 + 2] = c.b;
    }
    for (bool c420 : {false, true}) {
      std::vector<uint8_t> bytes;
      host::Y4mWriter::encode(img, c420, c.matrix, bytes);
      // After the 6-byte marker come 4 luma bytes, so the first chroma plane starts at 10 in both
      // layouts. It is 4 bytes long in 4:4:4 and 1 byte in 4:2:0, which puts the second plane at
      // 14 or at 11.
      ASSERT_EQ(bytes.size(), c420 ? 6u + 4 + 2 : 6u + 12);
      EXPECT_EQ(bytes[6], c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
      EXPECT_EQ(bytes[10], c.u) << int(c.r) << "," << int(c.g) << "," << int(c.b);
      EXPECT_EQ(bytes[c420 ? 11 : 14], c.v) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
  }
}

TEST(RecordVideo, FormatsRatesAndSixtyFrames) {
  EXPECT_EQ(host::video_format_for("a.y4m"), host::VideoFormat::kY4m);
  EXPECT_EQ(host::video_format_for("a.mkv"), host::VideoFormat::kFfmpeg);
  EXPECT_EQ(host::video_format_for("a.mp4"), host::VideoFormat::kFfmpeg);
  EXPECT_EQ(host::video_format_for("frames"), host::VideoFormat::kPngFolder);
  // Extensions in any case; a folder only for a name ending in '/' or
  // without an extension; any other extension is no video.
  using F = host::VideoFormat;
  const struct {
    const char* name;
    std::optional<F> format;
  } names[] = {{"UP.MP4", F::kFfmpeg}, {"a.Mkv", F::kFfmpeg}, {"a.Y4M", F::kY4m},   {"frames", F::kPngFolder},
               {"out/", F::kPngFolder}, {"x.mp4/", F::kPngFolder}, {"run.1/frames", F::kPngFolder},
               {"a.mp3", std::nullopt}, {"frames.d", std::nullopt}, {"a.mp4x", std::nullopt}};
  for (const auto& n : names) EXPECT_EQ(host::parse_video_format(n.name), n.format) << n.name;
  // The nominal 70 is really 25175000 / 359200, about 70.086 frames a second. It is kept as a
  // fraction so that long recordings do not drift.
  EXPECT_EQ(host::video_rate(70).num, 25175000u);
  EXPECT_EQ(host::video_rate(70).den, 359200u);
  EXPECT_EQ(host::video_rate(60).num, 60u);
  // At 60 a second, output frame m shows the emulated frame due at m / 60 s:
  // a few emulated frames are skipped, none is shown twice.
  const struct {
    // The frame is m * 70.086 / 60 rounded down: m = 5 gives 5.84, so 5, and m = 6 gives 7.01, so
    // 7, skipping frame 6. At m = 36000, ten minutes, the exact rate gives 42051 where a plain 70
    // would give 42000.
    uint64_t m, frame;
  } cases[] = {{0, 0}, {1, 1}, {5, 5}, {6, 7}, {59, 68}, {60, 70}, {600, 700}, {36000, 42051}};
  for (const auto& c : cases) EXPECT_EQ(host::frame_for_60(c.m), c.frame) << c.m;
  // One step is about 1.17 emulated frames, so the rounded-down number must grow every time.
  for (uint64_t m = 1; m < 5000; ++m) ASSERT_GT(host::frame_for_60(m), host::frame_for_60(m - 1));
}

// ---- DRO read back by the demo's decoder --------------------------------------

struct Played {
  uint64_t ms;
  uint16_t reg;
  uint8_t value;
  bool operator==(const Played&) const = default;
};

// Every register event with its moment, as music_next_event hands them out.
std::vector<Played> play_back(const fs::path& folder, const std::string& name, bool* opened) {
  // music_open is given just a name; the folder reaches it through the machine's data_dir. The
  // machine must stay alive until music_close.
  pc::MachineConfig config;
  config.data_dir = folder.string();
  test::TestMachine tm(config);
  MusicFile file{};
  std::vector<Played> out;
  *opened = music_open(&file, name.c_str()) == 1 && file.type == MUSIC_DRO2;
  if (!*opened) return out;
  MusicEvent e{};
  uint64_t now = 0;
  for (;;) {
    // A negative result ends the song and 1 means a register write. Other results carry no write,
    // but their delay still counts.
    const int16_t r = music_next_event(&file, &e);
    if (r < 0) break;
    if (r == 1) out.push_back({now, e.reg, e.value});
    // The delay comes after the event, so it is added once the write has been stored with the time
    // before it.
    now += e.delay;
  }
  music_close(&file);
  return out;
}

TEST(RecordDro, ReadBackThroughTheMusicDecoder) {
  using W = host::DroWriter::Write;
  // Times are absolute milliseconds in rising order, while the file stores the gaps between them.
  // The gaps here are 0, 1, 255, 44, 69700 and 0, and the end at 71000 adds a last one after the
  // final write.
  const std::vector<W> writes = {
      {0, 0x01, 0x20}, {0, 0xA0, 0x41}, {0, 0xB0, 0x32},  // same millisecond
      {1, 0x20, 0x01},                                       // one short delay
      {256, 0x40, 0x10},                                     // exactly one long delay
      {300, 0x60, 0xF0},                                     // long + short
      {70000, 0xB0, 0x12},                                   // beyond one long code
      {70000, 0xBD, 0x00},
  };
  test::TempDir dir;
  const std::vector<uint8_t> bytes = host::DroWriter::encode(writes, 71000);
  dir.write("cap.dro", bytes);
  bool opened = false;
  const std::vector<Played> got = play_back(dir.path(), "cap.dro", &opened);
  ASSERT_TRUE(opened);
  ASSERT_EQ(got.size(), writes.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    // Comparing by index also fixes the order of writes that share a millisecond.
    EXPECT_EQ(got[i], (Played{writes[i].ms, writes[i].reg, writes[i].value})) << i;
  }
  // Header: pairs and length.
  auto u32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24; };
  // The data begins after 26 header bytes and the codemap, whose length is byte 25, and each entry
  // takes two bytes. The reader lambda is little-endian and widens the top byte to unsigned before
  // shifting, so it cannot land in a sign bit.
  EXPECT_EQ(u32(12), (bytes.size() - 26 - bytes[25]) / 2);
  EXPECT_EQ(u32(16), 71000u);
  EXPECT_EQ(bytes[20], 0);  // OPL2
}

TEST(RecordDro, AWholeShowCaptureReproducesTheChipWrites) {
  test::TempDir dir;
  const fs::path dro = dir.path() / "show.dro";
  const fs::path trace = dir.path() / "trace.jsonl";
  // One run produces both files, so the trace and the capture describe the same writes and can be
  // compared one to one.
  const test::ProcessResult r = test::run_moonvale(
      {"--headless", "--stop-after", "3", "--record-opl", dro.string(), "--trace", trace.string(), "--trace-opl"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The trace's writes, in microseconds of machine time since power-on
  // (where the capture starts).
  std::vector<Played> expected;
  std::ifstream in(trace);
  std::string line;
  bool distinct[256] = {};
  size_t n_distinct = 0;
  while (std::getline(in, line)) {
    if (line.find("\"ev\":\"opl\"") == std::string::npos) continue;
    unsigned long long us = 0;
    int reg = 0, val = 0;
    ASSERT_EQ(std::sscanf(std::strstr(line.c_str(), "\"us\":"), "\"us\":%llu", &us), 1);
    ASSERT_EQ(std::sscanf(std::strstr(line.c_str(), "\"reg\":"), "\"reg\":%d,\"val\":%d", &reg, &val), 2);
    // The capture counts in milliseconds, so microseconds are rounded down: 1999 becomes 1.
    // Rounding to the nearest would put many writes one millisecond late.
    expected.push_back({us / 1000, static_cast<uint16_t>(reg), static_cast<uint8_t>(val)});
    if (!distinct[reg]) ++n_distinct;
    distinct[reg] = true;
  }
  // Guards against a comparison that passes because hardly anything was written.
  ASSERT_GT(expected.size(), 300u);
  // The start-up reset sweeps all 256 registers: more than a codemap holds,
  // so the writes to registers an OPL2 does not have are left out.
  ASSERT_GT(n_distinct, 126u);
  // Filtered only after the distinct registers were counted, as that count is about the unfiltered
  // sweep. The filter is the writer's own rule, so both sides leave out the same registers.
  std::erase_if(expected, [](const Played& p) { return !host::DroWriter::opl2_register_exists(static_cast<uint8_t>(p.reg)); });
  bool opened = false;
  const std::vector<Played> got = play_back(dir.path(), "show.dro", &opened);
  ASSERT_TRUE(opened);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
}

// ---- whole-program recordings -------------------------------------------------

struct Y4m {
  // Holds the first line with its line end, so its size is also the offset of the first frame.
  std::string header;
  size_t frame_bytes = 0;
  std::vector<uint8_t> bytes;
  // Zero frames when no header was found, which also avoids dividing by zero. A cut-off last frame
  // is dropped by the division, so a test that cares must check the remainder itself.
  size_t frames() const { return frame_bytes ? (bytes.size() - header.size()) / frame_bytes : 0; }
  // The index is not checked, and the pointer is valid only while this object and its bytes are.
  const uint8_t* frame(size_t i) const { return bytes.data() + header.size() + i * frame_bytes; }
};

Y4m read_y4m(const fs::path& path, int w, int h, bool c420 = false) {
  Y4m y;
  y.bytes = read_file(path);
  const auto nl = std::find(y.bytes.begin(), y.bytes.end(), '\n');
  if (nl == y.bytes.end()) return y;
  y.header.assign(y.bytes.begin(), nl + 1);
  const size_t plane = static_cast<size_t>(w) * h;
  // The 6 bytes are the marker before each picture. For 64x48 a frame is 6 + 3072 + 6144 = 9222
  // bytes in 4:4:4 and 6 + 3072 + 1536 = 4614 in 4:2:0. The size comes from the caller and is not
  // read from the header.
  y.frame_bytes = 6 + plane + (c420 ? plane / 2 : plane * 2);
  return y;
}

// Microseconds of machine time at the program's end, from the trace.
uint64_t end_us(const fs::path& trace) {
  std::ifstream in(trace);
  std::string line, last;
  while (std::getline(in, line)) {
    if (line.find("\"ev\":\"exit\"") != std::string::npos) last = line;
  }
  unsigned long long us = 0;
  // Without an exit event the line is empty, nothing is found and the result is 0, which the
  // caller's check for more than 2 seconds turns into a failure.
  const char* at = std::strstr(last.c_str(), "\"us\":");
  if (!at || std::sscanf(at, "\"us\":%llu", &us) != 1) return 0;
  return us;
}

TEST(RecordWhole, FrameCountAndAudioLengthMatchTheVirtualTime) {
  struct Case {
    const char* fps;
    const char* chroma;
    double rate;
  };
  const Case cases[] = {{"70", "444", 25175000.0 / 359200.0}, {"60", "420", 60.0}};
  for (const Case& c : cases) {
    test::TempDir dir;
    const fs::path video = dir.path() / "v.y4m", audio = dir.path() / "a.wav", trace = dir.path() / "t.jsonl";
    const test::ProcessResult r =
        test::run_moonvale({"--headless", "--stop-after", "2", "--record-video", video.string(), "--video-size",
                            "64x48", "--video-fps", c.fps, "--video-chroma", c.chroma, "--record-audio",
                            audio.string(), "--trace", trace.string()});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Y4m y = read_y4m(video, 64, 48, std::string(c.chroma) == "420");
    EXPECT_EQ(y.header, std::string("YUV4MPEG2 W64 H48 F") + (std::string(c.fps) == "70" ? "25175000:359200" : "60:1") +
                            " Ip A1:1 " + (std::string(c.chroma) == "420" ? "C420jpeg" : "C444") +
                            " XCOLORRANGE=LIMITED\n");
    // No frame is cut off at the end of the file; frames() alone would hide that.
    ASSERT_EQ((y.bytes.size() - y.header.size()) % y.frame_bytes, 0u);
    const test::WavFile wav = test::read_wav(audio);
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.rate_hz, 48000u);
    EXPECT_EQ(wav.channels, 2);
    const double seconds = static_cast<double>(end_us(trace)) / 1e6;
    ASSERT_GT(seconds, 2.0);
    const double video_s = static_cast<double>(y.frames()) / c.rate;
    const double audio_s = static_cast<double>(wav.frames()) / 48000.0;
    // Video can only end on a whole frame and sound on a whole sample, so each may miss the
    // program's end by one of its own units. The extra 1e-6 allows for the trace's whole
    // microseconds.
    EXPECT_NEAR(video_s, seconds, 1.0 / c.rate) << c.fps;
    EXPECT_NEAR(audio_s, seconds, 1.0 / 48000 + 1e-6) << c.fps;
    EXPECT_NEAR(audio_s, video_s, 1.0 / c.rate) << c.fps;
    for (size_t i = 0; i < y.frames(); ++i) ASSERT_EQ(std::memcmp(y.frame(i), "FRAME\n", 6), 0);
  }
}

TEST(RecordWhole, TwoRecordingsOfTheSameSpanAreIdentical) {
  test::TempDir dir;
  // Runs the program twice under one tag, once for the video, sound and music files and once for a
  // short folder of pictures, and returns the bytes of them all in a fixed order for comparison.
  auto record = [&](const std::string& tag) {
    const std::string v = (dir.path() / (tag + ".y4m")).string(), a = (dir.path() / (tag + ".wav")).string(),
                      o = (dir.path() / (tag + ".dro")).string(), p = (dir.path() / (tag + "-png")).string();
    const test::ProcessResult r =
        test::run_moonvale({"--headless", "--seek", "1", "--stop-after", "1.5", "--record-video", v, "--video-size",
                            "160x120", "--record-audio", a, "--record-opl", o});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const test::ProcessResult q = test::run_moonvale(
        {"--headless", "--seek", "1.2", "--stop-after", "1.3", "--record-video", p, "--video-size", "native"});
    EXPECT_EQ(q.exit_status, 0) << q.err;
    std::vector<std::vector<uint8_t>> files = {read_file(v), read_file(a), read_file(o)};
    for (int i = 0; i < 200; ++i) {
      // Numbers are padded to six digits, so 12 is frame_000012.png. The first missing number ends
      // the list; a tenth of a second is about 7 frames, well under the limit of 200.
      const fs::path f = fs::path(p) / ("frame_" + std::string(6 - std::to_string(i).size(), '0') + std::to_string(i) + ".png");
      if (!fs::exists(f)) break;
      files.push_back(read_file(f));
    }
    return files;
  };
  const auto first = record("one");
  const auto second = record("two");
  // Three files come from the first run, so more than four means that at least two pictures were
  // found as well. Without this an empty folder would pass unnoticed.
  ASSERT_GT(first.size(), 4u);
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    // Two runs that both wrote nothing would otherwise count as identical.
    EXPECT_FALSE(first[i].empty()) << i;
    EXPECT_TRUE(first[i] == second[i]) << "file " << i << " differs";
  }
}

TEST(RecordWhole, SeekThenRecordEqualsTheSameSpanOfAFullRun) {
  test::TempDir dir;
  const std::string full = (dir.path() / "full.y4m").string(), part = (dir.path() / "part.y4m").string();
  const std::string full_dro = (dir.path() / "full.dro").string(), part_dro = (dir.path() / "part.dro").string();
  const test::ProcessResult a = test::run_moonvale({"--headless", "--stop-after", "3", "--record-video", full,
                                                    "--video-size", "96x72", "--record-opl", full_dro});
  ASSERT_EQ(a.exit_status, 0) << a.err;
  const test::ProcessResult b = test::run_moonvale({"--headless", "--seek", "1.5", "--stop-after", "3", "--record-video",
                                                    part, "--video-size", "96x72", "--record-opl", part_dro});
  ASSERT_EQ(b.exit_status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);  // the program itself ran the same
  const Y4m f = read_y4m(full, 96, 72), p = read_y4m(part, 96, 72);
  // Both end at the same moment, so the seek run is the full run's tail,
  // starting about 1.5 s of show time in (plus the start-up before the clock).
  ASSERT_GT(p.frames(), 100u);
  // The seek run must be clearly shorter, or the comparison below would set two full runs side by
  // side and show nothing about seeking.
  ASSERT_GT(f.frames(), p.frames() + 100);
  // The two are lined up from the end, because the start-up time before the show clock makes the
  // exact first frame hard to name. Frame i of the short run is frame offset + i of the full one.
  const size_t offset = f.frames() - p.frames();
  for (size_t i = 0; i < p.frames(); ++i) {
    ASSERT_EQ(std::memcmp(f.frame(offset + i), p.frame(i), f.frame_bytes), 0) << "frame " << i;
  }
  // The late capture starts with the chip's registers as they stood.
  bool opened = false;
  const auto late = play_back(dir.path(), "part.dro", &opened);
  ASSERT_TRUE(opened);
  ASSERT_FALSE(late.empty());
  // Register values set before the seek point are not written again by the show, so the capture
  // has to open with them at time zero for the sound to be right.
  EXPECT_EQ(late.front().ms, 0u);
}

TEST(RecordFailure, UnwritableTargetsFailWithOneLine) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    fs::path must_not_exist;
  };
  const fs::path missing = dir.path() / "no" / "such" / "folder";
  // The devices exist and must stay, so they name no file to look for; the missing folders must
  // not be created on the way to failing.
  const Case cases[] = {
      {{"--record-audio", "/dev/full"}, {}},
      {{"--record-video", "/dev/full"}, {}},
      {{"--record-opl", "/dev/full"}, {}},
      {{"--record-video", (missing / "v.y4m").string()}, missing / "v.y4m"},
      {{"--record-audio", (missing / "a.wav").string()}, missing / "a.wav"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--stop-after", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::ProcessResult r = test::run_moonvale(args);
    // Each failure gives exit status 3 and a single line on stderr that contains the target as it
    // was typed.
    EXPECT_EQ(r.exit_status, 3) << c.args[1];
    EXPECT_EQ(count_lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.args[1]), std::string::npos) << r.err;
    if (!c.must_not_exist.empty()) {
      EXPECT_FALSE(fs::exists(c.must_not_exist));
    }
  }
  // The device must still be one, not a regular file moved over its name.
  struct stat st {};
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// 4:2:0 halves the chroma both ways: an odd size is refused before the
// show starts, with the same line for the .mp4 as for the Y4M.
TEST(RecordFailure, OddSizesForFourTwoZeroAreRefusedUpFront) {
  test::TempDir dir;
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {{"o.mp4", {"--video-size", "641x481"}},
               {"o.mp4", {"--video-size", "640x481"}},
               {"o.y4m", {"--video-size", "641x480", "--video-chroma", "420"}}};
  for (const auto& c : cases) {
    const std::string target = (dir.path() / c.name).string();
    std::vector<std::string> args = {"--headless", "--stop-after", "1", "--record-video", target};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::ProcessResult r = test::run_moonvale(args);
    EXPECT_EQ(r.exit_status, 3) << c.name;
    // The size in the message is the option's own text. In the second case only the height is odd
    // and in the third only the width, so both are tested by themselves.
    EXPECT_EQ(r.err, "moonvale: cannot record to " + target + ": 4:2:0 needs an even width and height (" +
                         c.options[1] + ")\n");
    EXPECT_TRUE(r.out.empty()) << "the show never started";
    // Refused before the target is opened, so not even a temporary or an empty file appears.
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST(RecordFailure, AFullDiskMidShowStopsTheShowAndLeavesNoFile) {
  // A file size limit stands in for a full disk: writes fail part way.
  test::TempDir dir;
  const std::string bin = MOONVALE_BINARY;
  const struct {
    std::string option, name;
  } cases[] = {{"--record-video", "v.y4m"}, {"--record-audio", "a.wav"}, {"--record-video", "frames"}};
  for (const auto& c : cases) {
    const std::string target = (dir.path() / c.name).string();
    // Ignoring XFSZ makes a write past the limit return an error instead of killing the program,
    // and an ignored signal stays ignored across exec. With exec the exit status is the program's
    // own. The binary and the target arrive as $0 and $1, so their paths need no quoting inside
    // the script. One 320x240 frame is 230406 bytes in 4:4:4, more than the 64 blocks allowed, so
    // the video fails almost at once.
    const test::ProcessResult r = test::run_process(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" --headless --stop-after 20 " + c.option +
                              " \"$1\" --video-size 320x240",
                    bin, target});
    EXPECT_EQ(r.exit_status, 3) << c.name << ": " << r.err;
    EXPECT_EQ(count_lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
    // For the picture folder this means that the folder itself is gone too, not just the pictures
    // in it.
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.name;  // neither the file nor a temporary
  }
}

TEST(RecordFailure, FfmpegMissingIsNamed) {
  test::TempDir dir;
  const std::string target = (dir.path() / "v.mkv").string();
  // The changed PATH applies to the program that exec starts, so its search for ffmpeg comes up
  // empty even on a machine that has it installed.
  const test::ProcessResult r = test::run_process(
      "/bin/sh", {"-c", "PATH=/nonexistent exec \"$0\" --headless --stop-after 1 --record-video \"$1\"",
                  std::string(MOONVALE_BINARY), target});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(count_lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("Debian package: ffmpeg"), std::string::npos) << r.err;
  // The search fails before anything is written to the target's folder.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The stream durations ffprobe reports, "video" and "audio", in seconds.
std::map<std::string, double> stream_durations(const std::string& ffprobe, const std::string& file) {
  const test::ProcessResult r = test::run_process(
      ffprobe, {"-v", "error", "-show_entries", "stream=codec_type:stream_tags=DURATION", "-of", "csv=p=0", file});
  std::map<std::string, double> out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    unsigned h = 0, m = 0;
    double sec = 0;
    // A line such as "video,00:00:01.012000000" gives 0, 0 and 1.012, stored as 1.012 seconds.
    // Lines that do not have this shape are skipped, so a stream without a duration is missing
    // from the map and the caller's count() check finds it.
    if (comma != std::string::npos && std::sscanf(line.c_str() + comma + 1, "%u:%u:%lf", &h, &m, &sec) == 3) {
      out[line.substr(0, comma)] = h * 3600.0 + m * 60.0 + sec;
    }
  }
  return out;
}

TEST(RecordWhole, FfmpegMkvIsLosslessAndCarriesTheSoundWhenInstalled) {
  const std::string ffmpeg = host::FfmpegPipe::find_ffmpeg();
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
  test::TempDir dir;
  const std::string mkv = (dir.path() / "v.mkv").string(), wav = (dir.path() / "a.wav").string();
  const std::string y4m = (dir.path() / "v.y4m").string(), back = (dir.path() / "back.rgb").string();
  const std::vector<std::string> span = {"--headless", "--seek", "1", "--stop-after", "2", "--video-size", "64x48"};
  // Puts the shared options before the ones given, so both runs cover the same span at the same
  // size and differ just in what they record.
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), span.begin(), span.end());
    return more;
  };
  const test::ProcessResult r = test::run_moonvale(with({"--record-video", mkv, "--record-audio", wav}));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const test::ProcessResult q = test::run_moonvale(with({"--record-video", y4m}));
  ASSERT_EQ(q.exit_status, 0) << q.err;
  EXPECT_TRUE(fs::exists(wav));  // the WAV stays as asked
  // Decoded, every frame is the picture the Y4M was made from.
  const test::ProcessResult d =
      test::run_process(ffmpeg, {"-v", "error", "-i", mkv, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24", back});
  ASSERT_EQ(d.exit_status, 0) << d.err;
  const std::vector<uint8_t> rgb = read_file(back);
  const size_t frame_rgb = 64 * 48 * 3;
  const Y4m frames = read_y4m(y4m, 64, 48);
  ASSERT_GT(frames.frames(), 60u);
  // The same number of frames in both, checked before the loop so that it cannot read past the end
  // of the decoded data.
  ASSERT_EQ(rgb.size(), frames.frames() * frame_rgb);
  pc::Image picture;
  picture.resize(64, 48);
  std::vector<uint8_t> encoded;
  for (size_t i = 0; i < frames.frames(); ++i) {
    std::memcpy(picture.rgb.data(), rgb.data() + i * frame_rgb, frame_rgb);
    // The Y4M holds limited-range Y'CbCr, from which the original RGB cannot be recovered exactly,
    // so the comparison goes the other way: the decoded RGB is encoded again by the same encoder.
    // The matrix must be the one the recording chose for 64x48, or even a lossless file would
    // differ.
    host::Y4mWriter::encode(picture, false, host::matrix_for_size(64, 48), encoded);
    ASSERT_EQ(std::memcmp(encoded.data(), frames.frame(i), frames.frame_bytes), 0) << "frame " << i;
  }
  // Pictures and sound in one file, ending together (within a frame).
  const std::string ffprobe = (fs::path(ffmpeg).parent_path() / "ffprobe").string();
  // Everything up to here has been checked with ffmpeg alone; only the durations need ffprobe.
  if (!fs::exists(ffprobe)) GTEST_SKIP() << "ffprobe is not installed";
  const auto durations = stream_durations(ffprobe, mkv);
  ASSERT_EQ(durations.count("video"), 1u) << r.err;
  ASSERT_EQ(durations.count("audio"), 1u);
  // One frame lasts 359200 / 25175000 s, about 14.27 ms. The 2 ms allowed cover timestamps rounded
  // to milliseconds, yet are far too few to hide a lost frame.
  EXPECT_NEAR(durations.at("video"), static_cast<double>(frames.frames()) * 359200.0 / 25175000.0, 0.002);
  EXPECT_NEAR(durations.at("audio"), durations.at("video"), 359200.0 / 25175000.0);
}

}  // namespace
