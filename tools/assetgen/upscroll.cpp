// upscroll.pcx: the credits roll, 160x720, that the tunnel scrolls through
// its texture.
//
// The tunnel reads the first 49664 pixels (310 rows) of this picture and
// turns each value c into a multiplier 3 - c of its angle-and-depth pattern,
// so the picture is drawn in a handful of small values, each a distinct
// texture in the tunnel:
//   2  background: the plain pattern (multiplier 1)
//   0  letters: the pattern at three times its frequency
//   3  the letters' shadow: black holes (multiplier 0)
//   1  rules between sections: twice the frequency
//   4  scattered stars: the pattern reversed
//   5  ornaments on the rules
// The tunnel samples every other column and shows each picture row four
// screen rows tall, so every stroke is two pixels wide. The file's palette
// (used only to look at the picture) shows the letters gold on night blue.
#include <algorithm>
#include <string>
#include <vector>

#include "font5x7.h"
#include "pictures.h"

namespace assetgen {

namespace {

enum : uint8_t { kLetter = 0, kRule = 1, kBack = 2, kShade = 3, kStarValue = 4, kOrnament = 5 };

struct Line {
  const char* text;
  int scale;  // 2: 10x14 glyphs, 3: 15x21
};

// "-" draws a rule, "" leaves a gap.
const Line kCredits[] = {
    {"", 2},          {"MOONVALE", 3}, {"", 2},           {"A REAL TIME", 2}, {"SHOW IN", 2},
    {"SEVEN SCENES", 2}, {"-", 2},     {"CODE", 2},       {"KESTREL", 2},     {"NIGHTJAR", 2},
    {"-", 2},         {"GRAPHICS", 2}, {"VESPER", 2},     {"-", 2},           {"MUSIC", 2},
    {"HALCYON", 2},   {"-", 2},        {"3D MODEL", 2},   {"TALLOW", 2},      {"-", 2},
    {"MADE ON OUR", 2}, {"OWN VIRTUAL", 2}, {"PC", 2},    {"-", 2},           {"GREETINGS TO", 2},
    {"ALL WHO STAY", 2}, {"UP LATE", 2}, {"-", 2},        {"SEE YOU", 2},     {"UNDER THE", 2},
    {"MOON", 2},      {"", 2},         {"*", 3},
};

void draw_text(Picture& pic, const std::string& text, int top, int scale) {
  const int advance = 6 * scale;
  const int width = static_cast<int>(text.size()) * advance - scale;
  const int left = ((pic.width - width) / 2) & ~1;  // strokes start on sampled columns
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char* rows = glyph5x7(text[i]);
    for (int gy = 0; gy < 7; ++gy) {
      for (int gx = 0; gx < 5; ++gx) {
        if (!(rows[gy] & (0x10 >> gx))) continue;
        for (int sy = 0; sy < scale; ++sy) {
          for (int sx = 0; sx < scale; ++sx) {
            const int x = left + static_cast<int>(i) * advance + gx * scale + sx;
            const int y = top + gy * scale + sy;
            if (x < 0 || x >= pic.width || y < 0 || y >= pic.height) continue;
            pic.at(x, y) = kLetter;
            // Shadow two pixels down and right, where nothing else is drawn.
            const int shx = x + 2, shy = y + 2;
            if (shx < pic.width && shy < pic.height && pic.at(shx, shy) == kBack) pic.at(shx, shy) = kShade;
          }
        }
      }
    }
  }
}

void draw_rule(Picture& pic, int y) {
  for (int x = 24; x < pic.width - 24; ++x) {
    pic.at(x, y) = kRule;
    pic.at(x, y + 1) = kRule;
  }
  // A small diamond in the middle and at both ends.
  for (int cx : {24, pic.width / 2, pic.width - 26}) {
    for (int dy = -3; dy <= 4; ++dy) {
      const int half = 4 - (dy < 1 ? 1 - dy : dy) + 1;
      for (int dx = -half; dx < half; ++dx) {
        const int x = cx + dx, yy = y + dy;
        if (x >= 0 && x < pic.width && yy >= 0 && yy < pic.height) pic.at(x, yy) = kOrnament;
      }
    }
  }
}

}  // namespace

Picture make_upscroll() {
  Picture pic("upscroll.pcx", 160, 720);
  std::fill(pic.pixels.begin(), pic.pixels.end(), kBack);
  // Stars first, two pixels wide; the lettering draws over them.
  Rng rng(720);
  for (int i = 0; i < 140; ++i) {
    const int x = rng.range(0, 79) * 2, y = rng.range(0, 719);
    pic.at(x, y) = kStarValue;
    pic.at(x + 1, y) = kStarValue;
  }
  int y = 4;
  for (const Line& line : kCredits) {
    const std::string text = line.text;
    if (text == "-") {
      draw_rule(pic, y + 6);
      y += 18;
    } else {
      if (!text.empty()) draw_text(pic, text, y, line.scale);
      y += 7 * line.scale + 7;
    }
  }

  Palette6& pal = pic.palette;
  pal[kLetter] = to6(hex(0xFFE6A0));
  pal[kRule] = to6(hex(0x48B8E0));
  pal[kBack] = to6(hex(0x0A0C30));
  pal[kShade] = to6(hex(0x000000));
  pal[kStarValue] = to6(hex(0x8088C8));
  pal[kOrnament] = to6(hex(0xE05890));
  return pic;
}

}  // namespace assetgen
