// The built-in song as the demo plays it: music.dat in each of its four
// layouts, decoded by the demo's music_open and music_next_event and timed
// as the timer handler times it (at most one due event a tick), heard
// through the synthesiser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "assetgen/assetgen.h"
#include "music/music.h"
#include "pc/opl2_fast_forward_check.h"
#include "pc/opl2_synth.h"
#include "support/temp_dir.h"
#include "support/test_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;
using assetgen::MusicLayout;

constexpr double kTimerHz = 1193182.0;

struct Played {
  int64_t clocks;  // timer clocks since the clock start
  uint16_t reg;
  uint8_t value;
  double seconds() const { return static_cast<double>(clocks) / kTimerHz; }
};

struct Song {
  int type = -1;
  std::vector<Played> writes;
  std::vector<uint16_t> imf_delays;  // every event's delay (IMF only)
  int64_t most_ticks_late = 0;       // the longest an event after the first waited past its due tick
  double end_seconds = 0;            // when the last event's delay runs out
};

// Opens `file` as music.dat and plays it as the timer handler would: on
// every tick at most one event, when tick_count has reached next_event_tick,
// which then advances by the event's delay.
Song play(const Bytes& file) {
  test::TempDir dir;
  dir.write("music.dat", file);
  pc::MachineConfig config;
  config.data_dir = dir.path().string();
  test::TestMachine tm(config);

  Song song;
  MusicFile music = {nullptr, -1};
  if (music_open(&music, "music.dat") != 1) return song;
  song.type = music.type;
  const int64_t clocks_per_tick = music.type <= MUSIC_IMF1 ? 2130 : 1193;
  int64_t tick = 0;  // tick_count after the interrupt that played the last event
  int64_t next = 0;  // next_event_tick
  MusicEvent event = {};
  for (bool first = true;; first = false) {
    tick = std::max(tick + 1, next);
    if (!first) song.most_ticks_late = std::max(song.most_ticks_late, tick - next);
    const int16_t r = music_next_event(&music, &event);
    if (r == -1) break;
    // Register 00h does not exist on the chip: an IMF type 0 file begins
    // with a write of 0 to it so that it can be told from type 1.
    if (r == 1 && event.reg < 256 && event.reg != 0x00) {
      song.writes.push_back({tick * clocks_per_tick, event.reg, event.value});
    }
    if (music.type <= MUSIC_IMF1) song.imf_delays.push_back(event.delay);
    next += event.delay;
  }
  song.end_seconds = static_cast<double>(std::max(next, tick - 1) * clocks_per_tick) / kTimerHz;
  music_close(&music);
  return song;
}

const Song& imf1_song() {
  static const Song song = play(assetgen::make_music(MusicLayout::kImf1));
  return song;
}

// The chip's registers after every write up to `seconds`.
struct Registers {
  uint8_t r[256] = {};
};

Registers registers_at(const Song& song, double seconds) {
  Registers regs;
  for (const Played& w : song.writes) {
    if (w.seconds() > seconds) break;
    regs.r[w.reg] = w.value;
  }
  return regs;
}

int carrier_offset(int channel) { return 8 * (channel / 3) + channel % 3 + 3; }

TEST(AssetsMusic, EveryLayoutPlaysTheSameWritesAtTheSameMoments) {
  struct Case {
    const char* name;
    MusicLayout layout;
    int type;
  };
  const Case cases[] = {
      {"IMF type 0", MusicLayout::kImf0, MUSIC_IMF0},
      {"IMF type 1", MusicLayout::kImf1, MUSIC_IMF1},
      {"DRO 1.0", MusicLayout::kDro1, MUSIC_DRO1},
      {"DRO 2.0", MusicLayout::kDro2, MUSIC_DRO2},
  };
  const Song& reference = imf1_song();
  ASSERT_EQ(reference.type, MUSIC_IMF1);
  ASSERT_GT(reference.writes.size(), 5000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Song song = play(assetgen::make_music(c.layout));
    EXPECT_EQ(song.type, c.type);
    ASSERT_EQ(song.writes.size(), reference.writes.size());
    double worst = 0;
    for (size_t i = 0; i < song.writes.size(); ++i) {
      ASSERT_EQ(song.writes[i].reg, reference.writes[i].reg) << "write " << i;
      ASSERT_EQ(song.writes[i].value, reference.writes[i].value) << "write " << i;
      worst = std::max(worst, std::abs(song.writes[i].seconds() - reference.writes[i].seconds()));
    }
    EXPECT_LE(worst, 0.002);
    EXPECT_NEAR(song.end_seconds, reference.end_seconds, 0.002);
  }
}

