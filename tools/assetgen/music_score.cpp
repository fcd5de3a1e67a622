// music_score.cpp - the score of the song.
//
// A minor, around 134 beats a minute. Seven sections, one per scene of the
// show, each starting on the tick where its scene is set up (measured on the
// default machine with IMF music; the scene table fixes them to within a
// frame):
//
//   intro     0.2 s  tunnel      pads and a bell arpeggio; flute motif, beat fades in
//   theme    28.7 s  terminal    the groove and theme A, its answer, the B part
//   drift    80.1 s  dissolve    theme B on the organ, half-time beat; lead build
//   city    125.8 s  city        A dorian funk: slap bass, brass stabs, lead riff
//   tower   165.9 s  tower       breakdown, then a build with a snare roll
//   lines   205.9 s  hi-res      theme A a tone higher, in B minor
//   flight  248.8 s  model       theme A once more, then the outro that fades
//
// and then silence at about 291.7 s.
#include "music_score.h"

#include <cstdlib>
#include <stdexcept>

namespace assetgen::music {

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

int parse_pitch(std::string_view name) {
  static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  if (name.size() < 2 || name[0] < 'a' || name[0] > 'g') return -1;
  int pitch = kSemitone[name[0] - 'a'];
  size_t i = 1;
  if (name[i] == '#') {
    ++pitch;
    ++i;
  } else if (name[i] == 'b' && i + 1 < name.size()) {
    --pitch;
    ++i;
  }
  if (i + 1 != name.size() || name[i] < '0' || name[i] > '8') return -1;
  return 12 * (name[i] - '0' + 1) + pitch;
}

std::string pitch_name(int midi) {
  static constexpr const char* kNames[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
  return std::string(kNames[midi % 12]) + static_cast<char>('0' + midi / 12 - 1);
}

namespace {

// ---- Chords -------------------------------------------------------------------

struct Chord {
  const char* name;
  const char* pad;   // three voices for the pad, lowest first
  const char* arp;   // the tones the arpeggio breaks, lowest first
  const char* root;  // the bass's root
};

constexpr Chord kChords[] = {
    {"Am", "a3 c4 e4", "a4 c5 e5", "a1"},      {"F", "a3 c4 f4", "f4 a4 c5", "f1"},
    {"C", "g3 c4 e4", "g4 c5 e5", "c2"},       {"G", "g3 b3 d4", "g4 b4 d5", "g1"},
    {"E", "g#3 b3 e4", "g#4 b4 e5", "e1"},     {"E7", "g#3 d4 e4", "g#4 b4 d5 e5", "e1"},
    {"Dm", "a3 d4 f4", "a4 d5 f5", "d2"},      {"Bb", "bb3 d4 f4", "bb4 d5 f5", "bb1"},
    {"Em", "g3 b3 e4", "g4 b4 e5", "e1"},      {"Bm", "b3 d4 f#4", "b4 d5 f#5", "b1"},
    {"D", "a3 d4 f#4", "a4 d5 f#5", "d2"},     {"A", "a3 c#4 e4", "a4 c#5 e5", "a1"},
    {"F#", "a#3 c#4 f#4", "a#4 c#5 f#5", "f#1"}, {"Am7", "g3 c4 e4", "a4 c5 e5 g5", "a1"},
    {"D9", "f#3 c4 e4", "f#4 a4 c5 e5", "d2"}, {"Gm", "bb3 d4 g4", "bb4 d5 g5", "g1"},
};

const Chord& chord(std::string_view name) {
  for (const Chord& c : kChords) {
    if (name == c.name) return c;
  }
  throw std::logic_error("music score: unknown chord " + std::string(name));
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// A progression: chord names, each a bar unless ":rows" follows the name.
struct ProgressionStep {
  const Chord* chord;
  int rows;
};

std::vector<ProgressionStep> progression(std::string_view text) {
  std::vector<ProgressionStep> out;
  for (std::string_view w : words(text)) {
    int rows = 16;
    const size_t colon = w.find(':');
    if (colon != std::string_view::npos) {
      rows = std::atoi(std::string(w.substr(colon + 1)).c_str());
      w = w.substr(0, colon);
    }
    out.push_back({&chord(w), rows});
  }
  return out;
}

// The pad track of a progression: one held chord a step. With two voices
// the chord's lowest note is left to the bass.
std::string pads(std::string_view prog, int voices = 3) {
  std::string out;
  for (const ProgressionStep& s : progression(prog)) {
    std::vector<std::string_view> notes = words(s.chord->pad);
    notes.erase(notes.begin(), notes.begin() + static_cast<long>(notes.size()) - voices);
    out += "[";
    for (size_t i = 0; i < notes.size(); ++i) out += (i ? " " : "") + std::string(notes[i]);
    out += "]:" + std::to_string(s.rows) + " ";
  }
  return out;
}

// The arpeggio track of a progression: the chord's arpeggio tones a step.
std::string arps(std::string_view prog) {
  std::string out;
  for (const ProgressionStep& s : progression(prog)) {
    out += "[" + std::string(s.chord->arp) + "]:" + std::to_string(s.rows) + " ";
  }
  return out;
}

// A bass line: a one-bar pattern of R (the chord's root), O (an octave up)
// or R+n / R-n (n semitones from the root), r (rest) and ~ (hold), each with
// its length, played over every chord of the progression (a chord shorter
// than a bar takes the start of the pattern, a longer one repeats it).
std::string bassline(std::string_view prog, std::string_view pattern) {
  std::string out;
  const std::vector<std::string_view> tokens = words(pattern);
  for (const ProgressionStep& s : progression(prog)) {
    const int root = parse_pitch(s.chord->root);
    int rows = 0;
    for (size_t k = 0; rows < s.rows; k = (k + 1) % tokens.size()) {
      std::string_view t = tokens[k];
      const size_t colon = t.find(':');
      const int len = std::atoi(std::string(t.substr(colon + 1)).c_str());
      const std::string_view what = t.substr(0, colon);
      std::string note;
      if (what == "r" || what == "~") {
        note = std::string(what);
      } else if (what == "R") {
        note = pitch_name(root);
      } else if (what == "O") {
        note = pitch_name(root + 12);
      } else if (what.size() > 2 && what[0] == 'R') {
        note = pitch_name(root + std::atoi(std::string(what.substr(1)).c_str()));
      } else {
        throw std::logic_error("music score: bad bass pattern token " + std::string(t));
      }
      out += note + ":" + std::to_string(len) + " ";
      rows += len;
    }
    if (rows != s.rows) throw std::logic_error("music score: bass pattern does not fit the chord");
  }
  return out;
}

// Chord stabs: a one-bar rhythm of C (the chord, voiced as for the pad) and
// r (rest), each with its length, over every chord of the progression.
std::string stabs(std::string_view prog, std::string_view rhythm) {
  std::string out;
  for (const ProgressionStep& s : progression(prog)) {
    const std::string chord_token = "[" + std::string(s.chord->pad) + "]";
    int rows = 0;
    const std::vector<std::string_view> tokens = words(rhythm);
    for (size_t k = 0; rows < s.rows; k = (k + 1) % tokens.size()) {
      const std::string_view t = tokens[k];
      const size_t colon = t.find(':');
      const int len = std::atoi(std::string(t.substr(colon + 1)).c_str());
      out += (t[0] == 'C' ? chord_token : std::string("r")) + ":" + std::to_string(len) + " ";
      rows += len;
    }
  }
  return out;
}

std::string rests(int bars) { return "r:" + std::to_string(16 * bars) + " "; }

// Drum bars joined into a grid string.
std::string grid(std::initializer_list<std::string_view> bars) {
  std::string out;
  for (std::string_view b : bars) {
    out += b;
    out += '|';
  }
  return out;
}

// ---- Drum bars -------------------------------------------------------------------

constexpr std::string_view kOff = "................";
constexpr std::string_view kOne = "x...............";
constexpr std::string_view kKick4 = "x...x...x...x...";
constexpr std::string_view kKickA = "x.....x.x.......";
constexpr std::string_view kKickA2 = "x.....x.x.....x.";
constexpr std::string_view kKickHalf = "x.........x.....";
constexpr std::string_view kKickFunk = "x.....x...x..x..";
constexpr std::string_view kKickIntro = "x.......x.......";
constexpr std::string_view kSnare = "....x.......x...";
constexpr std::string_view kSnareFill = "....x.......x.xx";
constexpr std::string_view kSnareHalf = "........x.......";
constexpr std::string_view kSnareFunk = "....x..x.x..x...";
constexpr std::string_view kSnare8 = "x.x.x.x.x.x.x.x.";
constexpr std::string_view kSnare16 = "xxxxxxxxxxxxxxxx";
constexpr std::string_view kSnareBuild = "x...x...x.x.xxxx";
constexpr std::string_view kHat8 = "x.x.x.x.x.x.x.x.";
constexpr std::string_view kHatOff = "..x...x...x...x.";
constexpr std::string_view kHatFunk = "x.x.x.xxx.x.x.xx";
constexpr std::string_view kHatFill = "x.x.x.x.x.x.....";
constexpr std::string_view kTomFill = "........x.x.xx.x";
constexpr std::string_view kTomRoll = "x.x.x.x.x.x.xxxx";

// ---- The tunes -------------------------------------------------------------------

// Theme A, over Am F C G Am F G E.
constexpr std::string_view kThemeA =
    "e5:3 d5:1 c5:2 d5:2 e5:4 a5:4 | g5:3 f5:1 e5:2 f5:2 c5:8 | "
    "e5:3 d5:1 c5:2 b4:2 c5:2 d5:2 e5:4 | d5:6 b4:2 g4:8 | "
    "e5:3 d5:1 c5:2 d5:2 e5:4 a5:2 b5:2 | c6:3 b5:1 a5:2 g5:2 a5:4 f5:4 | "
    "g5:3 f5:1 e5:2 d5:2 b4:4 d5:4 | e5:6 d5:2 b4:4 g#4:4 | ";

// Its answer: the same start, climbing at the end.
constexpr std::string_view kThemeA2 =
    "e5:3 d5:1 c5:2 d5:2 e5:4 a5:4 | g5:3 f5:1 e5:2 f5:2 c5:8 | "
    "e5:3 d5:1 c5:2 b4:2 c5:2 d5:2 e5:4 | d5:6 b4:2 g4:8 | "
    "e5:3 d5:1 c5:2 d5:2 e5:4 a5:2 b5:2 | c6:3 b5:1 a5:2 g5:2 a5:4 f5:4 | "
    "g5:3 f5:1 e5:2 d5:2 e5:2 f5:2 g5:2 b5:2 | g#5:4 b5:4 e6:8 | ";

// The flute's counter-line under theme A.
constexpr std::string_view kCounterA =
    "c5:8 b4:8 | a4:8 c5:8 | g4:16 | d5:8 b4:8 | "
    "c5:8 e5:8 | f5:8 c5:8 | d5:8 b4:8 | b4:8 g#4:8 | ";

// The B part, over Dm Am Bb F Dm Am, and its ending over E E.
constexpr std::string_view kPartB =
    "f5:6 e5:2 d5:4 a5:4 | e5:8 c5:4 e5:4 | f5:6 d5:2 bb4:4 f5:4 | a5:6 g5:2 f5:4 c5:4 | "
    "d5:4 f5:4 a5:4 d6:4 | c6:6 b5:2 a5:4 e5:4 | ";
constexpr std::string_view kPartBEnd = "g#5:8 b5:8 | e6:12 r:4 | ";

// The intro's flute motif, over Am F C G Am F G, and its last bar over E.
constexpr std::string_view kIntroMotif =
    "r:8 e5:2 a5:2 g5:2 e5:2 | f5:8 e5:4 c5:4 | r:8 e5:2 g5:2 c6:2 b5:2 | b5:8 a5:4 g5:4 | "
    "r:8 e5:2 a5:2 b5:2 c6:2 | a5:8 c6:4 a5:4 | g5:8 d6:4 b5:4 | ";
constexpr std::string_view kIntroMotifEnd = "g#5:8 b5:4 r:4 | ";

// Theme B (organ), over F G Em Am F G Am Am.
constexpr std::string_view kThemeB =
    "c5:4 f5:4 a5:6 g5:2 | b5:4 a5:4 g5:6 d5:2 | e5:8 g5:4 b5:4 | c6:4 b5:4 a5:8 | "
    "a5:4 c6:4 f6:6 e6:2 | d6:4 b5:4 g5:6 a5:2 | b5:4 c6:4 e5:8 | a5:12 r:4 | ";

// The flute over theme B, a sixth below.
constexpr std::string_view kCounterB =
    "a4:8 c5:8 | d5:8 b4:8 | g4:8 b4:8 | e5:8 c5:8 | "
    "c5:8 a4:8 | b4:8 d5:8 | e5:8 c5:8 | c5:12 r:4 | ";

// The lead's build at the end of the drift, over Dm Em F G Am G F E.
constexpr std::string_view kDriftBuild =
    "d6:6 c6:2 a5:4 f5:4 | e5:4 g5:4 b5:6 a5:2 | a5:6 g5:2 f5:4 c6:4 | b5:6 a5:2 g5:4 d6:4 | "
    "e6:8 c6:4 a5:4 | b5:4 d6:4 g5:8 | a5:4 c6:4 f6:4 e6:2 d6:2 | e6:4 b5:4 g#5:8 | ";

// The city riff, A dorian, over Am7 D9 Am7 D9 F G and an ending of two bars.
constexpr std::string_view kCityRiff =
    "a5:2 r:1 a5:1 c6:2 a5:2 d6:3 c6:1 a5:2 g5:2 | f#5:4 a5:2 f#5:2 e5:4 d5:4 | "
    "a5:2 r:1 a5:1 c6:2 a5:2 e6:3 d6:1 c6:2 a5:2 | d6:6 c6:2 a5:8 | "
    "c6:2 r:1 c6:1 a5:2 c6:2 f6:4 e6:4 | d6:2 r:1 d6:1 b5:2 d6:2 g6:4 f#6:4 | ";
constexpr std::string_view kCityEnd1 = "e6:6 d6:2 c6:4 a5:4 | a5:12 r:4 | ";
constexpr std::string_view kCityEnd2 = "g#5:4 b5:4 d6:4 e6:4 | e6:12 r:4 | ";

// The tower's breakdown tune (flute), over F G Em Am F G Am Am.
constexpr std::string_view kTowerTune =
    "c5:8 a4:8 | b4:8 d5:8 | e5:12 d5:4 | c5:16 | a5:8 g5:4 f5:4 | g5:8 d5:8 | e5:16 | e5:8 r:8 | ";

// The tower's climbing lead, over Dm Em F G Am G F E, F G E E.
constexpr std::string_view kTowerClimb =
    "a5:8 f5:8 | g5:8 e5:8 | a5:8 c6:8 | b5:8 d6:8 | e6:16 | d6:16 | c6:16 | b5:16 | "
    "a5:4 c6:4 f6:8 | g6:4 f6:4 d6:8 | e6:16 | g#6:16 | ";

// The outro's last phrase (flute), over Am F C G Am F and a held Am.
constexpr std::string_view kOutroTune =
    "e5:16 | f5:8 a5:8 | g5:16 | d5:8 b4:8 | c5:8 e5:8 | f5:8 c6:8 | a5:32 | ";

constexpr const char* kProgA = "Am F C G Am F G E ";
constexpr const char* kProgB = "Dm Am Bb F Dm Am E E ";
constexpr const char* kProgDrift = "F G Em Am F G Am Am ";
constexpr const char* kProgBuild = "Dm Em F G Am G F E ";
constexpr const char* kProgCity = "Am7 D9 Am7 D9 ";
constexpr const char* kProgOutro = "Am F C G Am F G Am ";
constexpr const char* kProgEnding = "Am F C G Am F Am:32 ";

// Bass patterns, one bar each.
constexpr std::string_view kBassOctaves = "R:2 O:2 R:2 O:2 R:2 O:2 R:2 O:2";
constexpr std::string_view kBassPush = "R:2 R:2 O:2 R:2 R:2 O:2 R:2 O:2";
constexpr std::string_view kBassPulse = "R:2 R:2 R:2 R:2 R:2 R:2 R:2 R:2";
constexpr std::string_view kBassHalf = "R:6 R:2 O:4 R:2 R+7:2";
constexpr std::string_view kBassFunk = "R:2 r:1 R:1 O:2 R:1 R:1 r:2 R+10:2 O:2 R+7:2";
// The same over the major chords of A dorian (F, G), whose sevenths would
// leave the mode.
constexpr std::string_view kBassFunkMajor = "R:2 r:1 R:1 O:2 R:1 R:1 r:2 R+7:2 O:2 R+7:2";
constexpr std::string_view kBassWhole = "R:16";
constexpr std::string_view kBassBreakE =
    "e1:4 r:4 e1:2 e1:2 e2:4 | e1:2 r:2 b1:2 d2:2 e2:2 d2:2 b1:2 g1:2 | ";

constexpr std::string_view kStabRhythm = "C:2 r:2 C:2 r:3 C:1 r:2 C:2 r:2";

// Arpeggio orders.
constexpr std::string_view kArpRise = "0 1 2 3 1 2 3 4";
constexpr std::string_view kArpWave = "0 1 2 3 4 3 2 1";
constexpr std::string_view kArpZig = "0 2 1 3";

// Loudness of each voice (carrier TL steps, 0.75 dB each).
constexpr int kBassLevel = 3;
constexpr int kLeadLevel = 1;
constexpr int kOrganLevel = 5;
constexpr int kFluteLevel = 2;
constexpr int kArpLevel = 9;
constexpr int kBellLevel = 9;
constexpr int kPadLevel = 11;
constexpr int kBrassLevel = 7;

Part part(int channel, int first_bar, const Patch& patch, int attenuation, Style style, std::string track,
          int transpose = 0) {
  Part p;
  p.channel = channel;
  p.first_bar = first_bar;
  p.patch = &patch;
  p.attenuation = attenuation;
  p.style = style;
  p.transpose = transpose;
  p.track = std::move(track);
  return p;
}

Part arpeggio(int first_bar, const Patch& patch, int attenuation, std::string_view prog, std::string_view order,
              int rows) {
  Part p = part(kArpChannel, first_bar, patch, attenuation, Style::kArpeggio, arps(prog));
  p.arp_order = std::string(order);
  p.arp_rows = rows;
  return p;
}

// Where the scenes begin, in ticks of the IMF clock (tick_count values).
constexpr int32_t kIntroTick = 120;  // after the instrument set-up
constexpr int32_t kThemeTick = 16060;
constexpr int32_t kDriftTick = 44850;
constexpr int32_t kCityTick = 70480;
constexpr int32_t kTowerTick = 92910;
constexpr int32_t kLinesTick = 115340;
constexpr int32_t kFlightTick = 139370;
constexpr int32_t kEndTick = 163400;  // the outro's 24 bars at the pace of the lines

Section intro() {
  Section s{"intro", kIntroTick, 16, {}, {}};
  const std::string prog = repeat(kProgA, 2);
  s.parts = {
      part(kPadChannel, 0, kPadPatch, kPadLevel, Style::kLegato, pads(prog)),
      arpeggio(0, kBellPatch, kBellLevel, prog, kArpWave, 2),
      part(kBassChannel, 4, kBassPatch, kBassLevel, Style::kNotes,
           bassline("Am F G E", kBassWhole) + bassline(kProgA, kBassPulse)),
      part(kLeadChannel, 8, kFlutePatch, kFluteLevel, Style::kNotes,
           std::string(kIntroMotif) + std::string(kIntroMotifEnd)),
  };
  s.drums.cymbal = grid({kOne, kOff, kOff, kOff, kOne, kOff, kOff, kOff, kOne});
  s.drums.tom = grid({kOff, kOff, kOff, kOff, kOff, kOff, kOff, kTomFill});
  s.drums.tom_pitches = "a3 a3 e3 e3 c3";
  s.drums.kick = grid({kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kKickIntro, kKickIntro, kKickIntro,
                       kKickIntro, kKickIntro, kKickIntro, kKick4, kKick4});
  s.drums.hat = grid({kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kHatOff, kHatOff, kHatOff, kHatOff,
                      kHatOff, kHatOff, kHat8, kHatFill});
  s.drums.snare = grid({kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff,
                        "............x.x.", kSnareBuild});
  return s;
}

Section theme() {
  Section s{"theme", kThemeTick, 28, {}, {}};
  s.parts = {
      part(kBassChannel, 0, kBassPatch, kBassLevel, Style::kNotes,
           bassline(std::string("Am F C G ") + repeat(kProgA, 2), kBassOctaves) +
               bassline("Dm Am Bb F Dm Am", kBassPush) + std::string(kBassBreakE)),
      arpeggio(0, kPluckPatch, kArpLevel, std::string("Am F C G ") + repeat(kProgA, 2) + "Dm Am Bb F Dm Am",
               kArpRise, 1),
      part(kPadChannel, 0, kPadPatch, kPadLevel, Style::kLegato, pads(std::string("Am F C G ") + std::string(kProgA))),
      part(kPadChannel, 12, kPadPatch, kPadLevel, Style::kLegato, pads(kProgA, 2)),
      part(kCounterChannel, 12, kFlutePatch, kFluteLevel + 3, Style::kNotes, std::string(kCounterA)),
      part(kPadChannel, 20, kPadPatch, kPadLevel, Style::kLegato, pads(kProgB)),
      part(kLeadChannel, 4, kLeadPatch, kLeadLevel, Style::kNotes,
           std::string(kThemeA) + std::string(kThemeA2) + std::string(kPartB) + std::string(kPartBEnd)),
  };
  s.drums.cymbal = grid({kOne, kOff, kOff, kOff, kOne, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOne, kOff,
                         kOff, kOff, kOff, kOff, kOff, kOff, kOne});
  std::string kick, snare, hat;
  for (int bar = 0; bar < 26; ++bar) {
    kick += std::string(bar % 4 == 3 ? kKickA2 : kKickA) + "|";
    snare += std::string(bar % 8 == 7 || bar == 3 ? kSnareFill : kSnare) + "|";
    hat += std::string(kHat8) + "|";
  }
  s.drums.kick = kick + grid({kKickIntro, kOne});
  s.drums.snare = snare + grid({"............x.x.", "..............xx"});
  s.drums.hat = hat + grid({kHat8, kOff});
  s.drums.tom = grid({kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff,
                      kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff,
                      "x.x.x.x.x.x.x..."});
  s.drums.tom_pitches = "e3 e3 d3 d3 b2 b2 g2";
  return s;
}

Section drift() {
  Section s{"drift", kDriftTick, 26, {}, {}};
  s.parts = {
      part(kBassChannel, 0, kBassPatch, kBassLevel, Style::kNotes,
           bassline(repeat(kProgDrift, 2), kBassHalf) + bassline(kProgBuild, kBassOctaves) +
               bassline("E E", kBassHalf)),
      arpeggio(0, kPluckPatch, kArpLevel, repeat(kProgDrift, 2) + std::string(kProgBuild), kArpWave, 2),
      part(kPadChannel, 0, kPadPatch, kPadLevel, Style::kLegato, pads(kProgDrift)),
      part(kPadChannel, 8, kPadPatch, kPadLevel, Style::kLegato, pads(kProgDrift, 2)),
      part(kCounterChannel, 8, kFlutePatch, kFluteLevel + 2, Style::kNotes, std::string(kCounterB)),
      part(kPadChannel, 16, kPadPatch, kPadLevel, Style::kLegato, pads(std::string(kProgBuild) + "E E")),
      part(kLeadChannel, 0, kOrganPatch, kOrganLevel, Style::kNotes, repeat(kThemeB, 2)),
      part(kLeadChannel, 16, kLeadPatch, kLeadLevel, Style::kNotes, std::string(kDriftBuild) + rests(2)),
  };
  std::string kick, snare, hat;
  for (int bar = 0; bar < 16; ++bar) {
    kick += std::string(kKickHalf) + "|";
    snare += std::string(bar % 8 == 7 ? "........x.....x." : kSnareHalf) + "|";
    hat += std::string(kHat8) + "|";
  }
  for (int bar = 16; bar < 24; ++bar) {
    kick += std::string(bar % 4 == 3 ? kKickA2 : kKickA) + "|";
    snare += std::string(bar == 23 ? kSnareFill : kSnare) + "|";
    hat += std::string(kHat8) + "|";
  }
  s.drums.kick = kick + grid({kKickIntro, kOff});
  s.drums.snare = snare + grid({kOff, "............xxxx"});
  s.drums.hat = hat + grid({kHat8, kHatFill});
  s.drums.cymbal = grid({kOne, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOne, kOff, kOff, kOff, kOff, kOff, kOff,
                         kOff, kOne, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOne});
  s.drums.tom_pitches = "b2 b2 a2 a2 g2 e2";
  s.drums.tom = grid({kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff,
                      kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, "x.x.x.x.x.x....."});
  return s;
}

Section city() {
  Section s{"city", kCityTick, 22, {}, {}};
  const std::string prog = std::string(kProgCity) + kProgCity + "F G Am7 Am7 " + kProgCity + "F G E7 E7 ";
  s.parts = {
      part(kBassChannel, 0, kBassPatch, kBassLevel, Style::kNotes,
           bassline(std::string(kProgCity) + kProgCity, kBassFunk) + bassline("F G", kBassFunkMajor) +
               bassline(std::string("Am7 Am7 ") + kProgCity, kBassFunk) + bassline("F G", kBassFunkMajor) +
               bassline("E7 E7 Am7 Am7", kBassFunk)),
      part(kPadChannel, 0, kBrassPatch, kBrassLevel, Style::kNotes, stabs(prog, kStabRhythm) + rests(2)),
      part(kLeadChannel, 4, kLeadPatch, kLeadLevel, Style::kNotes,
           std::string(kCityRiff) + std::string(kCityEnd1) + std::string(kCityRiff) + std::string(kCityEnd2)),
      arpeggio(12, kPluckPatch, kArpLevel + 3, std::string(kProgCity) + "F G E7 E7", kArpZig, 1),
  };
  std::string kick, snare, hat;
  for (int bar = 0; bar < 20; ++bar) {
    kick += std::string(kKickFunk) + "|";
    snare += std::string(bar % 4 == 3 ? "....x..x.x..x.xx" : kSnareFunk) + "|";
    hat += std::string(kHatFunk) + "|";
  }
  s.drums.kick = kick + grid({kKickIntro, kOne});
  s.drums.snare = snare + grid({kOff, "............x.xx"});
  s.drums.hat = hat + grid({kHatFunk, kHatFill});
  s.drums.tom = grid({kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff,
                      kOff, kOff, kOff, kOff, kOff, kOff, "x.x.x.x.x.x....."});
  s.drums.tom_pitches = "a3 a3 e3 e3 c3 a2";
  s.drums.cymbal = grid({kOne, kOff, kOff, kOff, kOne, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOne});
  return s;
}

Section tower() {
  Section s{"tower", kTowerTick, 22, {}, {}};
  s.parts = {
      part(kBassChannel, 0, kBassPatch, kBassLevel, Style::kNotes,
           bassline(kProgDrift, kBassWhole) + bassline("Dm Em F G", kBassPulse) +
               bassline("Am G F E F G E E E E", kBassOctaves)),
      arpeggio(0, kBellPatch, kBellLevel, kProgDrift, kArpWave, 2),
      arpeggio(8, kPluckPatch, kArpLevel, std::string(kProgBuild) + "F G E E E E", kArpRise, 1),
      part(kPadChannel, 0, kPadPatch, kPadLevel, Style::kLegato,
           pads(std::string(kProgDrift) + std::string(kProgBuild) + "F G E E E E")),
      part(kLeadChannel, 0, kFlutePatch, kFluteLevel, Style::kNotes, std::string(kTowerTune)),
      part(kLeadChannel, 8, kLeadPatch, kLeadLevel, Style::kNotes, std::string(kTowerClimb) + rests(2)),
  };
  s.drums.hat = repeat(std::string(kHatOff) + "|", 12) + repeat(std::string(kHat8) + "|", 8) + grid({kOff, kOff});
  s.drums.kick = repeat(std::string(kOff) + "|", 8) + repeat(std::string(kKick4) + "|", 12) + grid({kKick4, kKick4});
  s.drums.snare = repeat(std::string(kOff) + "|", 12) + repeat(std::string(kSnare) + "|", 4) +
                  repeat(std::string(kSnare8) + "|", 4) + grid({kSnare16, kSnare16});
  s.drums.tom = repeat(std::string(kOff) + "|", 21) + grid({kTomRoll});
  s.drums.tom_pitches = "e3 d3 c3 b2 a2 g2 e2 e2 e2 e2";
  s.drums.cymbal = grid({kOne, kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOne, kOff, kOff, kOff, kOne, kOff, kOff,
                         kOff, kOne});
  return s;
}

Section lines() {
  Section s{"lines", kLinesTick, 24, {}, {}};
  const std::string theme = "Bm G D A Bm G A F# ";
  const std::string part_b = "Em Bm C G Em Bm F# E";
  s.parts = {
      part(kBassChannel, 0, kBassPatch, kBassLevel, Style::kNotes,
           bassline(theme + theme, kBassOctaves) + bassline(part_b, kBassPush)),
      arpeggio(0, kPluckPatch, kArpLevel, theme + theme + part_b, kArpRise, 1),
      part(kPadChannel, 0, kPadPatch, kPadLevel, Style::kLegato, pads(theme)),
      part(kPadChannel, 8, kPadPatch, kPadLevel, Style::kLegato, pads(theme, 2)),
      part(kCounterChannel, 8, kFlutePatch, kFluteLevel + 3, Style::kNotes, std::string(kCounterA), 2),
      part(kPadChannel, 16, kPadPatch, kPadLevel, Style::kLegato, pads(part_b)),
      part(kLeadChannel, 0, kLeadPatch, kLeadLevel, Style::kNotes,
           std::string(kThemeA) + std::string(kThemeA2) + std::string(kPartB), 2),
      // Back to A minor: F# and then E, the dominant of the next section.
      part(kLeadChannel, 22, kLeadPatch, kLeadLevel, Style::kNotes, "a#5:8 c#6:8 | b5:4 g#5:4 e5:4 c5:2 d5:2 | "),
  };
  std::string kick, snare, hat;
  for (int bar = 0; bar < 24; ++bar) {
    kick += std::string(bar % 4 == 3 ? kKickA2 : kKickA) + "|";
    snare += std::string(bar % 8 == 7 ? kSnareFill : kSnare) + "|";
    hat += std::string(bar == 23 ? kHatFill : kHat8) + "|";
  }
  s.drums.kick = kick;
  s.drums.snare = snare;
  s.drums.hat = hat;
  s.drums.cymbal = grid({kOne, kOff, kOff, kOff, kOne, kOff, kOff, kOff, kOne, kOff, kOff, kOff, kOne, kOff, kOff,
                         kOff, kOne});
  return s;
}

Section flight() {
  Section s{"flight", kFlightTick, 24, {}, {}};
  s.parts = {
      part(kBassChannel, 0, kBassPatch, kBassLevel, Style::kNotes,
           bassline(kProgA, kBassOctaves) + bassline(std::string(kProgOutro) + "Am F C G Am F", kBassWhole) +
               "a1:32"),
      arpeggio(0, kPluckPatch, kArpLevel, kProgA, kArpRise, 1),
      arpeggio(8, kBellPatch, kBellLevel, std::string(kProgOutro) + "Am F C G Am F", kArpWave, 2),
      part(kArpChannel, 22, kBellPatch, kBellLevel, Style::kNotes, "a4:32"),
      part(kPadChannel, 0, kPadPatch, kPadLevel, Style::kLegato, pads(kProgA, 2)),
      part(kCounterChannel, 0, kFlutePatch, kFluteLevel + 3, Style::kNotes, std::string(kCounterA)),
      part(kPadChannel, 8, kPadPatch, kPadLevel, Style::kLegato, pads(std::string(kProgOutro) + kProgEnding)),
      part(kLeadChannel, 0, kLeadPatch, kLeadLevel, Style::kNotes, std::string(kThemeA2)),
      part(kLeadChannel, 8, kFlutePatch, kFluteLevel, Style::kNotes,
           std::string(kIntroMotif) + "a5:16 | " + std::string(kOutroTune)),
  };
  s.drums.kick = repeat(std::string(kKickA) + "|", 7) + grid({kKickA2, kOne});
  s.drums.snare = repeat(std::string(kSnare) + "|", 7) + grid({kSnareFill});
  s.drums.hat = repeat(std::string(kHat8) + "|", 8);
  s.drums.cymbal = grid({kOne, kOff, kOff, kOff, kOne, kOff, kOff, kOff, kOne});
  s.fade_from = 16;
  s.fade_to = 24;
  s.fade_attenuation = 40;
  return s;
}

}  // namespace

const Song& song() {
  static const Song kSong = {{intro(), theme(), drift(), city(), tower(), lines(), flight()}, kEndTick, 1120};
  return kSong;
}

}  // namespace assetgen::music
