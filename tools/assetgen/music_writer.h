// music_writer.h - the song as a list of timed register writes, and that
// list in the four layouts of music.dat.
//
// The demo's timer handler plays at most one event per tick, so the song is
// made with at most one write per tick of the IMF clock: write n is played
// when tick_count reaches tick n. IMF files carry these ticks as delays. DRO
// files count milliseconds on a 1000 Hz clock, where a delay is an event of
// its own that also takes a tick; their writes are placed on the millisecond
// tick nearest to the same moment, measured at the timer's true rates (2130
// and 1193 timer clocks of 1/1193182 s per tick).
#pragma once

#include <cstdint>
#include <vector>

namespace assetgen::music {

struct RegWrite {
  int32_t tick;  // tick_count value at which the write is played, from 1, increasing
  uint8_t reg;
  uint8_t value;
};

struct SongWrites {
  std::vector<RegWrite> writes;
  int32_t end_tick = 0;    // the song's end: silence until here after the last write
  int32_t max_late = 0;    // the most ticks a write was played after its place in the score
};

// The score compiled to register writes (music.cpp).
SongWrites compile_song();

// Timer clocks per tick of the IMF (560 Hz) and DRO (1000 Hz) clocks.
constexpr int64_t kImfTimerClocks = 2130;
constexpr int64_t kDroTimerClocks = 1193;

// The DRO tick nearest to IMF tick `tick`.
int32_t dro_tick(int32_t imf_tick);

std::vector<uint8_t> write_imf(const SongWrites& song, bool type1);
std::vector<uint8_t> write_dro1(const SongWrites& song);
std::vector<uint8_t> write_dro2(const SongWrites& song);

}  // namespace assetgen::music
