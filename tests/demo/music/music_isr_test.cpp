// The music clock: tick counting, the hand-on to the BIOS clock, the
// acknowledgement of every interrupt, the event schedule, and the OPL
// output helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "music/music.h"
#include "support/temp_dir.h"
#include "support/test_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// BIOS ticks that have elapsed by music tick t.
int64_t bios_ticks_by(int64_t t, uint32_t rate) {
  return t * 1193182 / (static_cast<int64_t>(rate) * 65536);
}

// Stands for the previous (BIOS) handler, which acknowledges by itself.
int64_t hand_ons = 0;
int32_t first_hand_on_tick = -1;
void counting_handler() {
  if (hand_ons == 0) first_hand_on_tick = tick_count - 1;  // T, before the increment
  ++hand_ons;
  outp(0x20, 0x20);
}

struct ChipWrite {
  int32_t tick;
  uint8_t reg;
  uint8_t value;
  uint64_t acknowledged;  // end-of-interrupts sent by the time of the write
  bool operator==(const ChipWrite&) const = default;
};

pc::MachineConfig config_in(const test::TempDir& dir) {
  pc::MachineConfig config;
  config.data_dir = dir.path().string();
  return config;
}

class MusicIsr : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests call the handler themselves; no interrupt is delivered on top.
    _disable();
    tick_count = 0;
    chained_ticks = 0;
    next_event_tick = 0;
    music_rate = 560;
    opl_base_port = 0x388;
    saved_timer_vector = &counting_handler;
    hand_ons = 0;
    first_hand_on_tick = -1;
    music_file = {nullptr, MUSIC_IMF0};
    music_event = {0, 0, 0};
    tm.machine.opl().set_listener([this](uint64_t, uint8_t reg, uint8_t value) {
      writes.push_back({tick_count, reg, value, tm.machine.pic().eoi_count()});
    });
  }
  void TearDown() override {
    music_close(&music_file);
    saved_timer_vector = nullptr;
  }

  void open_music(const Bytes& bytes) {
    dir.write("music.dat", bytes);
    ASSERT_EQ(music_open(&music_file, "music.dat"), 1);
  }

  test::TempDir dir;
  test::TestMachine tm{config_in(dir)};
  std::vector<ChipWrite> writes;
};

TEST_F(MusicIsr, HandsOnAtTheBiosRateAndAcknowledgesEveryInterrupt) {
  struct Rate {
    uint32_t hz;
    int32_t first_hand_on;
  };
  const std::vector<int64_t> checkpoints = {1, 31, 32, 33, 55, 56, 57, 1000, 123457, 5000000};
  for (const Rate& rate : {Rate{560, 31}, Rate{1000, 55}}) {
    SCOPED_TRACE(std::to_string(rate.hz) + " Hz");
    tick_count = 0;
    chained_ticks = 0;
    next_event_tick = INT32_MAX;  // no music work
    music_rate = rate.hz;
    hand_ons = 0;
    first_hand_on_tick = -1;

    int64_t not_acknowledged_once = 0;
    size_t next_checkpoint = 0;
    for (int64_t n = 1; n <= checkpoints.back(); ++n) {
      const uint64_t eoi_before = tm.machine.pic().eoi_count();
      music_isr();
      if (tm.machine.pic().eoi_count() - eoi_before != 1) ++not_acknowledged_once;
      if (n == checkpoints[next_checkpoint]) {
        EXPECT_EQ(hand_ons, bios_ticks_by(n - 1, rate.hz)) << "after " << n << " interrupts";
        ++next_checkpoint;
      }
    }
    EXPECT_EQ(first_hand_on_tick, rate.first_hand_on);
    EXPECT_EQ(not_acknowledged_once, 0);
    EXPECT_EQ(tick_count, checkpoints.back());
  }
}

TEST_F(MusicIsr, TickCountWrapsAndKeepsCounting) {
  tick_count = INT32_MAX;
  chained_ticks = static_cast<int32_t>(bios_ticks_by(INT32_MAX, 560));
  next_event_tick = INT32_MAX;
  const uint64_t eoi_before = tm.machine.pic().eoi_count();
  for (int n = 0; n < 3; ++n) music_isr();
  EXPECT_EQ(tick_count, INT32_MIN + 2);
  EXPECT_EQ(hand_ons, 1);  // q jumps once, at the first negative T
  EXPECT_EQ(tm.machine.pic().eoi_count() - eoi_before, 3u);
}

TEST_F(MusicIsr, KeepsTheBiosTimeOfDayRunning) {
  saved_timer_vector = &pc::Machine::bios_timer_handler;
  const uint32_t bios_before = tm.machine.bios_ticks();
  const uint64_t eoi_before = tm.machine.pic().eoi_count();
  next_event_tick = INT32_MAX;
  for (int n = 0; n < 100000; ++n) music_isr();
  EXPECT_EQ(tm.machine.bios_ticks() - bios_before, static_cast<uint32_t>(bios_ticks_by(99999, 560)));
  EXPECT_EQ(tm.machine.pic().eoi_count() - eoi_before, 100000u);
}

