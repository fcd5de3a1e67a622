// Identifying music.dat and decoding its events, one table row per file.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "music/music.h"
#include "support/temp_dir.h"
#include "support/test_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Concatenates the parts in the order given and adds no padding, so the lengths of the parts alone
// decide every file offset in the table below.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies the characters without a terminating zero, so "DBRAWOPL" takes exactly 8 bytes and the
// next part starts at offset 8.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// "DBRAWOPL", version 1.0, song and data lengths, then the hardware type
// bytes and the command stream.
Bytes dro1(const Bytes& hardware_type, const Bytes& data) {
  // The signature, version and two lengths fill 8 + 4 + 4 + 4 = 20 bytes. A one-byte hardware type
  // therefore puts the commands at offset 21, and a four-byte one puts them at 24.
  return join({text("DBRAWOPL"), {0x00, 0x00, 0x01, 0x00}, {0x10, 0x27, 0, 0}, {0x40, 0, 0, 0},
               hardware_type, data});
}

// "DBRAWOPL", version 2.0, the two lengths, hardware type, format,
// compression, delay codes, codemap length and codemap, then the pairs.
Bytes dro2(uint8_t format, uint8_t compression, uint8_t short_code, uint8_t long_code,
           const Bytes& codemap, const Bytes& data) {
  // 26 fixed bytes come before the codemap. Its length is stored in a single byte, so a codemap
  // passed here must have at most 255 entries.
  return join({text("DBRAWOPL"),
               {0x02, 0x00, 0x00, 0x00},
               {0x20, 0, 0, 0},
               {0x10, 0x27, 0, 0},
               {0x00, format, compression, short_code, long_code, static_cast<uint8_t>(codemap.size())},
               codemap,
               data});
}

// One expected call of music_next_event. In the table a result of 1 is a register write, 2 a
// delay, 0 a bank switch and -1 the end. The second bank shows as bit 8 of reg, so register 0x20
// there is 0x120. An IMF record gives its write and its delay together in a single result of 1.
struct Ev {
  int result;
  uint16_t reg;
  uint8_t value;
  uint16_t delay;
};

// One music.dat with the outcome of opening and reading it. When open is 0, type and events are
// not looked at, so those rows leave them as 0 and empty.
struct Case {
  const char* name;
  bool present;
  Bytes file;
  int open;
  int type;
  std::string console;
  std::vector<Ev> events;  // the event record after each call, ending with -1
};

// What the event record holds before the first call, so that "left as it
// was" can be seen.
constexpr MusicEvent kUntouched = {0xBEEF, 0xAA, 0x5555};
// Must repeat the values of kUntouched. It fits a file whose first record is already incomplete:
// an IMF end changes nothing in the record.
constexpr Ev kUntouchedEnd = {-1, 0xBEEF, 0xAA, 0x5555};
// Unlike IMF, a DRO end clears the record even when no further byte is found. If only the value
// byte is missing, the register has already been stored, which is why some DRO rows end with a
// register such as 0x1B0 instead of this constant.
constexpr Ev kDroEnd = {-1, 0, 0, 0};

