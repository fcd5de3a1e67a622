// music_writer.cpp - the four layouts of music.dat.
#include "music_writer.h"

#include "host/capture/dro_format.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace assetgen::music {

int32_t dro_tick(int32_t imf_tick) {
  // Nearest whole millisecond tick, halves rounded up.
  const int64_t clocks = static_cast<int64_t>(imf_tick) * kImfTimerClocks;
  return static_cast<int32_t>((2 * clocks + kDroTimerClocks) / (2 * kDroTimerClocks));
}

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void check_ticks(const SongWrites& song) {
  if (song.writes.empty() || song.writes.front().tick != 1) {
    throw std::logic_error("music: the first write must be played on the first tick");
  }
  for (size_t i = 1; i < song.writes.size(); ++i) {
    if (song.writes[i].tick <= song.writes[i - 1].tick) throw std::logic_error("music: two writes on one tick");
  }
  if (song.end_tick < song.writes.back().tick) throw std::logic_error("music: the song ends before its last write");
}

// A DRO event: a register write, or a delay of `ms` milliseconds.
struct DroEvent {
  bool delay;
  uint8_t reg;
  uint8_t value;
  uint32_t ms;
};

// How the demo's handler plays a DRO event stream: one event a tick, each
// due at the sum of the delays before it. Returns the tick of every write.
std::vector<int32_t> played_ticks(const std::vector<DroEvent>& events) {
  std::vector<int32_t> ticks;
  int64_t due = 0;
  int64_t last = 0;
  for (const DroEvent& e : events) {
    const int64_t t = std::max(due, last + 1);
    if (!e.delay) ticks.push_back(static_cast<int32_t>(t));
    due += e.delay ? e.ms : 0;
    last = t;
  }
  return ticks;
}

// The DRO event stream that plays every write on the millisecond tick
// nearest to its IMF tick. `max_short` is the longest delay one event can
// hold; `long_unit` (0 for none) the unit of the long delay events that
// make up anything longer.
std::vector<DroEvent> dro_events(const SongWrites& song, uint32_t max_short, uint32_t long_unit) {
  check_ticks(song);
  std::vector<DroEvent> events;
  int64_t due = 0;   // when the next event is due
  int64_t last = 0;  // tick of the last event played
  auto wait_until = [&](int64_t target) {
    // Delay events until an event read next would be played at `target`.
    while (std::max(due, last + 1) < target) {
      const int64_t t = std::max(due, last + 1);
      int64_t d = target - due;
      if (d > static_cast<int64_t>(max_short)) {
        if (long_unit == 0) throw std::logic_error("music: a DRO delay is too long");
        d = std::min<int64_t>(d / long_unit * long_unit, 256 * static_cast<int64_t>(long_unit));
      }
      events.push_back({true, 0, 0, static_cast<uint32_t>(d)});
      due += d;
      last = t;
    }
  };
  std::vector<int32_t> want;
  for (const RegWrite& w : song.writes) {
    const int32_t target = dro_tick(w.tick);
    wait_until(target);
    if (std::max(due, last + 1) != target) throw std::logic_error("music: a DRO write cannot be placed");
    events.push_back({false, w.reg, w.value, 0});
    last = target;
    want.push_back(target);
  }
  wait_until(dro_tick(song.end_tick));
  if (played_ticks(events) != want) throw std::logic_error("music: the DRO stream does not play as planned");
  return events;
}

uint32_t total_ms(const std::vector<DroEvent>& events) {
  uint32_t ms = 0;
  for (const DroEvent& e : events) ms += e.ms;
  return ms;
}

}  // namespace

std::vector<uint8_t> write_imf(const SongWrites& song, bool type1) {
  check_ticks(song);
  std::vector<uint8_t> out;
  if (type1) {
    put16(out, 0);  // the length, filled in below
  } else {
    // A type 0 file is told from type 1 by its first two bytes being 0: a
    // write of 0 to register 00h, which the chip does not have. It takes
    // the first tick and delays the set-up writes behind it by one tick
    // until the first pause.
    out.assign(4, 0x00);
  }
  for (size_t i = 0; i < song.writes.size(); ++i) {
    // The handler plays the first event on the first tick, when it was due
    // since tick 0; every later event is due the sum of the delays before
    // it after tick 0.
    const int32_t next = i + 1 < song.writes.size() ? song.writes[i + 1].tick : song.end_tick;
    const int32_t delay = next - (i == 0 ? 0 : song.writes[i].tick);
    if (delay > 0xFFFF) throw std::logic_error("music: an IMF delay is too long");
    out.push_back(song.writes[i].reg);
    out.push_back(song.writes[i].value);
    put16(out, static_cast<uint32_t>(delay));
  }
  if (type1) {
    const size_t length = out.size() - 2;
    if (length > 0xFFFF) throw std::logic_error("music: the song is too long for an IMF type 1 header");
    out[0] = static_cast<uint8_t>(length & 0xFF);
    out[1] = static_cast<uint8_t>(length >> 8);
  }
  return out;
}

std::vector<uint8_t> write_dro1(const SongWrites& song) {
  const std::vector<DroEvent> events = dro_events(song, 65536, 0);
  std::vector<uint8_t> data;
  for (const DroEvent& e : events) {
    if (e.delay) {
      if (e.ms <= 256) {
        data.push_back(0x00);
        data.push_back(static_cast<uint8_t>(e.ms - 1));
      } else {
        data.push_back(0x01);
        put16(data, e.ms - 1);
      }
    } else {
      if (e.reg <= 0x04) data.push_back(0x04);  // the codes 00h-04h are commands
      data.push_back(e.reg);
      data.push_back(e.value);
    }
  }
  std::vector<uint8_t> out;
  host::dro::append_header1(out, total_ms(events), static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> write_dro2(const SongWrites& song) {
  constexpr uint8_t kShortDelay = 0x7E;
  constexpr uint8_t kLongDelay = 0x7F;
  const std::vector<DroEvent> events = dro_events(song, 256, 256);
  std::vector<uint8_t> codemap;
  std::vector<uint8_t> data;
  for (const DroEvent& e : events) {
    if (e.delay) {
      if (e.ms <= 256) {
        data.push_back(kShortDelay);
        data.push_back(static_cast<uint8_t>(e.ms - 1));
      } else {
        data.push_back(kLongDelay);
        data.push_back(static_cast<uint8_t>(e.ms / 256 - 1));
      }
      continue;
    }
    auto it = std::find(codemap.begin(), codemap.end(), e.reg);
    if (it == codemap.end()) {
      codemap.push_back(e.reg);
      it = codemap.end() - 1;
    }
    const size_t index = static_cast<size_t>(it - codemap.begin());
    if (index >= kShortDelay) throw std::logic_error("music: too many registers for the DRO 2.0 codemap");
    data.push_back(static_cast<uint8_t>(index));
    data.push_back(e.value);
  }
  std::vector<uint8_t> out;
  host::dro::append_header2(out, static_cast<uint32_t>(data.size() / 2), total_ms(events), kShortDelay, kLongDelay,
                            codemap);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace assetgen::music