TEST_F(MusicIsr, RunsOnTheMachinesTimerInterrupt) {
  // Installed as the driver installs it: an interrupt left unacknowledged
  // would stop the clock here.
  saved_timer_vector = _dos_getvect(0x08);
  const uint32_t bios_before = tm.machine.bios_ticks();
  const uint16_t divisor = static_cast<uint16_t>(1193182u / music_rate);
  outp(0x43, 0x36);
  outp(0x40, static_cast<uint8_t>(divisor & 0xFF));
  outp(0x40, static_cast<uint8_t>(divisor >> 8));
  next_event_tick = INT32_MAX;
  _dos_setvect(0x08, music_isr);
  _enable();
  for (int i = 0; i < 10000000 && tick_count < 5000; ++i) inp(0x3DA);
  _disable();
  _dos_setvect(0x08, saved_timer_vector);
  EXPECT_GE(tick_count, 5000);
  EXPECT_GT(chained_ticks, 0);
  EXPECT_EQ(tm.machine.bios_ticks() - bios_before, static_cast<uint32_t>(chained_ticks));
}

Bytes imf_record(uint8_t reg, uint8_t value, uint16_t delay) {
  return {reg, value, static_cast<uint8_t>(delay & 0xFF), static_cast<uint8_t>(delay >> 8)};
}

TEST_F(MusicIsr, PlaysOneDueEventPerTickAndCatchesUp) {
  Bytes file = {20, 0};  // IMF type 1: the length of the five records
  for (const Bytes& r : {imf_record(0x20, 1, 0), imf_record(0x21, 2, 0), imf_record(0x22, 3, 0),
                         imf_record(0x23, 4, 5), imf_record(0x24, 5, 0)}) {
    file.insert(file.end(), r.begin(), r.end());
  }
  open_music(file);
  ASSERT_EQ(music_file.type, MUSIC_IMF1);
  next_event_tick = 100;

  for (int32_t t = 1; t <= 400; ++t) {
    music_isr();
    if (t == 103) {
      EXPECT_EQ(next_event_tick, 105);
    }
  }
  const std::vector<ChipWrite> want = {
      {100, 0x20, 1, 100}, {101, 0x21, 2, 101}, {102, 0x22, 3, 102}, {103, 0x23, 4, 103}, {105, 0x24, 5, 105},
  };
  EXPECT_EQ(writes, want);
  // After the end: still counting and handing on, nothing written.
  EXPECT_EQ(tick_count, 400);
  EXPECT_EQ(hand_ons, bios_ticks_by(399, 560));
  EXPECT_EQ(tm.machine.pic().eoi_count(), 400u);
}

TEST_F(MusicIsr, DropsSecondBankWritesButKeepsTheirSchedule) {
  const Bytes file = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 0x00, 0x00, 0x01, 0x00,  //
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                              //
                      0x03,                                                            // second bank
                      0x05, 0x77,                                                      // 0x105: dropped
                      0x00, 0x13,                                                      // delay 20
                      0x02,                                                            // first bank
                      0x05, 0x66};                                                     // 0x05
  open_music(file);
  ASSERT_EQ(music_file.type, MUSIC_DRO1);
  music_rate = 1000;

  for (int32_t t = 1; t <= 100; ++t) music_isr();
  // Ticks 1, 2 and 3 read the bank switch, the dropped write (delay 0) and
  // the delay (due again at 0 + 20); tick 20 reads the bank switch back and
  // tick 21 the write.
  const std::vector<ChipWrite> want = {{21, 0x05, 0x66, 21}};
  EXPECT_EQ(writes, want);
  EXPECT_EQ(tm.machine.opl().reg(0x05), 0x66);
  EXPECT_EQ(tick_count, 100);
}

TEST_F(MusicIsr, OplResetWritesZeroToEveryRegisterInOrder) {
  opl_write(0xB0, 0x32);
  opl_write(0x20, 0x01);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].reg, 0xB0);
  EXPECT_EQ(writes[0].value, 0x32);
  EXPECT_EQ(tm.machine.opl().reg(0xB0), 0x32);

  writes.clear();
  opl_reset();
  ASSERT_EQ(writes.size(), 256u);
  for (int r = 0; r < 256; ++r) {
    EXPECT_EQ(writes[static_cast<size_t>(r)].reg, r);
    EXPECT_EQ(writes[static_cast<size_t>(r)].value, 0);
    EXPECT_EQ(tm.machine.opl().reg(static_cast<uint8_t>(r)), 0);
  }
  EXPECT_EQ(tm.machine.opl().write_count(), 258u);
}

}  // namespace
