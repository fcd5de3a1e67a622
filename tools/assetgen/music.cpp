// music.cpp - the song: the score of music_score.cpp compiled to OPL2
// register writes, one per tick at most, and make_music.
//
// The compiler works in three steps:
//  1. the tracks and drum grids become timed events (key on, glide, key off,
//     drum hits, instrument and level changes) on the IMF clock;
//  2. the events, in time order, become register writes; a write that would
//     not change a register is left out;
//  3. the writes are given ticks of their own. Every channel keeps its
//     writes in order, and where several are due on one tick the most
//     rhythmic go first (drums, then the bass, the lead, the arpeggio and the
//     chords), while key-offs and instrument changes wait for a free tick.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "assetgen.h"
#include "music_patches.h"
#include "music_score.h"
#include "music_writer.h"

namespace assetgen {
namespace music {
namespace {

constexpr double kChipRate = 3579545.0 / 72.0;

// BDh: deep vibrato (14 cents), shallow tremolo, rhythm mode; the low five
// bits key the drums.
constexpr uint8_t kRhythm = 0x60;
constexpr uint8_t kBassDrum = 0x10, kSnare = 0x08, kTom = 0x04, kCymbal = 0x02, kHiHat = 0x01;

// Pitches of the drum channels: the bass drum's body, and the hi-hat and
// snare's tone (channel 7). The tom (channel 8) is tuned for each hit.
constexpr std::string_view kKickPitch = "a1";
constexpr std::string_view kHatSnarePitch = "g4";
constexpr std::string_view kTomStartPitch = "c3";

// A note is keyed off before its end by the time its carrier's release
// takes to fall by 30 dB (or a quarter of the note, if that is shorter), so
// that the next attack, which restarts the phase, finds the channel almost
// silent.
int32_t release_ticks(const Patch& p) {
  // The chip's release rule (docs/OPL2.md) for a mid-range note (key scale
  // 2): rate = 4 RR + 2, (4 + rate % 4) << (rate / 4) levels per 2^15
  // samples; 30 dB is 160 levels; a sample is 24 timer clocks, a tick 2130.
  const int rate = 4 * (p.car.r80 & 0x0F) + 2;
  const double levels_per_sample = (4 + rate % 4) * std::ldexp(1.0, rate / 4 - 15);
  const double samples = 160.0 / levels_per_sample;
  return static_cast<int32_t>(std::lround(samples * 24.0 / 2130.0));
}
// Instrument changes go in at most this long before the first note.
constexpr int32_t kProgramLead = 200;

int op_offset(int channel) { return 8 * (channel / 3) + channel % 3; }

struct Freq {
  uint16_t fnum;
  uint8_t block;
};

Freq note_freq(int midi) {
  const double hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
  for (int block = 0; block < 8; ++block) {
    const long fnum = std::lround(hz * static_cast<double>(1 << (20 - block)) / kChipRate);
    if (fnum <= 1023) return {static_cast<uint16_t>(fnum), static_cast<uint8_t>(block)};
  }
  throw std::logic_error("music: note out of the chip's range");
}

int pitch_of(std::string_view name) {
  const int p = parse_pitch(name);
  if (p < 0) throw std::logic_error("music: bad note " + std::string(name));
  return p;
}

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::logic_error("music score, " + where + ": " + what);
}

// ---- Tracks -----------------------------------------------------------------

struct Token {
  int row = 0;
  int rows = 0;
  std::vector<int> pitches;  // empty for a rest
};

std::vector<Token> parse_track(std::string_view text, int transpose, const std::string& where) {
  std::vector<std::string> words;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    if (j < text.size() && text[j] == '[') {
      j = text.find(']', j);
      if (j == std::string_view::npos) fail(where, "unclosed chord");
    }
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) words.emplace_back(text.substr(i, j - i));
    i = j;
  }
  std::vector<Token> out;
  int row = 0;
  int rows = 16;
  for (const std::string& w : words) {
    if (w == "|") {
      if (row % 16 != 0) fail(where, "bar line at row " + std::to_string(row));
      continue;
    }
    std::string head = w;
    const size_t colon = w.rfind(':');
    if (colon != std::string::npos && w.find(']', colon) == std::string::npos) {
      rows = std::atoi(w.c_str() + colon + 1);
      head = w.substr(0, colon);
      if (rows <= 0) fail(where, "bad length in " + w);
    }
    if (head == "~") {
      if (out.empty()) fail(where, "hold with nothing to hold");
      out.back().rows += rows;
    } else if (head == "r") {
      out.push_back({row, rows, {}});
    } else if (head.front() == '[') {
      Token t{row, rows, {}};
      std::string inner = head.substr(1, head.size() - 2);
      for (size_t i = 0; i < inner.size();) {
        while (i < inner.size() && inner[i] == ' ') ++i;
        size_t j = inner.find(' ', i);
        if (j == std::string::npos) j = inner.size();
        if (j > i) t.pitches.push_back(pitch_of(inner.substr(i, j - i)) + transpose);
        i = j;
      }
      out.push_back(t);
    } else {
      out.push_back({row, rows, {pitch_of(head) + transpose}});
    }
    row += rows;
  }
  return out;
}