TEST(AssetsMusic, HeadersTellTheTruth) {
  const Bytes imf1 = assetgen::make_music(MusicLayout::kImf1);
  const Bytes imf0 = assetgen::make_music(MusicLayout::kImf0);
  // Type 1: the 16-bit length of the records that follow. Type 0: the
  // same records, after one that writes 0 to register 00h (two zero bytes
  // at the start are how a type 0 file is told apart).
  ASSERT_GE(imf1.size(), 6u);
  EXPECT_EQ(imf1[0] | imf1[1] << 8, static_cast<int>(imf1.size() - 2));
  Bytes expected_imf0 = {0, 0, 0, 0};
  expected_imf0.insert(expected_imf0.end(), imf1.begin() + 2, imf1.end());
  EXPECT_EQ(imf0, expected_imf0);
  EXPECT_EQ(imf0.size() % 4, 0u);

  // DRO lengths count the milliseconds of the file's own 1000 Hz clock.
  const double length_ms = imf1_song().end_seconds * kTimerHz / 1193.0;
  const Bytes dro1 = assetgen::make_music(MusicLayout::kDro1);
  ASSERT_GE(dro1.size(), 24u);
  auto u32 = [](const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
  };
  EXPECT_NEAR(u32(dro1, 12), length_ms, 2.0);
  EXPECT_EQ(u32(dro1, 16), dro1.size() - 24);
  EXPECT_EQ(u32(dro1, 20), 0u);  // OPL2, four bytes

  const Bytes dro2 = assetgen::make_music(MusicLayout::kDro2);
  ASSERT_GE(dro2.size(), 26u);
  const size_t codemap = dro2[25];
  EXPECT_LT(codemap, 127u);
  EXPECT_EQ(u32(dro2, 12), (dro2.size() - 26 - codemap) / 2);
  EXPECT_NEAR(u32(dro2, 16), length_ms, 2.0);
}

TEST(AssetsMusic, StartsWithWaveformSelectAndPlaysOneWriteATick) {
  const Song& song = imf1_song();
  ASSERT_FALSE(song.writes.empty());
  EXPECT_EQ(song.writes[0].reg, 0x01);
  EXPECT_EQ(song.writes[0].value, 0x20);
  // No event waits for a tick already taken, so every write is played at
  // exactly the tick the file gives it.
  ASSERT_EQ(song.imf_delays.size(), song.writes.size());
  for (size_t i = 0; i < song.imf_delays.size(); ++i) ASSERT_GE(song.imf_delays[i], 1) << "event " << i;
  EXPECT_EQ(song.most_ticks_late, 0);
  // Only the first register bank of one OPL2 is used.
  for (const Played& w : song.writes) ASSERT_LT(w.reg, 0xF6);
}

TEST(AssetsMusic, LastsThroughTheShowAndEndsKeyedOff) {
  const Song& song = imf1_song();
  const double last = song.writes.back().seconds();
  EXPECT_GT(last, 285.0);  // the six timed scenes (about 249 s) and a while of the last
  EXPECT_LT(last, 300.0);
  EXPECT_GT(song.end_seconds, last + 1.0);  // room for the releases to ring out
  EXPECT_LT(song.end_seconds, 300.0);

  const Registers end = registers_at(song, 1e9);
  for (int ch = 0; ch < 9; ++ch) EXPECT_EQ(end.r[0xB0 + ch] & 0x20, 0) << "channel " << ch;
  EXPECT_EQ(end.r[0xBD] & 0x1F, 0) << "a drum is still keyed";
  // The last chord starts well before the end: it fades out and stops.
  double last_key_on = 0;
  uint8_t b0[9] = {};
  for (const Played& w : song.writes) {
    if (w.reg >= 0xB0 && w.reg <= 0xB8) {
      if ((w.value & 0x20) && !(b0[w.reg - 0xB0] & 0x20)) last_key_on = w.seconds();
      b0[w.reg - 0xB0] = w.value;
    }
  }
  EXPECT_LT(last_key_on, last - 3.0);
}

TEST(AssetsMusic, SectionsBeginWhereTheScenesChange) {
  // Where each scene is set up with IMF music (seconds since the clock
  // start): the show's opening, then scenes 0, 1, 3, 4, 5 and 6.
  const double changes[] = {0.2, 28.6, 80.1, 125.9, 165.9, 205.9, 248.8};
  const Song& song = imf1_song();
  for (double change : changes) {
    SCOPED_TRACE(change);
    // A crash on the downbeat, and new notes on at least three melodic
    // channels with it: keyed on, or (held voices) moved to a new pitch.
    double crash = -1;
    uint8_t bd = 0;
    for (const Played& w : song.writes) {
      if (w.reg != 0xBD) continue;
      const bool rising = (w.value & 0x02) && !(bd & 0x02);
      bd = w.value;
      if (rising && std::abs(w.seconds() - change) < 0.15) crash = w.seconds();
    }
    ASSERT_GE(crash, 0) << "no cymbal at the scene change";
    Registers regs;
    bool started[6] = {};
    for (const Played& w : song.writes) {
      const bool freq = (w.reg >= 0xA0 && w.reg <= 0xA5) || (w.reg >= 0xB0 && w.reg <= 0xB5);
      const int ch = w.reg & 0x0F;
      const bool was_on = freq && (regs.r[0xB0 + ch] & 0x20);
      const int old_freq = freq ? regs.r[0xA0 + ch] | (regs.r[0xB0 + ch] & 0x1F) << 8 : 0;
      regs.r[w.reg] = w.value;
      if (!freq || w.seconds() < crash - 0.005 || w.seconds() >= crash + 0.06) continue;
      const bool on = regs.r[0xB0 + ch] & 0x20;
      const int new_freq = regs.r[0xA0 + ch] | (regs.r[0xB0 + ch] & 0x1F) << 8;
      if (on && (!was_on || new_freq != old_freq)) started[ch] = true;
    }
    EXPECT_GE(std::count(started, started + 6, true), 3);
  }
}

