// music_score.h - the song as a score: sections that follow the scenes,
// parts that play tracks on the chip's channels, and drum grids.
//
// The chip runs in rhythm mode: channels 0-5 are melodic, 6-8 play the five
// drums. Time is counted in rows, sixteen to a bar; each section spreads its
// bars evenly over its span of timer ticks (560 a second with IMF music), so
// that every section begins on the tick where its scene begins.
//
// Track notation, one token per note, separated by blanks:
//   a4 c#5 bb3     a note: letter, optional '#' or 'b', octave (c4 = middle C)
//   [a3 c4 e4]     a chord: its notes go to consecutive channels of the part
//   r              a rest
//   ~              holds the previous note or chord on
//   :n             after any of these, its length in rows; without it the
//                  length of the token before is kept
//   |              a bar line: checked to fall on a multiple of 16 rows
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "music_patches.h"

namespace assetgen::music {

enum Channel : int {
  kBassChannel = 0,
  kLeadChannel = 1,
  kArpChannel = 2,
  kPadChannel = 3,  // 3, 4 and 5 for three-note chords
  kCounterChannel = 5,
};

enum class Style : uint8_t {
  kNotes,      // every note gets a new attack
  kLegato,     // a note right after another glides to its pitch (no new attack)
  kArpeggio,   // each chord is broken into steps, one new attack a step
};

struct Part {
  int channel = 0;        // first channel used
  int first_bar = 0;      // bar of the section where the track starts
  const Patch* patch = nullptr;
  int attenuation = 0;    // added to the carrier TL (0.75 dB steps)
  Style style = Style::kNotes;
  int transpose = 0;      // semitones added to every note
  std::string track;
  // kArpeggio: the chord tone of each step in turn (0 is the chord's first
  // note; indexes past the last note repeat the chord an octave higher), and
  // the rows a step lasts.
  std::string arp_order;
  int arp_rows = 1;
};

// One string a drum: a character a row ('x' hit, '.' nothing), '|' between
// bars. An empty string is a drum that is silent for the whole section.
struct DrumGrid {
  std::string kick, snare, hat, tom, cymbal;
  std::string tom_pitches;  // notes (track notation, no lengths) of the tom hits in order
};

struct Section {
  const char* name;
  int32_t start_tick;  // tick (tick_count value) of the first row
  int bars;
  std::vector<Part> parts;
  DrumGrid drums;
  // A fade of every channel over bars [fade_from, fade_to) of the section
  // to fade_attenuation (0.75 dB steps); no fade when fade_to is 0.
  int fade_from = 0;
  int fade_to = 0;
  int fade_attenuation = 0;
};

struct Song {
  std::vector<Section> sections;
  int32_t end_tick;   // where the last section ends
  int32_t tail_ticks; // silence after the last write, for the releases to ring out
};

// The score.
const Song& song();

// Helpers for writing tracks.
std::string repeat(std::string_view text, int times);
// A note name ("c#5") as a MIDI note number (c4 = 60); -1 if it is not one.
int parse_pitch(std::string_view name);
// The name of a MIDI note number, sharps for the black keys.
std::string pitch_name(int midi);

}  // namespace assetgen::music