int track_rows(const std::vector<Token>& tokens) {
  return tokens.empty() ? 0 : tokens.back().row + tokens.back().rows;
}

// ---- Events -------------------------------------------------------------------

enum class EventType { kSetup, kProgram, kFade, kKeyOff, kKeyOn, kGlide, kDrums, kDrumPitch, kAllOff };

struct Event {
  int32_t tick;
  EventType type;
  int channel = 0;
  int midi = 0;
  const Patch* patch = nullptr;
  int attenuation = 0;
  uint8_t value = 0;  // kDrums: the drums keyed
  bool hit = false;   // kDrums: a hit (else the release before one)
  int seq = 0;
};

// Where events of one tick go in the processing order: releases and set-ups
// first, then the drums, then the notes from the bass up.
int event_rank(const Event& e) {
  switch (e.type) {
    case EventType::kSetup: return 0;
    case EventType::kKeyOff: return 1;
    case EventType::kAllOff: return 1;
    case EventType::kProgram: return 2;
    case EventType::kFade: return 2;
    case EventType::kDrumPitch: return 3;
    case EventType::kDrums: return 4;
    case EventType::kKeyOn:
    case EventType::kGlide: return 5 + e.channel;
  }
  return 0;
}

class EventList {
 public:
  void add(Event e) {
    e.seq = static_cast<int>(events_.size());
    events_.push_back(e);
  }
  std::vector<Event> sorted() const {
    std::vector<Event> out = events_;
    std::sort(out.begin(), out.end(), [](const Event& a, const Event& b) {
      if (a.tick != b.tick) return a.tick < b.tick;
      if (event_rank(a) != event_rank(b)) return event_rank(a) < event_rank(b);
      return a.seq < b.seq;
    });
    return out;
  }

 private:
  std::vector<Event> events_;
};

// A note on one channel. A glide changes the pitch of the note before it
// without a new attack.
struct ChannelNote {
  int channel;
  int32_t on, end;
  int midi;
  bool glide;
};

class SongBuilder {
 public:
  explicit SongBuilder(const Song& song) : song_(song) {}

  EventList build() {
    setup();
    for (size_t k = 0; k < song_.sections.size(); ++k) {
      const Section& s = song_.sections[k];
      const int32_t next = k + 1 < song_.sections.size() ? song_.sections[k + 1].start_tick : song_.end_tick;
      if (next <= s.start_tick) fail(s.name, "sections out of order");
      std::vector<const Part*> parts;
      for (const Part& p : s.parts) parts.push_back(&p);
      std::stable_sort(parts.begin(), parts.end(),
                       [](const Part* a, const Part* b) { return a->first_bar < b->first_bar; });
      for (const Part* p : parts) add_part(s, next, *p);
      add_drums(s, next);
      add_fade(s, next);
    }
    for (int ch = 0; ch < 9; ++ch) flush(ch);
    events_.add({song_.end_tick, EventType::kAllOff});
    return events_;
  }

 private:
  static int32_t row_tick(const Section& s, int32_t next, int row) {
    const int64_t span = next - s.start_tick;
    const int64_t rows = 16LL * s.bars;
    return s.start_tick + static_cast<int32_t>((2 * row * span + rows) / (2 * rows));
  }