// Multi-byte numbers are little-endian: in "DBRAWOPX" the record from offset 2 is 'R', 'A', then
// 57 4F, a delay of 0x4F57. The same order separates the DRO1 hardware types: 02 00 00 00 reads as
// 2, below 256, so all four bytes belong to the type, while 01 04 01 20 reads as 0x20010401, so
// only the first byte does.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"missing file", false, {}, 0, 0, "", {}},
      {"empty file", true, {}, 0, 0, "", {}},
      {"one byte", true, {0x00}, 0, 0, "", {}},

      {"IMF0: two zero bytes are the first record's register and value, 3 trailing bytes end it",
       true,
       {0x00, 0x00, 0x05, 0x00, 0xB0, 0x32, 0x07, 0x00, 0x01, 0x02, 0x03},
       1,
       MUSIC_IMF0,
       "",
       {{1, 0x00, 0x00, 5}, {1, 0xB0, 0x32, 7}, {-1, 0xB0, 0x32, 7}}},
      {"IMF1: a non-zero second byte, records from offset 2, 1 trailing byte",
       true,
       {0x00, 0x01, 0xB0, 0x32, 0x07, 0x00, 0xA0, 0x44, 0x34, 0x12, 0x99},
       1,
       MUSIC_IMF1,
       "",
       {{1, 0xB0, 0x32, 7}, {1, 0xA0, 0x44, 0x1234}, {-1, 0xA0, 0x44, 0x1234}}},
      {"IMF1: DB not followed by RAWOPL",
       true,
       join({text("DBRAWOPX"), {0x00, 0x00}}),
       1,
       MUSIC_IMF1,
       "",
       {{1, 'R', 'A', 0x4F57}, {1, 'P', 'X', 0}, {-1, 'P', 'X', 0}}},
      {"IMF1: DB and only five more bytes", true, text("DBRAWOP"), 1, MUSIC_IMF1, "",
       {{1, 'R', 'A', 0x4F57}, {-1, 'R', 'A', 0x4F57}}},
      {"IMF1: DB and fewer than four record bytes", true, text("DBRAW"), 1, MUSIC_IMF1, "",
       {kUntouchedEnd}},

      {"DRO1: one-byte hardware type, data from offset 21",
       true,
       dro1({0x01}, {0x04, 0x01, 0x20,  // escape: register 0x01
                     0x00, 0x09,        // delay 10
                     0x01, 0xFF, 0xFF,  // delay 0xFFFF + 1 = 0 in 16 bits
                     0x01, 0x34, 0x12,  // delay 0x1235
                     0x03,              // second bank
                     0x20, 0x40,        // register 0x120
                     0x04, 0x02, 0x21,  // escape in the second bank: 0x102
                     0x02,              // first bank
                     0xB0, 0x11}),
       1,
       MUSIC_DRO1,
       "",
       {{1, 0x01, 0x20, 0},
        {2, 0, 0, 10},
        {2, 0, 0, 0},
        {2, 0, 0, 0x1235},
        {0, 0, 0, 0},
        {1, 0x120, 0x40, 0},
        {1, 0x102, 0x21, 0},
        {0, 0, 0, 0},
        {1, 0xB0, 0x11, 0},
        kDroEnd}},
      {"DRO1: four-byte hardware type below 256, data from offset 24",
       true,
       dro1({0x02, 0x00, 0x00, 0x00}, {0x00, 0x04, 0xBD, 0x20}),
       1,
       MUSIC_DRO1,
       "",
       {{2, 0, 0, 5}, {1, 0xBD, 0x20, 0}, kDroEnd}},
      {"DRO1: delay cut short", true, dro1({0, 0, 0, 0}, {0x00}), 1, MUSIC_DRO1, "", {kDroEnd}},
      {"DRO1: long delay cut short", true, dro1({0, 0, 0, 0}, {0x01, 0x10}), 1, MUSIC_DRO1, "",
       {kDroEnd}},
      {"DRO1: escape cut short", true, dro1({0, 0, 0, 0}, {0x04, 0x01}), 1, MUSIC_DRO1, "",
       {kDroEnd}},
      {"DRO1: register write cut short", true, dro1({0, 0, 0, 0}, {0x03, 0xB0}), 1, MUSIC_DRO1, "",
       {{0, 0, 0, 0}, {-1, 0x1B0, 0, 0}}},
      {"DRO1: header cut short", true, dro1({0x00, 0x00, 0x00}, {}), 0, 0, "", {}},
      {"DRO: version cut short, even where it reads as a prefix of 1.0", true,
       join({text("DBRAWOPL"), {0x00, 0x00, 0x01}}), 0, 0, "unsupported DRO version!\n", {}},
      {"DRO: version 02 00 01 00", true, join({text("DBRAWOPL"), {0x02, 0x00, 0x01, 0x00}, Bytes(14, 0)}),
       0, 0, "unsupported DRO version!\n", {}},

      {"DRO2: codemap lookups, banks and delays",
       true,
       dro2(0, 0, 0x70, 0x71, {0x01, 0x20, 0x40, 0x60, 0x80, 0xB0},
            {0x85, 0x2A,    // index 5, second bank: 0x1B0
             0x05, 0x11,    // index 5: 0xB0
             0x70, 0x09,    // short delay 10
             0x71, 0x02,    // long delay 3 * 256
             0x71, 0x00,    // long delay 256
             0x06, 0x33,    // index at the codemap length: register 0
             0x86, 0x34,    // the same in the second bank: 0x100
             0xF0, 0x35,    // the short code with bit 7 set is a register write
             0x05}),        // cut short
       1,
       MUSIC_DRO2,
       "",
       {{1, 0x1B0, 0x2A, 0},
        {1, 0xB0, 0x11, 0},
        {2, 0, 0, 10},
        {2, 0, 0, 768},
        {2, 0, 0, 256},
        {1, 0x000, 0x33, 0},
        {1, 0x100, 0x34, 0},
        {1, 0x100, 0x35, 0},
        {-1, 0xB0, 0, 0}}},
      {"DRO2: an empty codemap after a longer one leaves every entry 0",
       true,
       dro2(0, 0, 0x00, 0x01, {}, {0x02, 0x10, 0x82, 0x11}),
       1,
       MUSIC_DRO2,
       "",
       {{1, 0x000, 0x10, 0}, {1, 0x100, 0x11, 0}, kDroEnd}},
      {"DRO2: equal delay codes mean a short delay",
       true,
       dro2(0, 0, 0x00, 0x00, {0xA0}, {0x00, 0x05, 0x00}),
       1,
       MUSIC_DRO2,
       "",
       {{2, 0, 0, 6}, kDroEnd}},
      {"DRO2: format flag", true, dro2(1, 0, 0, 1, {}, {}), 0, 0, "unsupported DRO 2.0 flags!\n", {}},
      {"DRO2: compression flag", true, dro2(0, 1, 0, 1, {}, {}), 0, 0, "unsupported DRO 2.0 flags!\n",
       {}},
      {"DRO2: header cut short", true, join({text("DBRAWOPL"), {0x02, 0x00, 0x00, 0x00}, Bytes(13, 0)}),
       0, 0, "", {}},
      {"DRO2: codemap cut short", true,
       join({text("DBRAWOPL"), {0x02, 0x00, 0x00, 0x00}, Bytes(9, 0), {0, 0, 0x00, 0x01, 3, 0x20, 0x40}}),
       0, 0, "", {}},
  };
  return table;
}

