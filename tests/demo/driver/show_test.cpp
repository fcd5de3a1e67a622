// The show end to end on the headless host: console log, clock start,
// shutdown order, exit codes, determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// Runs the program in a child process, for most tests headless on small data made in a temporary
// directory, and judges it by exit status, console text and trace file. The byte builders make one
// short tune per music format, write_show_data puts it beside a tiny model, and trace_events cuts
// the trace down to strings that can be compared in order. The parameterised test plays one show
// per format; the others cover the chip reset, the stop time, early failures, repeatability and
// the command line. Tests share no changing state: those that need data make a directory of their
// own.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

// Takes its first argument by value and appends to that copy, so a shared constant such as
// kDroSignature can be passed without being changed.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Eight bytes, so the fields the DRO builders append start at offset 8. The builders run inside
// the tests, after this constant has been initialised.
const std::vector<uint8_t> kDroSignature = bytes({'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'});

// Records are register, value and a 16-bit delay, low byte first. The all-zero record marks type
// 0; then 0x01 goes to 0x20 with a delay of 5 ticks, and 0x32 to 0xB0 with a delay of 7.
std::vector<uint8_t> imf0_music() {
  return bytes({0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x05, 0x00, 0xB0, 0x32, 0x07, 0x00});
}

// The last two records of imf0_music behind a 16-bit byte count: 2 records of 4 bytes give 8. A
// record added here must raise that count.
std::vector<uint8_t> imf1_music() { return bytes({0x08, 0x00, 0x20, 0x01, 0x05, 0x00, 0xB0, 0x32, 0x07, 0x00}); }

// The header fills 24 bytes with the signature, and the byte count at offset 16 covers the 4 data
// bytes: a delay command (0x00, 0x05), then 0x01 to register 0x20.
std::vector<uint8_t> dro1_music() {
  return concat(kDroSignature, bytes({0x00, 0x00, 0x01, 0x00, 10, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,  //
                                      0x00, 0x05, 0x20, 0x01}));
}

// Data pairs name a register by its index in the two-byte codemap (0x20, 0xB0), so 0x00, 0x01
// writes 1 to register 0x20. The header makes 0x7E the short-delay code, so 0x7E, 0x04 is a wait
// and not a write.
std::vector<uint8_t> dro2_music() {
  return concat(kDroSignature, bytes({0x02, 0x00, 0x00, 0x00, 2, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0,
                                      0x7E, 0x7F, 2, 0x20, 0xB0,  //
                                      0x00, 0x01, 0x7E, 0x04, 0x01, 0x32}));
}

// A file that can't be opened gives an empty string, not an error, so a caller that needs the file
// to exist must check for that.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

// The "ev" part of each trace line, with its own fields: `"ev":"pit","divisor":2130`.
std::vector<std::string> trace_events(const std::filesystem::path& trace) {
  std::vector<std::string> events;
  for (const std::string& line : lines_of(read_file(trace))) {
    const size_t ev = line.find("\"ev\":");
    if (ev == std::string::npos) continue;
    // Runs to the end of the line less its last character, the brace that closes the JSON object.
    std::string event = line.substr(ev, line.size() - ev - 1);
    const size_t peak = event.find(",\"conventional_peak\":");
    // The memory peak is cut off so that the exit event compares equal whatever amount of memory
    // the run used.
    if (peak != std::string::npos) event.resize(peak);
    events.push_back(event);
  }
  return events;
}

// What the show needs besides pictures (a missing picture is the loader's
// matter): the music and a one-triangle model with its library.
void write_show_data(const test::TempDir& dir, const std::vector<uint8_t>& music) {
  dir.write("music.dat", music);
  dir.write("vazuzor.obj", std::string("mtllib tri.mtl\no tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n"));
  dir.write("tri.mtl", std::string("newmtl red\nKd 1 0 0\n"));
}