  void setup() {
    Event e{1, EventType::kSetup};
    events_.add(e);
    const Patch* drums[3] = {&kKickPatch, &kHatSnarePatch, &kTomCymbalPatch};
    const std::string_view pitches[3] = {kKickPitch, kHatSnarePitch, kTomStartPitch};
    for (int ch = 6; ch < 9; ++ch) {
      events_.add({1, EventType::kProgram, ch, 0, drums[ch - 6], 0});
      events_.add({1, EventType::kDrumPitch, ch, pitch_of(pitches[ch - 6])});
    }
  }

  void add_part(const Section& s, int32_t next, const Part& p) {
    const std::string where = std::string(s.name) + " part on channel " + std::to_string(p.channel) + " from bar " +
                              std::to_string(p.first_bar);
    const std::vector<Token> tokens = parse_track(p.track, p.transpose, where);
    const int first_row = 16 * p.first_bar;
    if (first_row + track_rows(tokens) > 16 * s.bars) fail(where, "track runs past the section");
    if (p.patch == nullptr) fail(where, "no instrument");

    std::vector<ChannelNote> notes;
    size_t width = 1;  // channels the part plays on
    if (p.style != Style::kArpeggio) {
      for (const Token& t : tokens) width = std::max(width, t.pitches.size());
    }
    if (p.channel + static_cast<int>(width) > 6) fail(where, "chord wider than the melodic channels");
    auto tick = [&](int row) { return row_tick(s, next, first_row + row); };

    switch (p.style) {
      case Style::kNotes:
        for (const Token& t : tokens) {
          for (size_t j = 0; j < t.pitches.size(); ++j) {
            notes.push_back({p.channel + static_cast<int>(j), tick(t.row), tick(t.row + t.rows), t.pitches[j], false});
          }
        }
        break;
      case Style::kLegato:
        for (size_t j = 0; j < width; ++j) {
          const int ch = p.channel + static_cast<int>(j);
          size_t open = SIZE_MAX;  // the note that a next one may continue
          for (const Token& t : tokens) {
            if (j >= t.pitches.size()) {
              open = SIZE_MAX;
              continue;
            }
            const int32_t on = tick(t.row);
            const int32_t end = tick(t.row + t.rows);
            const bool follows = open != SIZE_MAX && notes[open].end == on;
            if (follows && notes[open].midi == t.pitches[j]) {
              notes[open].end = end;
            } else {
              notes.push_back({ch, on, end, t.pitches[j], follows});
              open = notes.size() - 1;
            }
          }
        }
        break;
      case Style::kArpeggio: {
        std::vector<int> order;
        for (size_t i = 0; i < p.arp_order.size(); ++i) {
          if (p.arp_order[i] != ' ') order.push_back(p.arp_order[i] - '0');
        }
        if (order.empty() || p.arp_rows <= 0) fail(where, "no arpeggio order");
        for (const Token& t : tokens) {
          if (t.pitches.empty()) continue;
          const int n = static_cast<int>(t.pitches.size());
          for (int r = 0, k = 0; r < t.rows; r += p.arp_rows, ++k) {
            const int idx = order[static_cast<size_t>(k) % order.size()];
            const int midi = t.pitches[static_cast<size_t>(idx % n)] + 12 * (idx / n);
            notes.push_back({p.channel, tick(t.row + r), tick(t.row + std::min(t.rows, r + p.arp_rows)), midi, false});
          }
        }
        break;
      }
    }
    if (notes.empty()) return;

    // The instrument and level, set while each channel is silent.
    std::vector<int32_t> first_on(width, INT32_MAX);
    for (const ChannelNote& n : notes) {
      auto& f = first_on[static_cast<size_t>(n.channel - p.channel)];
      f = std::min(f, n.on);
    }
    // A held voice that runs on from the part before, in the same sound,
    // goes on without a new attack; any other channel is keyed off and set
    // to the part's instrument and level while it is silent.
    std::vector<bool> runs_on(width, false);
    for (size_t j = 0; j < width; ++j) {
      const int ch = p.channel + static_cast<int>(j);
      if (first_on[j] == INT32_MAX) continue;
      const Tail& t = tail_[ch];
      if (p.style == Style::kLegato && t.open && t.legato && t.patch == p.patch && t.attenuation == p.attenuation &&
          t.end == first_on[j]) {
        runs_on[j] = true;
        tail_[ch].open = false;  // its key-off is dropped
        continue;
      }
      flush(ch);
      if (first_on[j] < last_off_[ch]) fail(where, "overlaps the part before it on channel " + std::to_string(ch));
      const int32_t at = std::max({last_off_[ch] + 4, first_on[j] - kProgramLead, 1});
      events_.add({at, EventType::kProgram, ch, 0, p.patch, p.attenuation});
    }

    // Notes: key-on or glide at the start; a key-off before the end of a
    // note that no glide continues. The last note of each channel keeps its
    // key-off until the next part on the channel is known.
    std::sort(notes.begin(), notes.end(), [](const ChannelNote& a, const ChannelNote& b) {
      return a.channel != b.channel ? a.channel < b.channel : a.on < b.on;
    });
    const int32_t gate = release_ticks(*p.patch);
    for (size_t i = 0; i < notes.size(); ++i) {
      const ChannelNote& n = notes[i];
      const size_t j = static_cast<size_t>(n.channel - p.channel);
      const bool first = i == 0 || notes[i - 1].channel != n.channel;
      if (first && runs_on[j]) {
        if (n.midi != tail_[n.channel].midi) events_.add({n.on, EventType::kGlide, n.channel, n.midi});
      } else {
        events_.add({n.on, n.glide ? EventType::kGlide : EventType::kKeyOn, n.channel, n.midi});
      }
      const bool continued = i + 1 < notes.size() && notes[i + 1].channel == n.channel && notes[i + 1].glide;
      if (continued) continue;
      const int32_t off = n.end - std::min(gate, (n.end - n.on) / 4);
      const bool last = i + 1 == notes.size() || notes[i + 1].channel != n.channel;
      if (last) {
        tail_[n.channel] = {true, p.style == Style::kLegato, n.end, off, n.midi, p.patch, p.attenuation};
      } else {
        events_.add({off, EventType::kKeyOff, n.channel});
        last_off_[n.channel] = std::max(last_off_[n.channel], off);
      }
    }
  }

