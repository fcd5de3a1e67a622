// fontconv - builds the text-mode fonts (code page 437, 8x8 and 8x16) from
// the Linux console fonts of Debian's console-setup-linux package.
//
//   moonvale-fontconv --font-dir DIR --output FILE.cpp
//
// For every code page 437 code the converter takes the glyph of the code's
// Unicode character from the first font in a fixed list that really has it;
// a few codes have a second Unicode character that is accepted as well (the
// fonts give 0x10/0x11 as U+25B6/U+25C0 rather than U+25BA/U+25C4). A font
// "really has" a character only when the glyph it maps the character to is
// not also the glyph of another code page 437 character: the Uni2 fonts, for
// one, show the double-line box characters with the single-line glyphs and
// the triangles 0x1E/0x1F with the arrows 0x18/0x19. Such shared glyphs are
// approximations and are skipped, as are empty glyphs for visible characters.
//
// Drawn by this program instead of taken from a font:
//   * the shades and blocks B0-B2, DB-DF: exact geometric patterns;
//   * the box-drawing characters B3-DA: one procedure for both sizes, so
//     that single and double lines join the same way in every combination;
//   * glyphs that no listed font has, and the 8-line Greek letters, which
//     the fonts draw wrongly (a small hand-drawn table below);
//   * codes 00h, 20h and FFh: blank.
// The output depends on nothing but the font files: the converter is
// deterministic and writes no date or path into the generated file.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

// Code page 437 -> Unicode (0x00 is blank; 0xFF is the no-break space).
constexpr std::array<uint32_t, 256> kCp437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Second choices: the same shape under another Unicode character.
uint32_t alternate(int code) {
  switch (code) {
    case 0x10: return 0x25B6;  // black right-pointing triangle
    case 0x11: return 0x25C0;  // black left-pointing triangle
    default: return 0;
  }
}

// The fonts, in order of preference, for each cell height.
const std::vector<std::string> kFonts8 = {"Uni2-VGA8", "FullGreek-VGA8"};
const std::vector<std::string> kFonts16 = {"Uni2-VGA16", "FullGreek-VGA16"};

// Glyphs the listed fonts have but draw wrongly: in the 8-line VGA fonts
// (every one in the package) the slots of the Greek letters E0h-EEh hold
// the images of other characters (E3h shows three bars, EBh a capital
// sigma, EDh a division sign...), only E1h and E6h being right.
bool distrusted(int height, int code) {
  if (height != 8) return false;
  switch (code) {
    case 0xE0: case 0xE2: case 0xE3: case 0xE4: case 0xE5: case 0xE7:
    case 0xE8: case 0xE9: case 0xEA: case 0xEB: case 0xED: case 0xEE:
      return true;
    default:
      return false;
  }
}

// Our own glyphs, for characters that no listed font has or draws right
// (rows top to bottom, bit 7 = leftmost dot). Drawn after the IBM 8x8
// character set of the period (the CGA/VGA BIOS font).
struct OwnGlyph {
  int height;
  int code;
  std::array<uint8_t, 16> rows;
};
const OwnGlyph kOwnGlyphs[] = {
    {8, 0x9E, {0xF8, 0xCC, 0xCC, 0xFA, 0xC6, 0xCF, 0xC6, 0xC7}},  // peseta sign
    {8, 0xA9, {0x00, 0x00, 0x00, 0xFC, 0xC0, 0xC0, 0x00, 0x00}},  // reversed not sign
    {8, 0xE0, {0x00, 0x00, 0x76, 0xDC, 0xC8, 0xDC, 0x76, 0x00}},  // alpha
    {8, 0xE2, {0x00, 0xFC, 0xCC, 0xC0, 0xC0, 0xC0, 0xC0, 0x00}},  // capital gamma
    {8, 0xE3, {0x00, 0xFE, 0x6C, 0x6C, 0x6C, 0x6C, 0x6C, 0x00}},  // pi
    {8, 0xE4, {0xFC, 0xCC, 0x60, 0x30, 0x60, 0xCC, 0xFC, 0x00}},  // capital sigma
    {8, 0xE5, {0x00, 0x00, 0x7E, 0xD8, 0xD8, 0xD8, 0x70, 0x00}},  // sigma
    {8, 0xE7, {0x00, 0x76, 0xDC, 0x18, 0x18, 0x18, 0x18, 0x00}},  // tau
    {8, 0xE8, {0xFC, 0x30, 0x78, 0xCC, 0xCC, 0x78, 0x30, 0xFC}},  // capital phi
    {8, 0xE9, {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0x6C, 0x38, 0x00}},  // capital theta
    {8, 0xEA, {0x38, 0x6C, 0xC6, 0xC6, 0x6C, 0x6C, 0xEE, 0x00}},  // capital omega
    {8, 0xEB, {0x1C, 0x30, 0x18, 0x7C, 0xCC, 0xCC, 0x78, 0x00}},  // delta
    {8, 0xEC, {0x00, 0x00, 0x7E, 0xDB, 0xDB, 0x7E, 0x00, 0x00}},  // infinity
    {8, 0xED, {0x06, 0x0C, 0x7E, 0xDB, 0xDB, 0x7E, 0x60, 0xC0}},  // phi
    {8, 0xEE, {0x38, 0x60, 0xC0, 0xF8, 0xC0, 0x60, 0x38, 0x00}},  // epsilon
    {8, 0xEF, {0x78, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x00}},  // intersection
    {8, 0xF0, {0x00, 0xFC, 0x00, 0xFC, 0x00, 0xFC, 0x00, 0x00}},  // identical to
};

