// moonvale-tool music: the decoder's calls line by line, what info says, and
// the render - whose native output must be exactly the chip fed the same
// writes at the samples of the ticks the timer handler plays them at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/wav_read.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One IMF event: a register write, then the ticks from its due time to that of the next event.
struct Record {
  uint8_t reg;
  uint8_t value;
  uint16_t delay;
};

// Lays out four bytes a record with the delay's low byte first and no length in front: a delay of
// 280 (0x0118) becomes 18 01.
Bytes imf0(const std::vector<Record>& records) {
  Bytes b;
  for (const Record& r : records) {
    b.insert(b.end(), {r.reg, r.value, static_cast<uint8_t>(r.delay & 0xFF), static_cast<uint8_t>(r.delay >> 8)});
  }
  return b;
}

// DRO 2.0 with short delay code 0x0F, long delay code 0x0E and `codemap`.
Bytes dro2(const Bytes& codemap, const Bytes& pairs) {
  // Signature, version and lengths take 8 + 4 + 8 bytes, so the hardware type is at offset 20, the
  // compression byte at 22 and the codemap starts at 26. A test below changes byte 22, so the
  // order here matters to it.
  Bytes b = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 0x02, 0x00, 0x00, 0x00};
  b.insert(b.end(), 8, 0);              // two lengths, not used
  b.insert(b.end(), {0x00, 0x00, 0x00});  // hardware type, format, compression
  b.insert(b.end(), {0x0F, 0x0E, static_cast<uint8_t>(codemap.size())});
  b.insert(b.end(), codemap.begin(), codemap.end());
  b.insert(b.end(), pairs.begin(), pairs.end());
  return b;
}

// A tone on channel 0, a pitch change after 100 ticks, three events due at
// once (played one a tick), then key-off and a long delay to the end.
const std::vector<Record> kImfTune = {
    {0x00, 0x00, 0}, {0x20, 0x21, 0}, {0x23, 0x21, 0}, {0x40, 0x3F, 0}, {0x43, 0x00, 0},
    {0x60, 0xF0, 0}, {0x63, 0xF0, 0}, {0xA0, 0x41, 0}, {0xB0, 0x32, 100}, {0xA0, 0x98, 3},
    {0xB0, 0x31, 0}, {0x43, 0x10, 0}, {0xB0, 0x11, 200},
};
// The ticks the handler plays them at: one event a tick while they are due,
// delays counted from the due time.
const std::vector<uint64_t> kImfTicks = {1, 2, 3, 4, 5, 6, 7, 8, 9, 100, 103, 104, 105};
// The last write is due at 103, though it is played at 105, and its delay of 200 counts from the
// due time: 103 + 200.
constexpr uint64_t kImfEndTick = 303;

// The first byte of a pair is an index into this table: 0x06 selects register 0xA0 and 0x07
// selects 0xB0.
const Bytes kDroCodemap = {0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0xA0, 0xB0};
// A delay is its value byte plus one, in milliseconds for the short code and in units of 256 ms
// for the long one: 49 gives 50, and 0 gives 256. The top bit of an index selects the second bank,
// so 0x87 is index 7 there.
const Bytes kDroPairs = {
    0x00, 0x21, 0x01, 0x21, 0x02, 0x3F, 0x03, 0x00, 0x04, 0xF0, 0x05, 0xF0, 0x06, 0x41, 0x07, 0x32,
    0x0F, 49,    // 50 ms
    0x06, 0x98,  //
    0x0E, 0x00,  // 256 ms
    0x87, 0x55,  // register 0x1B0: second bank, not written
    0x07, 0x12,
};
struct TickedWrite {
  uint64_t tick;
  uint8_t reg;
  uint8_t value;
};
// The eight opening writes are all due at 0 and go out one a tick. The 50 ms count from 0 and not
// from tick 8, so the pitch change falls on tick 50. The long delay ends at 50 + 256 = 306; the
// second-bank pair uses up that tick without a write, and the last one follows at 307.
const std::vector<TickedWrite> kDroWrites = {{1, 0x20, 0x21}, {2, 0x23, 0x21}, {3, 0x40, 0x3F}, {4, 0x43, 0x00},
                                             {5, 0x60, 0xF0}, {6, 0x63, 0xF0}, {7, 0xA0, 0x41}, {8, 0xB0, 0x32},
                                             {50, 0xA0, 0x98}, {307, 0xB0, 0x12}};

std::string lines(const std::vector<std::string>& ls) {
  std::string s;
  for (const std::string& l : ls) s += l + "\n";
  return s;
}