  void flush(int ch) {
    if (!tail_[ch].open) return;
    events_.add({tail_[ch].off, EventType::kKeyOff, ch});
    last_off_[ch] = std::max(last_off_[ch], tail_[ch].off);
    tail_[ch].open = false;
  }

  void add_drums(const Section& s, int32_t next) {
    const std::string where = std::string(s.name) + " drums";
    const std::pair<const std::string*, uint8_t> drums[5] = {{&s.drums.kick, kBassDrum},
                                                              {&s.drums.snare, kSnare},
                                                              {&s.drums.tom, kTom},
                                                              {&s.drums.cymbal, kCymbal},
                                                              {&s.drums.hat, kHiHat}};
    std::vector<uint8_t> hits(static_cast<size_t>(16 * s.bars), 0);
    for (const auto& [grid, bit] : drums) {
      int row = 0;
      for (char c : *grid) {
        if (c == '|') {
          if (row % 16 != 0) fail(where, "bar line at row " + std::to_string(row));
          continue;
        }
        if (row >= 16 * s.bars) fail(where, "grid runs past the section");
        if (c == 'x') hits[static_cast<size_t>(row)] |= bit;
        else if (c != '.') fail(where, std::string("bad grid character ") + c);
        ++row;
      }
    }
    std::vector<int> toms;
    {
      const std::vector<Token> t = parse_track(s.drums.tom_pitches, 0, where);
      for (const Token& tok : t) toms.insert(toms.end(), tok.pitches.begin(), tok.pitches.end());
    }
    size_t tom_index = 0;
    for (int row = 0; row < 16 * s.bars; ++row) {
      const uint8_t mask = hits[static_cast<size_t>(row)];
      if (mask == 0) continue;
      const int32_t at = row_tick(s, next, row);
      if (mask & kTom) {
        if (tom_index >= toms.size()) fail(where, "more tom hits than tom pitches");
        events_.add({at - 6, EventType::kDrumPitch, 8, toms[tom_index++]});
      }
      // A drum sounding again must be keyed off first.
      if (drums_on_ & mask) {
        events_.add({at - 3, EventType::kDrums, 0, 0, nullptr, 0, static_cast<uint8_t>(drums_on_ & ~mask)});
      }
      events_.add({at, EventType::kDrums, 0, 0, nullptr, 0, mask, true});
      drums_on_ = mask;
    }
    if (tom_index != toms.size()) fail(where, "tom pitches left over");
  }