bool ends_with(const std::string& text, const std::string& tail) {
  // The size test must come first: with a text shorter than the tail the unsigned subtraction
  // would wrap, and compare would throw.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The music is held as a function, so its bytes are built only when the test runs. The type line
// carries its own newline.
struct MusicCase {
  const char* name;
  std::vector<uint8_t> (*music)();
  const char* type_line;
  int divisor;
};

class ShowMusicTypes : public ::testing::TestWithParam<MusicCase> {};

TEST_P(ShowMusicTypes, TypeLineClockStartAndShutdownInOrder) {
  const MusicCase& c = GetParam();
  test::TempDir dir;
  write_show_data(dir, c.music());
  const auto trace = dir.path() / "trace.jsonl";
  // The stop reaches the demo as an Escape key (code 27 in the trace below), so the run goes
  // through the demo's own shutdown.
  const auto r = test::run_moonvale({"--headless", "--data", dir.path().string(), "--stop-after", "scene2+0.5",
                                     "--trace", trace.string()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Only the tail is compared, because this data has no pictures and what is printed before "pcxs
  // loaded" is not this test's concern.
  EXPECT_TRUE(ends_with(r.out, std::string("pcxs loaded\nallocating screens\ntext done\nvga done\nopen musa\n") +
                                   c.type_line + "press any key to start demo\n"))
      << r.out;

  const std::string divisor = std::to_string(c.divisor);
  // XMS function 9 allocates a block and 10 frees one; mode 19 is 13h, the 320x200 graphics mode,
  // and 3 is text. Freed blocks are traced with a size of 0.
  const std::vector<std::string> expected = {
      "\"ev\":\"xms\",\"fn\":9,\"handle\":1,\"kb\":6400,\"ok\":1",
      "\"ev\":\"xms\",\"fn\":9,\"handle\":2,\"kb\":500,\"ok\":1",
      "\"ev\":\"xms\",\"fn\":9,\"handle\":3,\"kb\":500,\"ok\":1",
      "\"ev\":\"key\",\"code\":13",
      "\"ev\":\"pit\",\"divisor\":" + divisor,
      "\"ev\":\"vector\",\"int\":8,\"to\":\"music_isr\"",
      "\"ev\":\"mode\",\"mode\":19",
      "\"ev\":\"scene\",\"scene\":2",
      "\"ev\":\"key\",\"code\":27",
      "\"ev\":\"pit\",\"divisor\":65535",
      "\"ev\":\"vector\",\"int\":8,\"to\":\"bios\"",
      "\"ev\":\"mode\",\"mode\":3",
      "\"ev\":\"xms\",\"fn\":10,\"handle\":1,\"kb\":0,\"ok\":1",
      "\"ev\":\"xms\",\"fn\":10,\"handle\":2,\"kb\":0,\"ok\":1",
      "\"ev\":\"xms\",\"fn\":10,\"handle\":3,\"kb\":0,\"ok\":1",
      "\"ev\":\"exit\",\"code\":0",
  };
  // The whole list is compared, so an added, lost or reordered event fails the test, not just a
  // wrong value.
  EXPECT_EQ(trace_events(trace), expected);
}

// The divisors set the tick rate from the 1193182 Hz timer clock: 2130 gives about 560 Hz for IMF,
// 1193 about 1000 Hz for DRO. The last argument names each case by its format in the test's name.
INSTANTIATE_TEST_SUITE_P(
    Formats, ShowMusicTypes,
    ::testing::Values(MusicCase{"imf0", imf0_music, "IMF type 0 file\n", 2130},
                      MusicCase{"imf1", imf1_music, "IMF type 1 file\n", 2130},
                      MusicCase{"dro1", dro1_music, "DRO 1.0 file\n", 1193},
                      MusicCase{"dro2", dro2_music, "DRO 2.0 file\n", 1193}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Show, ChipIsResetBeforeTheClockStartsAndAfterItStops) {
  test::TempDir dir;
  write_show_data(dir, imf0_music());
  const auto trace = dir.path() / "trace.jsonl";
  const auto r = test::run_moonvale({"--headless", "--data", dir.path().string(), "--stop-after", "scene2+1",
                                     "--trace", trace.string(), "--trace-opl"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::vector<std::string> events = trace_events(trace);
  // True when 256 events in a row from `first` write 0 to registers 0 to 255 in ascending order;
  // running past the end of the trace counts as false.
  auto reset_at = [&](size_t first) {
    for (int reg = 0; reg < 256; ++reg) {
      if (first + static_cast<size_t>(reg) >= events.size() ||
          events[first + static_cast<size_t>(reg)] !=
              "\"ev\":\"opl\",\"reg\":" + std::to_string(reg) + ",\"val\":0") {
        return false;
      }
    }
    return true;
  };
  // key 13, then the reset, then the timer; at the end: timer, vector,
  // reset, mode, the three blocks freed.
  const size_t key = static_cast<size_t>(
      std::find(events.begin(), events.end(), "\"ev\":\"key\",\"code\":13") - events.begin());
  // The first reset and the timer take key + 1 to key + 257, and the ending takes the last 263
  // events, so at least key + 521 events keep the two apart. It also fails when the key was not
  // found, as key is then events.size().
  ASSERT_GT(events.size(), key + 520);
  EXPECT_TRUE(reset_at(key + 1));
  EXPECT_EQ(events[key + 257], "\"ev\":\"pit\",\"divisor\":2130");
  const size_t end = events.size() - 3;  // the three frees and the exit follow the mode
  // Counted back from the mode at end - 2: the 256 reset writes fill end - 258 to end - 3, with
  // the vector and the timer just before them.
  EXPECT_EQ(events[end - 260], "\"ev\":\"pit\",\"divisor\":65535");
  EXPECT_EQ(events[end - 259], "\"ev\":\"vector\",\"int\":8,\"to\":\"bios\"");
  EXPECT_TRUE(reset_at(end - 258));
  EXPECT_EQ(events[end - 2], "\"ev\":\"mode\",\"mode\":3");
  // The music's two writes came between: register 0x20 then 0xB0.
  EXPECT_NE(std::find(events.begin(), events.end(), "\"ev\":\"opl\",\"reg\":176,\"val\":50"), events.end());
}

TEST(Show, StopAfterShowTimeCountsFromTheClockStart) {
  test::TempDir dir;
  write_show_data(dir, imf0_music());
  const auto trace = dir.path() / "trace.jsonl";
  const auto r = test::run_moonvale(
      {"--headless", "--data", dir.path().string(), "--stop-after", "2", "--trace", trace.string()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Two seconds at 560 Hz: the Escape is read at tick 1120 or just after.
  for (const std::string& line : lines_of(read_file(trace))) {
    if (line.find("\"code\":27") == std::string::npos) continue;
    // The tick is the first field of the line: the number starts after the first colon, and stoi
    // stops at the first character that is not a digit.
    const int tick = std::stoi(line.substr(line.find(':') + 1));
    EXPECT_GE(tick, 1119);
    EXPECT_LE(tick, 1140);  // read on the next main-loop pass after a drawn frame
  }
}

TEST(Show, MissingMusicReturnsOneWithTimerAndModeUntouched) {
  test::TempDir dir;
  write_show_data(dir, {});
  std::filesystem::remove(dir.path() / "music.dat");
  const auto trace = dir.path() / "trace.jsonl";
  const auto r = test::run_moonvale({"--headless", "--data", dir.path().string(), "--trace", trace.string()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(ends_with(r.out, "pcxs loaded\nallocating screens\ntext done\nvga done\nopen musa\n")) << r.out;
  // Nothing touched the timer, the vector or the video mode; the blocks
  // were handed back.
  for (const std::string& e : trace_events(trace)) {
    // The quotes are part of the text searched for, so only the whole name matches and not a
    // longer word that contains it.
    EXPECT_EQ(e.find("\"pit\""), std::string::npos) << e;
    EXPECT_EQ(e.find("\"vector\""), std::string::npos) << e;
    EXPECT_EQ(e.find("\"mode\""), std::string::npos) << e;
  }
  EXPECT_EQ(trace_events(trace).back(), "\"ev\":\"exit\",\"code\":1");
}

TEST(Show, ScreenAllocationFailureIsReportedAsFailure) {
  test::TempDir dir;
  write_show_data(dir, imf0_music());
  // Enough for the pictures and the text screen, not for the 320x200 one.
  const auto r = test::run_moonvale({"--headless", "--data", dir.path().string(), "--conventional-kb", "330"});
  EXPECT_EQ(r.exit_status, 1);
  // The failure message stands where "vga done" would, which shows that the text screen was
  // allocated and the next step failed.
  EXPECT_TRUE(ends_with(r.out, "allocating screens\ntext done\nfailed to alloc vga buffer\n")) << r.out;
}

// Compares the trace and the prompt's picture byte for byte, so anything in them that depends on
// real time or on the run's file names would break it.
TEST(Show, TwoRunsAreIdentical) {
  test::TempDir dir;
  write_show_data(dir, dro2_music());
  std::string traces[2];
  std::string shots[2];
  for (int i = 0; i < 2; ++i) {
    const auto trace = dir.path() / ("trace" + std::to_string(i) + ".jsonl");
    const auto shot = dir.path() / ("prompt" + std::to_string(i) + ".png");
    const auto r = test::run_moonvale({"--headless", "--data", dir.path().string(), "--stop-after", "scene2+3",
                                       "--trace", trace.string(), "--trace-opl", "--screenshot",
                                       "prompt=" + shot.string()});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    traces[i] = read_file(trace);
    shots[i] = read_file(shot);
  }
  EXPECT_GT(traces[0].size(), 1000u);  // the opl writes of the reset and the music are in it
  EXPECT_EQ(traces[0], traces[1]);
  // Two missing pictures would both read as empty and compare equal, so the first must have
  // content.
  EXPECT_FALSE(shots[0].empty());
  EXPECT_EQ(shots[0], shots[1]);
}

TEST(Show, UsageErrorsExitTwoNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  };
  // An unknown option, a value that can't be parsed, a missing value, a screenshot without a file
  // name, an unknown scene and two numbers out of range.
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--stop-after", "soon"}, "--stop-after"},
      {{"--stop-after"}, "--stop-after"},
      {{"--screenshot", "5"}, "--screenshot"},
      {{"--screenshot", "scene9+1=x.png"}, "--screenshot"},
      {{"--speed", "0"}, "--speed"},
      {{"--conventional-kb", "700"}, "--conventional-kb"},
  };
  for (const Case& c : cases) {
    const auto r = test::run_moonvale(c.args);
    EXPECT_EQ(r.exit_status, 2) << c.args[0];
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    // Exactly one newline means the error is a single line, with no usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(Show, HelpAndVersion) {
  const auto help = test::run_moonvale({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("--stop-after"), std::string::npos);
  const auto version = test::run_moonvale({"-V"});
  EXPECT_EQ(version.exit_status, 0);
  // rfind with position 0 can match only at the start, so this checks that the output begins with
  // the program's name and a space.
  EXPECT_EQ(version.out.rfind("moonvale ", 0), 0u);
}

}  // namespace