// After the layout name each line holds the decoder's result, then register, value and delay in
// decimal: 1 for a register write, 2 for a delay, -1 for the end. The second-bank pair is still
// listed, as 432 (0x1B0), because this is the decoder's view, before the handler drops it. The cut
// IMF record, two bytes where four are needed, gives no event.
TEST(MusicTool, EventsListEveryDecoderCallUpToTheEnd) {
  struct Case {
    const char* what;
    Bytes file;
    std::string expected;
  };
  const Case cases[] = {
      {"IMF type 0", imf0({{0x00, 0x00, 0}, {0xA0, 0x41, 0}, {0xB0, 0x32, 280}, {0xB0, 0x12, 56}}),
       lines({"IMF type 0 file", "1 0 0 0", "1 160 65 0", "1 176 50 280", "1 176 18 56",
              // At the end the record keeps the last event's fields.
              "-1 176 18 56"})},
      {"DRO 2.0", dro2(kDroCodemap, kDroPairs),
       lines({"DRO 2.0 file", "1 32 33 0", "1 35 33 0", "1 64 63 0", "1 67 0 0", "1 96 240 0", "1 99 240 0",
              "1 160 65 0", "1 176 50 0", "2 0 0 50", "1 160 152 0", "2 0 0 256", "1 432 85 0", "1 176 18 0",
              "-1 0 0 0"})},
      {"IMF type 1 with a cut record",
       Bytes{0x10, 0x00, 0xA0, 0x41, 0x05, 0x00, 0xB0, 0x32},
       lines({"IMF type 1 file", "1 160 65 5", "-1 160 65 5"})},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const auto path = dir.write("music.dat", c.file);
    const test::ProcessResult r = test::run_tool({"music", "events", path.string()});
    EXPECT_EQ(r.exit_status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.expected) << c.what;
  }
}