  void add_fade(const Section& s, int32_t next) {
    if (s.fade_to <= s.fade_from) return;
    const int32_t from = row_tick(s, next, 16 * s.fade_from);
    const int32_t to = row_tick(s, next, 16 * s.fade_to);
    for (int k = 1; k <= s.fade_attenuation; ++k) {
      events_.add({from + (to - from) * k / s.fade_attenuation, EventType::kFade, 0, 0, nullptr, k});
    }
  }

  const Song& song_;
  EventList events_;
  // The last note of each channel, whose key-off waits for the next part.
  struct Tail {
    bool open = false;
    bool legato = false;
    int32_t end = 0;
    int32_t off = 0;
    int midi = 0;
    const Patch* patch = nullptr;
    int attenuation = 0;
  };
  Tail tail_[9];
  int32_t last_off_[9] = {};
  uint8_t drums_on_ = 0;
};

// ---- Register writes ---------------------------------------------------------------

struct PendingWrite {
  int32_t due;
  int priority;  // lower goes first among writes due together
  int queue;     // writes of one queue keep their order: a channel, or the rhythm section
  bool timed;    // a note or drum write, whose lateness counts
  uint8_t reg;
  uint8_t value;
};

constexpr int kRhythmQueue = 9;

class ChipWriter {
 public:
  std::vector<PendingWrite> run(const std::vector<Event>& events) {
    for (const Event& e : events) handle(e);
    return out_;
  }

 private:
  struct ChannelState {
    const Patch* patch = nullptr;
    int attenuation = 0;
    bool keyed = false;
  };

  void write(const Event& e, int queue, int priority, bool timed, int reg, int value) {
    const uint8_t r = static_cast<uint8_t>(reg);
    const uint8_t v = static_cast<uint8_t>(value);
    if (regs_[r] == v) return;  // also for never written registers: the chip starts at 0
    regs_[r] = v;
    out_.push_back({e.tick, priority, queue, timed, r, v});
  }

  static int queue_of(int channel) { return channel >= 6 ? kRhythmQueue : channel; }

  // The 40h values of a channel's two operators at its level and the fade.
  void write_levels(const Event& e, int ch, int priority) {
    const ChannelState& c = ch_[ch];
    if (c.patch == nullptr) return;
    const int o = op_offset(ch);
    // Operators heard: the carrier; the first operator too in additive mode
    // and for the hi-hat and tom (channels 7 and 8 in rhythm mode).
    const bool first_heard = (c.patch->rC0 & 1) != 0 || ch == 7 || ch == 8;
    auto level = [&](uint8_t r40, bool heard) {
      const int tl = (r40 & 0x3F) + (heard ? c.attenuation + fade_ : 0);
      return (r40 & 0xC0) | std::min(tl, 0x3F);
    };
    write(e, queue_of(ch), priority, false, 0x40 + o, level(c.patch->mod.r40, first_heard));
    write(e, queue_of(ch), priority, false, 0x43 + o, level(c.patch->car.r40, true));
  }

  void write_freq(const Event& e, int ch, int midi, bool key, int priority, bool timed) {
    const Freq f = note_freq(midi);
    write(e, queue_of(ch), priority, timed, 0xA0 + ch, f.fnum & 0xFF);
    write(e, queue_of(ch), priority, timed, 0xB0 + ch, (key ? 0x20 : 0) | (f.block << 2) | (f.fnum >> 8));
  }