struct Font {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint8_t>> glyphs;  // height bytes each (width 8)
  std::map<uint32_t, size_t> unicode;        // first glyph of each character
};

bool read_gz(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  uint8_t buf[65536];
  for (;;) {
    int n = gzread(f, buf, sizeof buf);
    if (n < 0) {
      error = "cannot decompress " + path;
      gzclose(f);
      return false;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  gzclose(f);
  return true;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
         static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Parses a PSF1 or PSF2 font with its Unicode table. Only single characters
// are taken from the table (sequences, after 0xFE / 0xFFFE, are skipped).
bool parse_psf(const std::vector<uint8_t>& d, Font& font, std::string& error) {
  if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {
    const uint32_t header = le32(d, 8), flags = le32(d, 12), count = le32(d, 16);
    const uint32_t bytes = le32(d, 20), height = le32(d, 24), width = le32(d, 28);
    if (width != 8 || bytes != height || static_cast<uint64_t>(header) + uint64_t{count} * bytes > d.size()) {
      error = "unsupported PSF2 layout";
      return false;
    }
    font.width = 8;
    font.height = static_cast<int>(height);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* g = d.data() + header + size_t{i} * bytes;
      font.glyphs.emplace_back(g, g + bytes);
    }
    if ((flags & 1) == 0) {
      error = "PSF2 font without a Unicode table";
      return false;
    }
    size_t pos = header + size_t{count} * bytes;
    for (uint32_t i = 0; i < count && pos < d.size(); ++i) {
      bool in_sequence = false;
      while (pos < d.size() && d[pos] != 0xFF) {
        uint8_t b = d[pos];
        if (b == 0xFE) {
          in_sequence = true;
          ++pos;
          continue;
        }
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || pos + static_cast<size_t>(len) > d.size()) {
          error = "bad UTF-8 in the Unicode table";
          return false;
        }
        uint32_t cp = len == 1 ? b : static_cast<uint32_t>(b & (0x7F >> len));
        for (int k = 1; k < len; ++k) cp = cp << 6 | (d[pos + static_cast<size_t>(k)] & 0x3Fu);
        pos += static_cast<size_t>(len);
        if (!in_sequence) font.unicode.emplace(cp, i);
      }
      ++pos;  // the 0xFF terminator
    }
    return true;
  }
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    const int mode = d[2], height = d[3];
    const size_t count = (mode & 1) ? 512 : 256;
    if (4 + count * static_cast<size_t>(height) > d.size()) {
      error = "truncated PSF1 font";
      return false;
    }
    font.width = 8;
    font.height = height;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* g = d.data() + 4 + i * static_cast<size_t>(height);
      font.glyphs.emplace_back(g, g + height);
    }
    if ((mode & 2) == 0) {
      error = "PSF1 font without a Unicode table";
      return false;
    }
    size_t pos = 4 + count * static_cast<size_t>(height);
    for (size_t i = 0; i < count && pos + 1 < d.size(); ++i) {
      bool in_sequence = false;
      for (;;) {
        if (pos + 1 >= d.size()) break;
        uint32_t u = d[pos] | static_cast<uint32_t>(d[pos + 1]) << 8;
        pos += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) {
          in_sequence = true;
          continue;
        }
        if (!in_sequence) font.unicode.emplace(u, i);
      }
    }
    return true;
  }
  error = "not a PSF font";
  return false;
}

using Glyph = std::array<uint8_t, 16>;

// ---- our own drawing ----