TEST(MusicFile, OpensAndDecodesEveryLayout) {
  // Keep the row order: the empty codemap row means something only after a row that loaded a
  // longer codemap.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each row keeps the missing-file row from finding a music.dat written
    // by another row.
    test::TempDir dir;
    if (c.present) dir.write("music.dat", c.file);
    pc::MachineConfig config;
    config.data_dir = dir.path().string();
    test::TestMachine tm(config);

    MusicFile file = {nullptr, -1};
    EXPECT_EQ(music_open(&file, "music.dat"), c.open);
    EXPECT_EQ(tm.host.console, c.console);
    // A refused file must leave neither a stream nor an open handle behind. There is nothing to
    // decode or close, so the row ends here.
    if (c.open == 0) {
      EXPECT_EQ(file.stream, nullptr);
      EXPECT_EQ(tm.machine.drive().open_count(), 0);
      continue;
    }
    EXPECT_EQ(file.type, c.type);

    // Declared outside the loop and never reset between calls, so fields that a call leaves alone
    // still hold the previous event's values and are compared as such.
    MusicEvent event = kUntouched;
    // Must come before the back() calls, which are undefined on an empty vector. A failed ASSERT
    // leaves the whole test, so later rows would not run.
    ASSERT_FALSE(c.events.empty());
    ASSERT_EQ(c.events.back().result, -1);
    for (size_t i = 0; i < c.events.size(); ++i) {
      SCOPED_TRACE("event " + std::to_string(i));
      const Ev& want = c.events[i];
      // The call fills the record that the next three checks read, so it has to stay first.
      EXPECT_EQ(music_next_event(&file, &event), want.result);
      EXPECT_EQ(event.reg, want.reg);
      EXPECT_EQ(event.value, want.value);
      EXPECT_EQ(event.delay, want.delay);
    }
    // Nothing rewinds: every later call is the end again, with the same
    // delay for the handler to add.
    const uint16_t end_delay = c.events.back().delay;
    // For IMF the repeated delay is the last record's, 0x1234 in the IMF1 row, and it must not
    // fall to 0. Register and value are not compared in these extra calls.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(music_next_event(&file, &event), -1);
      EXPECT_EQ(event.delay, end_delay);
    }

    music_close(&file);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(tm.machine.drive().open_count(), 0);
    // Reading after the close must report the end, the same result as at the end of the data.
    EXPECT_EQ(music_next_event(&file, &event), -1);
    // Compared again with the text seen after opening, so decoding and closing must print nothing.
    EXPECT_EQ(tm.host.console, c.console);
  }
}

}  // namespace