  void handle(const Event& e) {
    switch (e.type) {
      case EventType::kSetup:
        write(e, kRhythmQueue, 0, false, 0x01, 0x20);  // waveform select on
        write(e, kRhythmQueue, 0, false, 0xBD, kRhythm);
        break;
      case EventType::kProgram: {
        const int ch = e.channel;
        const int prio = ch >= 6 ? 0 : 20;
        if (ch_[ch].keyed) throw std::logic_error("music: instrument change on a sounding channel");
        ch_[ch].patch = e.patch;
        ch_[ch].attenuation = e.attenuation;
        const int o = op_offset(ch);
        const OperatorRegs* ops[2] = {&e.patch->mod, &e.patch->car};
        for (int k = 0; k < 2; ++k) {
          write(e, queue_of(ch), prio, false, 0x20 + o + 3 * k, ops[k]->r20);
          write(e, queue_of(ch), prio, false, 0x60 + o + 3 * k, ops[k]->r60);
          write(e, queue_of(ch), prio, false, 0x80 + o + 3 * k, ops[k]->r80);
          write(e, queue_of(ch), prio, false, 0xE0 + o + 3 * k, ops[k]->rE0);
        }
        write_levels(e, ch, prio);
        write(e, queue_of(ch), prio, false, 0xC0 + ch, e.patch->rC0);
        break;
      }
      case EventType::kFade:
        fade_ = e.attenuation;
        for (int ch = 0; ch < 9; ++ch) write_levels(e, ch, 20);
        break;
      case EventType::kKeyOff:
        if (!ch_[e.channel].keyed) throw std::logic_error("music: key-off of a silent channel");
        ch_[e.channel].keyed = false;
        write(e, e.channel, 10, false, 0xB0 + e.channel, regs_[0xB0 + e.channel] & ~0x20);
        break;
      case EventType::kAllOff:
        for (int ch = 0; ch < 6; ++ch) {
          ch_[ch].keyed = false;
          write(e, ch, 10, false, 0xB0 + ch, regs_[0xB0 + ch] & ~0x20);
        }
        write(e, kRhythmQueue, 0, false, 0xBD, kRhythm);
        break;
      case EventType::kKeyOn:
        if (ch_[e.channel].keyed) throw std::logic_error("music: key-on of a sounding channel");
        if (ch_[e.channel].patch == nullptr) throw std::logic_error("music: note before any instrument");
        ch_[e.channel].keyed = true;
        write_freq(e, e.channel, e.midi, true, 1 + e.channel, true);
        break;
      case EventType::kGlide:
        if (!ch_[e.channel].keyed) throw std::logic_error("music: glide on a silent channel");
        write_freq(e, e.channel, e.midi, true, 1 + e.channel, true);
        break;
      case EventType::kDrumPitch:
        write_freq(e, e.channel, e.midi, false, 0, false);
        break;
      case EventType::kDrums:
        write(e, kRhythmQueue, 0, e.hit, 0xBD, kRhythm | e.value);
        break;
    }
  }

  std::vector<PendingWrite> out_;
  uint8_t regs_[256] = {};
  ChannelState ch_[9];
  int fade_ = 0;
};

// One write a tick: at every tick the most urgent due write of any queue.
SongWrites schedule(const std::vector<PendingWrite>& pending) {
  std::deque<size_t> queues[kRhythmQueue + 1];
  for (size_t i = 0; i < pending.size(); ++i) queues[pending[i].queue].push_back(i);
  SongWrites song;
  int32_t tick = 1;
  for (size_t left = pending.size(); left > 0;) {
    const PendingWrite* best = nullptr;
    int best_queue = -1;
    int32_t earliest = INT32_MAX;
    for (int q = 0; q <= kRhythmQueue; ++q) {
      if (queues[q].empty()) continue;
      const PendingWrite& w = pending[queues[q].front()];
      earliest = std::min(earliest, w.due);
      if (w.due > tick) continue;
      if (best == nullptr || w.priority < best->priority || (w.priority == best->priority && w.due < best->due)) {
        best = &w;
        best_queue = q;
      }
    }
    if (best == nullptr) {
      tick = earliest;
      continue;
    }
    song.writes.push_back({tick, best->reg, best->value});
    if (best->timed) song.max_late = std::max(song.max_late, tick - best->due);
    queues[best_queue].pop_front();
    --left;
    ++tick;
  }
  return song;
}

}  // namespace

SongWrites compile_song() {
  const Song& s = song();
  const EventList events = SongBuilder(s).build();
  const std::vector<PendingWrite> pending = ChipWriter().run(events.sorted());
  SongWrites out = schedule(pending);
  out.end_tick = std::max(out.writes.back().tick, s.end_tick) + s.tail_ticks;
  return out;
}

}  // namespace music

std::vector<uint8_t> make_music(MusicLayout layout) {
  const music::SongWrites song = music::compile_song();
  switch (layout) {
    case MusicLayout::kImf0: return music::write_imf(song, false);
    case MusicLayout::kImf1: return music::write_imf(song, true);
    case MusicLayout::kDro1: return music::write_dro1(song);
    case MusicLayout::kDro2: return music::write_dro2(song);
  }
  return {};
}

}  // namespace assetgen