// Shades and blocks. The light shade has one dot in four, in the 2x4 tile
// 0x22/0x88; the medium shade is the checkerboard 0x55/0xAA; the dark
// shade is the exact complement of the light one. Half blocks split the
// cell exactly in two (4 of 8 columns, h/2 of h rows).
bool draw_block(int code, int h, Glyph& g) {
  for (int y = 0; y < h; ++y) {
    const bool even = (y & 1) == 0;
    uint8_t v = 0;
    switch (code) {
      case 0xB0: v = even ? 0x22 : 0x88; break;
      case 0xB1: v = even ? 0x55 : 0xAA; break;
      case 0xB2: v = static_cast<uint8_t>(~(even ? 0x22 : 0x88)); break;
      case 0xDB: v = 0xFF; break;
      case 0xDC: v = y >= h / 2 ? 0xFF : 0x00; break;
      case 0xDD: v = 0xF0; break;
      case 0xDE: v = 0x0F; break;
      case 0xDF: v = y < h / 2 ? 0xFF : 0x00; break;
      default: return false;
    }
    g[static_cast<size_t>(y)] = v;
  }
  return true;
}

// Box drawing: the arms (up, down, left, right) of each character, 0 none,
// 1 single line, 2 double line. In code page 437 every character's vertical
// arms are of one kind and its horizontal arms of one kind.
struct Arms {
  int up, down, left, right;
};
bool box_arms(int code, Arms& a) {
  static const std::map<int, Arms> kArms = {
      {0xB3, {1, 1, 0, 0}}, {0xB4, {1, 1, 1, 0}}, {0xB5, {1, 1, 2, 0}}, {0xB6, {2, 2, 1, 0}},
      {0xB7, {0, 2, 1, 0}}, {0xB8, {0, 1, 2, 0}}, {0xB9, {2, 2, 2, 0}}, {0xBA, {2, 2, 0, 0}},
      {0xBB, {0, 2, 2, 0}}, {0xBC, {2, 0, 2, 0}}, {0xBD, {2, 0, 1, 0}}, {0xBE, {1, 0, 2, 0}},
      {0xBF, {0, 1, 1, 0}}, {0xC0, {1, 0, 0, 1}}, {0xC1, {1, 0, 1, 1}}, {0xC2, {0, 1, 1, 1}},
      {0xC3, {1, 1, 0, 1}}, {0xC4, {0, 0, 1, 1}}, {0xC5, {1, 1, 1, 1}}, {0xC6, {1, 1, 0, 2}},
      {0xC7, {2, 2, 0, 1}}, {0xC8, {2, 0, 0, 2}}, {0xC9, {0, 2, 0, 2}}, {0xCA, {2, 0, 2, 2}},
      {0xCB, {0, 2, 2, 2}}, {0xCC, {2, 2, 0, 2}}, {0xCD, {0, 0, 2, 2}}, {0xCE, {2, 2, 2, 2}},
      {0xCF, {1, 0, 2, 2}}, {0xD0, {2, 0, 1, 1}}, {0xD1, {0, 1, 2, 2}}, {0xD2, {0, 2, 1, 1}},
      {0xD3, {2, 0, 0, 1}}, {0xD4, {1, 0, 0, 2}}, {0xD5, {0, 1, 0, 2}}, {0xD6, {0, 2, 0, 1}},
      {0xD7, {2, 2, 1, 1}}, {0xD8, {1, 1, 2, 2}}, {0xD9, {1, 0, 1, 0}}, {0xDA, {0, 1, 0, 1}},
  };
  auto it = kArms.find(code);
  if (it == kArms.end()) return false;
  a = it->second;
  return true;
}