TEST(AssetsMusic, NotesReleaseGentlyBeforeTheNextAttack) {
  const Song& song = imf1_song();
  Registers regs;
  double released[6] = {-1, -1, -1, -1, -1, -1};
  int key_offs = 0;
  for (const Played& w : song.writes) {
    if (w.reg >= 0xB0 && w.reg <= 0xB5) {
      const int ch = w.reg - 0xB0;
      const bool was_on = regs.r[w.reg] & 0x20;
      const bool on = w.value & 0x20;
      if (was_on && !on) {
        ++key_offs;
        // The carrier fades out over its release rate rather than
        // stopping at once (rate 15 ends a note within about 2 ms).
        const int rr = regs.r[0x80 + carrier_offset(ch)] & 0x0F;
        ASSERT_LE(rr, 10) << "channel " << ch << " at " << w.seconds() << " s";
        ASSERT_GE(rr, 1) << "channel " << ch << " at " << w.seconds() << " s";
        released[ch] = w.seconds();
      }
      if (!was_on && on && released[ch] >= 0) {
        ASSERT_GE(w.seconds() - released[ch], 0.015) << "channel " << ch << " at " << w.seconds() << " s";
      }
    }
    regs.r[w.reg] = w.value;
  }
  EXPECT_GT(key_offs, 2000);
}

TEST(AssetsMusic, SoundsWithHeadroomAndFadesToSilence) {
  const Song& song = imf1_song();
  pc::Opl2Synth synth;
  // One chip sample is 24 timer clocks (3579545 / 72 Hz).
  const size_t total = static_cast<size_t>(song.end_seconds * kTimerHz / 24.0);
  std::vector<int16_t> pcm(total);
  size_t done = 0;
  for (const Played& w : song.writes) {
    const size_t at = std::min(total, static_cast<size_t>(w.clocks / 24));
    if (at > done) synth.generate(pcm.data() + done, at - done);
    done = std::max(done, at);
    synth.write(static_cast<uint8_t>(w.reg), w.value);
  }
  synth.generate(pcm.data() + done, total - done);

  const double rate = pc::Opl2Synth::kSampleRateHz;
  auto window = [&](double from, double to, double* rms) {
    const size_t a = static_cast<size_t>(from * rate);
    const size_t b = std::min(total, static_cast<size_t>(to * rate));
    double sum = 0;
    int peak = 0;
    for (size_t i = a; i < b; ++i) {
      sum += static_cast<double>(pcm[i]) * pcm[i];
      peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
    }
    *rms = std::sqrt(sum / static_cast<double>(b - a));
    return peak;
  };
  double rms = 0;
  const int peak = window(0, song.end_seconds, &rms);
  EXPECT_LT(peak, 32000);  // never saturates
  EXPECT_GT(peak, 12000);  // and uses the range
  // Every section is heard; the end is silent.
  const double sections[][2] = {{1, 28}, {29, 80}, {81, 125}, {126, 165}, {166, 205}, {206, 248}, {249, 270}};
  for (const auto& s : sections) {
    SCOPED_TRACE(s[0]);
    window(s[0], s[1], &rms);
    EXPECT_GT(rms, 1000.0);
  }
  window(song.end_seconds - 1.0, song.end_seconds, &rms);
  EXPECT_LT(rms, 60.0);
}

// A seek carries the chip over the song without making its samples
// (Opl2Synth::skip): skipping over stretches of the song's first two
// minutes (nearly three of its seven sections; the whole song takes over a
// minute under the sanitizers on a busy host), cut at
// random and at its writes, leaves the chip in exactly the state of one that
// made every sample.
TEST(AssetsMusic, FastForwardOverTheSongIsExact) {
  const Song& song = imf1_song();
  const auto total = static_cast<uint64_t>(120 * kTimerHz / 24.0);
  std::vector<opl2_fast_forward::Write> writes;
  for (const Played& w : song.writes) {
    const auto at = static_cast<uint64_t>(w.clocks / 24);
    if (at < total) writes.push_back({at, static_cast<uint8_t>(w.reg), w.value});
  }
  const opl2_fast_forward::Result r = opl2_fast_forward::check(writes, total, 7);
  EXPECT_EQ(r.mismatch, "");
  EXPECT_GT(r.skips, 1000u);
  EXPECT_GT(r.skipped, total / 3);
}

}  // namespace
