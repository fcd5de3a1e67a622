// upscroll.pcx: the credits roll, 160x720, that the tunnel scrolls through
// its texture.
//
// The tunnel turns a texel c of this picture into a multiplier
// v = (3 - c) OR (W >> 1) of its angle-and-depth pattern q, where W (-31..31)
// is the sine wave of the screen row and changes from row to row and frame to
// frame. The picture therefore holds only two values:
//
//   4  background: 3 - 4 wraps to 0xFF, so v is 0xFF (-1) whatever the wave,
//      and the pattern shows cleanly as rings round the centre;
//   3  letters: v is W >> 1, the wave itself, a different multiplier on
//      almost every row (-1 only where W is -1 or -2), so the letters show
//      as a shimmer of every colour, the one texture that stands out from the
//      rings on every row and every frame (any other value either vanishes
//      into the rings on half the rows or shimmers no more strongly).
//
// Geometry as the effect reads it: one texel in two across (column 2k for
// screen columns 4k..4k+3, of which the screen shows two, the others staying
// black) and one picture row for four screen rows, rows
// (tunnel_row_base + r) / 2 with tunnel_row_base = scene_time / 4. The
// screen shows 50 picture rows, the top one at scene_time / 8, so the roll
// moves up one picture row per 8 units of scene time and the scene reads
// rows 0..309, of which rows 0..299 reach the screen by scene time 2000.
//
// The shimmer is fine-grained, so the lettering is heavy rather than fine: a
// 3x5 font (font3x5.h) with every dot four sampled columns by four rows, that
// is 16 x 16 screen pixels, strokes as thick as the gaps between them and
// glyphs of 48 x 80 pixels. The middle of the screen is the tunnel's far end,
// where the depth wraps fastest and swallows any letter, so each word is
// split over the two walls, two letters a side, with an aisle of 80 pixels
// between them for the rings. Rows 0..49 are left empty (the tunnel alone
// while the show opens) and the last word ends above row 300.
#include <algorithm>
#include <string>

#include "font3x5.h"
#include "pictures.h"

namespace assetgen {

namespace {

enum : uint8_t { kLetter = 3, kBack = 4 };

constexpr int kSampledColumns = 80;  // texel columns 0, 2, ..., 158
constexpr int kDotColumns = 4;       // sampled columns a font dot
constexpr int kDotRows = 4;          // picture rows a font dot
constexpr int kLetterGap = 4;        // sampled columns between letters
constexpr int kAisle = 20;           // sampled columns left clear in the middle
constexpr int kLetterAdvance = 3 * kDotColumns + kLetterGap;

struct Word {
  const char* text;
  int top;  // picture row of the glyphs' top
};

// Title, three credits (role above name), farewell: four-letter words, 20
// rows tall and 6 rows apart.
const Word kRoll[] = {
    {"MOON", 54},  {"VALE", 80},  {"CODE", 106}, {"WREN", 132}, {"DRAW", 158},
    {"TERN", 184}, {"SONG", 210}, {"LARK", 236}, {"CIAO", 262},
};

// Fills one sampled column (both picture columns of the pair, so that the
// picture looks right flat too) at picture row y.
void put_sampled(Picture& pic, int column, int y, uint8_t value) {
  if (column < 0 || column >= kSampledColumns || y < 0 || y >= pic.height) return;
  pic.at(2 * column, y) = value;
  pic.at(2 * column + 1, y) = value;
}

// Draws `text` from sampled column `left`.
void draw_letters(Picture& pic, const std::string& text, int left, int top) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char* rows = glyph3x5(text[i]);
    for (int gy = 0; gy < 5; ++gy) {
      for (int gx = 0; gx < 3; ++gx) {
        if (!(rows[gy] & (4 >> gx))) continue;
        for (int sy = 0; sy < kDotRows; ++sy) {
          for (int sx = 0; sx < kDotColumns; ++sx) {
            put_sampled(pic, left + static_cast<int>(i) * kLetterAdvance + gx * kDotColumns + sx,
                        top + gy * kDotRows + sy, kLetter);
          }
        }
      }
    }
  }
}

// A word on the two walls: its first half ends at the aisle, the rest
// starts after it.
void draw_word(Picture& pic, const Word& word) {
  const std::string text = word.text;
  const std::string first = text.substr(0, (text.size() + 1) / 2);
  const std::string second = text.substr(first.size());
  const int aisle_left = (kSampledColumns - kAisle) / 2;
  const int first_width = static_cast<int>(first.size()) * kLetterAdvance - kLetterGap;
  draw_letters(pic, first, aisle_left - first_width, word.top);
  draw_letters(pic, second, aisle_left + kAisle, word.top);
}

}  // namespace

Picture make_upscroll() {
  Picture pic("upscroll.pcx", 160, 720);
  std::fill(pic.pixels.begin(), pic.pixels.end(), kBack);
  for (const Word& word : kRoll) draw_word(pic, word);

  // Only for looking at the file: gold letters on night blue.
  pic.palette[kLetter] = to6(hex(0xFFE6A0));
  pic.palette[kBack] = to6(hex(0x0A0C30));
  return pic;
}

}  // namespace assetgen