// Geometry (as the VGA fonts draw it): a single vertical line is columns 3-4,
// a double one columns 2-3 and 5-6; a single horizontal line is row
// r = h/2 - 1, a double one rows r-1 and r+1.
bool draw_box(int code, int h, Glyph& g) {
  Arms a{};
  if (!box_arms(code, a)) return false;
  const int r = h / 2 - 1;
  std::array<std::array<bool, 8>, 16> px{};
  auto hline = [&](int y, int x0, int x1) {
    for (int x = x0; x <= x1; ++x) px[static_cast<size_t>(y)][static_cast<size_t>(x)] = true;
  };
  auto vline = [&](int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) px[static_cast<size_t>(y)][static_cast<size_t>(x)] = true;
  };
  const int vk = a.up > a.down ? a.up : a.down;        // vertical kind
  const int hk = a.left > a.right ? a.left : a.right;  // horizontal kind
  if (vk != 2 && hk != 2) {
    // Single lines only.
    if (a.up) { vline(3, 0, r); vline(4, 0, r); }
    if (a.down) { vline(3, r, h - 1); vline(4, r, h - 1); }
    if (a.left) hline(r, 0, 4);
    if (a.right) hline(r, 3, 7);
  } else if (vk == 2 && hk == 2) {
    // Double lines only: every arm is a band (the outline) with its middle
    // line taken out, the middle lines meeting at column 4, row r.
    std::array<std::array<bool, 8>, 16> inner{};
    auto band = [&](int x0, int x1, int y0, int y1, int ix0, int ix1, int iy0, int iy1) {
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) px[static_cast<size_t>(y)][static_cast<size_t>(x)] = true;
      for (int y = iy0; y <= iy1; ++y)
        for (int x = ix0; x <= ix1; ++x) inner[static_cast<size_t>(y)][static_cast<size_t>(x)] = true;
    };
    if (a.up) band(2, 6, 0, r + 1, 4, 4, 0, r);
    if (a.down) band(2, 6, r - 1, h - 1, 4, 4, r, h - 1);
    if (a.left) band(0, 6, r - 1, r + 1, 0, 4, r, r);
    if (a.right) band(2, 7, r - 1, r + 1, 4, 7, r, r);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 8; ++x)
        if (inner[static_cast<size_t>(y)][static_cast<size_t>(x)]) px[static_cast<size_t>(y)][static_cast<size_t>(x)] = false;
  } else if (vk == 2) {
    // Double vertical, single horizontal. A horizontal arm stops at the near
    // stroke when the double line runs through, else it reaches the far one;
    // with both arms it crosses the whole cell.
    const bool through = a.up && a.down;
    if (a.up) { vline(2, 0, r); vline(3, 0, r); vline(5, 0, r); vline(6, 0, r); }
    if (a.down) { vline(2, r, h - 1); vline(3, r, h - 1); vline(5, r, h - 1); vline(6, r, h - 1); }
    if (a.left && a.right) {
      hline(r, 0, 7);
    } else if (a.left) {
      hline(r, 0, through ? 3 : 6);
    } else if (a.right) {
      hline(r, through ? 5 : 2, 7);
    }
  } else {
    // Single vertical, double horizontal: the same rule turned by 90 degrees.
    const bool through = a.left && a.right;
    if (a.left) { hline(r - 1, 0, 4); hline(r + 1, 0, 4); }
    if (a.right) { hline(r - 1, 3, 7); hline(r + 1, 3, 7); }
    if (through) { hline(r - 1, 0, 7); hline(r + 1, 0, 7); }
    if (a.up || a.down) {
      int y0 = 0, y1 = h - 1;
      if (a.up && !a.down) y1 = through ? r - 1 : r + 1;
      if (a.down && !a.up) y0 = through ? r + 1 : r - 1;
      vline(3, y0, y1);
      vline(4, y0, y1);
    }
  }
  for (int y = 0; y < h; ++y) {
    uint8_t v = 0;
    for (int x = 0; x < 8; ++x)
      if (px[static_cast<size_t>(y)][static_cast<size_t>(x)]) v = static_cast<uint8_t>(v | (0x80 >> x));
    g[static_cast<size_t>(y)] = v;
  }
  return true;
}

// ---- choosing glyphs from the fonts ----

bool glyph_empty(const std::vector<uint8_t>& g) {
  for (uint8_t b : g)
    if (b != 0) return false;
  return true;
}

// Whether `font` has a faithful glyph for character `cp` standing for code
// page 437 code `code`; returns the glyph index.
bool font_has(const Font& font, int code, uint32_t cp, size_t& index) {
  auto it = font.unicode.find(cp);
  if (it == font.unicode.end()) return false;
  index = it->second;
  if (glyph_empty(font.glyphs[index])) return false;
  for (int other = 1; other < 256; ++other) {
    if (other == code || other == 0x20 || other == 0xFF) continue;
    for (uint32_t ocp : {kCp437[static_cast<size_t>(other)], alternate(other)}) {
      if (ocp == 0) continue;
      auto o = font.unicode.find(ocp);
      if (o != font.unicode.end() && o->second == index) return false;
    }
  }
  return true;
}

struct Choice {
  Glyph glyph{};
  std::string source;
};

char hexdigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }
std::string hex4(uint32_t v) {
  std::string s = "U+";
  for (int sh = 12; sh >= 0; sh -= 4) s += hexdigit(v >> sh);
  return s;
}