// The decoder's message is expected on standard output with exit status 1. A file too short to
// identify fails without any text.
TEST(MusicTool, EventsOfAFileTheDemoCannotOpenPrintWhatItPrints) {
  struct Case {
    const char* what;
    Bytes file;
    std::string out;
  };
  const Case cases[] = {
      {"DRO 2.0 version bytes 02 00 01 00", {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 0x02, 0x00, 0x01, 0x00},
       "unsupported DRO version!\n"},
      {"DRO 2.0 with compression", [] {
         Bytes b = dro2({}, {});
         // Offset 22 is the compression byte in the header dro2() lays out.
         b[22] = 1;
         return b;
       }(),
       "unsupported DRO 2.0 flags!\n"},
      {"one byte", {0x01}, ""},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const auto path = dir.write("music.dat", c.file);
    const test::ProcessResult r = test::run_tool({"music", "events", path.string()});
    EXPECT_EQ(r.exit_status, 1) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

TEST(MusicTool, InfoGivesLayoutRateLengthAndChannels) {
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> expected;
  };
  // The lengths follow from ticks x divisor / 1193182: 303 x 2130 gives 0.541 s and 308 x 1193
  // gives 0.308 s. The DRO's 13 events are 11 writes and 2 delays, with the second-bank write
  // counted among the 11 and again as dropped. The newline after channel 0 makes sure that no
  // other channel is listed.
  const Case cases[] = {
      {"IMF", imf0(kImfTune),
       {"layout:    IMF type 0", "rate:      560 Hz (timer divisor 2130", "events:    13 (13 register writes, 0 delays",
        "length:    303 ticks, 0.541 s", "channels:  0\n", "rhythm:    off"}},
      {"DRO", dro2(kDroCodemap, kDroPairs),
       {"layout:    DRO 2.0", "rate:      1000 Hz (timer divisor 1193", "events:    13 (11 register writes, 2 delays",
        "dropped:   1 ", "length:    308 ticks, 0.308 s", "channels:  0\n"}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const auto path = dir.write("music.dat", c.file);
    const test::ProcessResult r = test::run_tool({"music", "info", path.string()});
    EXPECT_EQ(r.exit_status, 0) << c.what << ": " << r.err;
    // Each expected text may stand anywhere in the output, so some stop in mid-line and leave the
    // rest of that line free.
    for (const std::string& e : c.expected) EXPECT_NE(r.out.find(e), std::string::npos) << c.what << ": " << e << "\n" << r.out;
  }
}

// The key property: `music render --native` is the chip fed the music's
// writes at sample tick x divisor / 24 - checked against `opl render` of a
// write list made here from the handler's rule worked out by hand.
TEST(MusicTool, NativeRenderIsTheChipFedTheWritesAtTheDemosTicks) {
  struct Case {
    const char* what;
    Bytes file;
    uint64_t divisor;
    std::vector<TickedWrite> writes;
  };
  std::vector<TickedWrite> imf_writes;
  // Pairs tune and ticks by index, so kImfTicks needs an entry for each record of kImfTune.
  for (size_t i = 0; i < kImfTune.size(); ++i) imf_writes.push_back({kImfTicks[i], kImfTune[i].reg, kImfTune[i].value});
  const Case cases[] = {
      {"IMF at 560 Hz", imf0(kImfTune), 2130, imf_writes},
      {"DRO at 1000 Hz", dro2(kDroCodemap, kDroPairs), 1193, kDroWrites},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const auto music = dir.write("music.dat", c.file);
    // One second: 1193182 PIT cycles, 49715 whole chip samples.
    const uint64_t samples = 1193182 / 24;
    std::string list = "# the music's writes at the chip samples of their ticks\n";
    for (const TickedWrite& w : c.writes) {
      // Multiplies before dividing, so the fraction is cut only once: tick 1 at divisor 2130 is
      // sample 88 (88.75), and tick 100 is 8875, where 100 x 88 would give 8800.
      list += std::to_string(w.tick * c.divisor / 24) + " " + std::to_string(w.reg) + " " + std::to_string(w.value) + "\n";
    }
    // Gives the reference render the same length as one second of music, so the two sample lists
    // can be compared whole.
    list += "end " + std::to_string(samples) + "\n";
    const auto writes = dir.write("writes.txt", list);

    const test::ProcessResult a = test::run_tool(
        {"music", "render", music.string(), (dir.path() / "music.wav").string(), "--native", "--seconds", "1"});
    ASSERT_EQ(a.exit_status, 0) << a.err;
    const test::ProcessResult b = test::run_tool({"opl", "render", writes.string(), (dir.path() / "opl.wav").string()});
    ASSERT_EQ(b.exit_status, 0) << b.err;
    const test::WavFile from_music = test::read_wav(dir.path() / "music.wav");
    const test::WavFile from_opl = test::read_wav(dir.path() / "opl.wav");
    ASSERT_TRUE(from_music.ok);
    ASSERT_TRUE(from_opl.ok);
    // The chip's rate is 1193182 / 24 = 49715.9 Hz. The WAV header holds it rounded to 49716,
    // while only 49715 whole samples fit in the second.
    EXPECT_EQ(from_music.rate_hz, 49716u);
    EXPECT_EQ(from_music.channels, 1u);
    EXPECT_EQ(from_music.samples.size(), samples);
    EXPECT_TRUE(from_music.samples == from_opl.samples);
    // And it is music, not silence.
    int16_t peak = 0;
    for (int16_t s : from_music.samples) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
    // Two silent renders would also be equal, so the comparison above needs this check beside it.
    EXPECT_GT(peak, 1000);
  }
}

TEST(MusicTool, RenderLengthAndForm) {
  test::TempDir dir;
  // (303 x 2130 + 2 x 1193182) / 24 gives 126323 whole chip samples.
  const auto music = dir.write("music.dat", imf0(kImfTune));
  // Default: until the end of the music (tick 303) plus 2 s.
  const uint64_t native = (kImfEndTick * 2130 + 2 * 1193182) / 24;
  struct Case {
    std::vector<std::string> options;
    uint32_t rate;
    uint16_t channels;
    uint64_t frames;
  };
  // Without --native the output is 48000 Hz stereo, and its frame count is the whole chip samples
  // scaled by the two rates and rounded. Half a second is 24857 chip samples and so 23999 frames,
  // not 24000: the part sample is cut before the scaling. Zero seconds must still give a valid WAV
  // file, with no frames.
  const Case cases[] = {
      {{"--native"}, 49716, 1, native},
      {{}, 48000, 2, static_cast<uint64_t>(std::llround(native * 48000.0 / (1193182.0 / 24)))},
      {{"--seconds", "0.5"}, 48000, 2, static_cast<uint64_t>(std::llround((1193182 / 2 / 24) * 48000.0 / (1193182.0 / 24)))},
      {{"--seconds", "0"}, 48000, 2, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"music", "render", music.string(), (dir.path() / "out.wav").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::ProcessResult r = test::run_tool(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const test::WavFile w = test::read_wav(dir.path() / "out.wav");
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate_hz, c.rate);
    EXPECT_EQ(w.channels, c.channels);
    EXPECT_EQ(w.frames(), c.frames);
  }
}

// Status 1 is for files that cannot be read, decoded or written; status 2 is for a command line
// that is wrong in itself, such as a negative length, no output name or an unknown subcommand.
TEST(MusicTool, BadInputIsOneLineAndNoFile) {
  test::TempDir dir;
  const auto music = dir.write("music.dat", imf0(kImfTune));
  // Has the DRO signature but version bytes that are not those of DRO 2.0, so the file is
  // recognised and then refused.
  const auto bad = dir.write("bad.dat", Bytes{'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 9, 9, 9, 9});
  const std::string out = (dir.path() / "out.wav").string();
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"music", "render", (dir.path() / "none.dat").string(), out}, 1},
      {{"music", "render", bad.string(), out}, 1},
      {{"music", "info", bad.string()}, 1},
      {{"music", "render", music.string(), (dir.path() / "no" / "out.wav").string()}, 1},
      {{"music", "render", music.string(), out, "--seconds", "-1"}, 2},
      {{"music", "render", music.string()}, 2},
      {{"music", "play", music.string()}, 2},
  };
  for (const Case& c : cases) {
    const test::ProcessResult r = test::run_tool(c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.args[1] << " " << c.args[2] << ": " << r.err;
    // Only the file errors are held to one prefixed line; for status 2 the text is left open.
    if (c.status == 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.err.rfind("moonvale-tool music: ", 0), 0u) << r.err;
    }
    // The cases share one output path, so a file left by an earlier case would fail here too.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