bool build(const std::vector<Font>& fonts, int h, std::array<Choice, 256>& out, std::string& error) {
  for (int code = 0; code < 256; ++code) {
    Choice& c = out[static_cast<size_t>(code)];
    if (code == 0x00 || code == 0x20 || code == 0xFF) {
      c.source = "blank";
      continue;
    }
    if (draw_block(code, h, c.glyph)) {
      c.source = "own: block pattern";
      continue;
    }
    if (draw_box(code, h, c.glyph)) {
      c.source = "own: box drawing";
      continue;
    }
    bool found = false;
    for (uint32_t cp : {kCp437[static_cast<size_t>(code)], alternate(code)}) {
      if (cp == 0 || found || distrusted(h, code)) continue;
      for (const Font& f : fonts) {
        size_t index = 0;
        if (font_has(f, code, cp, index)) {
          for (int y = 0; y < h; ++y) c.glyph[static_cast<size_t>(y)] = f.glyphs[index][static_cast<size_t>(y)];
          c.source = f.name + " " + hex4(cp);
          found = true;
          break;
        }
      }
    }
    if (found) continue;
    for (const OwnGlyph& o : kOwnGlyphs) {
      if (o.height == h && o.code == code) {
        c.glyph = o.rows;
        c.source = "own: hand-drawn";
        found = true;
      }
    }
    if (!found) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "no glyph for code %02X (%s) in the %d-line fonts", code,
                    hex4(kCp437[static_cast<size_t>(code)]).c_str(), h);
      error = buf;
      return false;
    }
  }
  return true;
}

void emit(std::string& s, const char* name, int h, const std::array<Choice, 256>& glyphs) {
  s += "const uint8_t ";
  s += name;
  s += "[256][" + std::to_string(h) + "] = {\n";
  for (int code = 0; code < 256; ++code) {
    const Choice& c = glyphs[static_cast<size_t>(code)];
    s += "    {";
    for (int y = 0; y < h; ++y) {
      if (y) s += ", ";
      s += "0x";
      s += hexdigit(c.glyph[static_cast<size_t>(y)] >> 4);
      s += hexdigit(c.glyph[static_cast<size_t>(y)]);
    }
    s += "},  // ";
    s += hexdigit(static_cast<unsigned>(code) >> 4);
    s += hexdigit(static_cast<unsigned>(code));
    s += "h " + c.source + "\n";
  }
  s += "};\n";
}

bool load_list(const std::string& dir, const std::vector<std::string>& names, int h, std::vector<Font>& fonts,
               std::string& error) {
  for (const std::string& n : names) {
    std::vector<uint8_t> data;
    const std::string path = dir + "/" + n + ".psf.gz";
    if (!read_gz(path, data, error)) return false;
    Font f;
    f.name = n;
    if (!parse_psf(data, f, error)) {
      error = path + ": " + error;
      return false;
    }
    if (f.height != h) {
      error = path + ": expected " + std::to_string(h) + " lines a glyph";
      return false;
    }
    fonts.push_back(std::move(f));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, output;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--font-dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--output" && i + 1 < argc) {
      output = argv[++i];
    } else {
      std::fprintf(stderr, "usage: moonvale-fontconv --font-dir DIR --output FILE.cpp\n");
      return 2;
    }
  }
  if (dir.empty() || output.empty()) {
    std::fprintf(stderr, "usage: moonvale-fontconv --font-dir DIR --output FILE.cpp\n");
    return 2;
  }
  std::string error;
  std::vector<Font> fonts8, fonts16;
  std::array<Choice, 256> g8{}, g16{};
  if (!load_list(dir, kFonts8, 8, fonts8, error) || !load_list(dir, kFonts16, 16, fonts16, error) ||
      !build(fonts8, 8, g8, error) || !build(fonts16, 16, g16, error)) {
    std::fprintf(stderr, "moonvale-fontconv: %s (fonts come from the Debian package console-setup-linux)\n",
                 error.c_str());
    return 1;
  }
  std::string s;
  s += "// Generated by moonvale-fontconv from the console fonts of Debian's\n";
  s += "// console-setup-linux package (see docs/DISPLAY.md). Do not edit.\n";
  s += "// Code page 437 order; one byte a glyph row, bit 7 = leftmost dot.\n";
  s += "#include \"pc/font.h\"\n\nnamespace pc {\n\n";
  emit(s, "kFont8x8", 8, g8);
  s += "\n";
  emit(s, "kFont8x16", 16, g16);
  s += "\n}  // namespace pc\n";
  const std::string tmp = output + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "moonvale-fontconv: cannot write %s\n", tmp.c_str());
    return 1;
  }
  const bool ok = std::fwrite(s.data(), 1, s.size(), f) == s.size();
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), output.c_str()) != 0) {
    std::remove(tmp.c_str());
    std::fprintf(stderr, "moonvale-fontconv: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
