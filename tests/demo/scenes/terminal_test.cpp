// Tests of the terminal scene (scene 0).
#include "scenes/terminal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "demo/scenes/scene_fixture.h"

namespace scene_test {
namespace {

constexpr uint32_t kPageBytes = 8000;  // 80 x 50 cells

// The 80x50 page worked out here from the scene's description. Random
// characters are replayed from the run-time generator with the seed the
// drawing pass started from.
struct Page {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kPageBytes, 0);
  uint8_t& ch(int row, int col) { return bytes[static_cast<uint32_t>((row * 80 + col) * 2)]; }
  uint8_t& attr(int row, int col) { return bytes[static_cast<uint32_t>((row * 80 + col) * 2 + 1)]; }
};

struct BoxPlace {
  int col;
  int row;
  int mode;
};

// Boxes drawn at T, in drawing order.
std::vector<BoxPlace> boxes_at(int32_t T) {
  const int s4 = wave_sin[(4 * T) % 255];
  const int c2 = wave_cos[(2 * T) % 255];
  std::vector<BoxPlace> out;
  for (int k = 0; k < 3; ++k) {
    const bool drawn = (T > 300 && T < 600) || (T > 600 && k == 1);
    if (drawn) out.push_back({(s4 >> (k + 4)) + 15, (c2 >> 6) + 15 * k + 3, k % 2});
  }
  return out;
}

bool overlay_at(int32_t T) { return (T > 150 && T < 170) || T > 190; }

// frame_present: whether the animation frame of T was put into xms_anim
// (frames not put read as zeros).
void model_animation(Page& page, int32_t T, bool frame_present) {
  const uint32_t f = static_cast<uint32_t>((T / 2) % 100);
  for (int r = 0; r < 50; ++r) {
    for (int c = 0; c < 80; ++c) {
      const uint8_t pixel = frame_present ? anim_byte(f, static_cast<uint32_t>(4 * r * 320 + 4 * c)) : 0;
      const int q = static_cast<int8_t>(pixel) >> 4;
      const uint8_t character = static_cast<uint8_t>((q * T) >> 8);
      page.ch(r, c) = character;
      page.attr(r, c) = static_cast<uint8_t>(160 - 4 * character);
    }
  }
}

void model_overlay(Page& page, int32_t T) {
  const uint8_t m = static_cast<uint8_t>((T + 160) >> 7);
  for (int i = 0; i < 44; ++i) {
    const int w = wave_chirp[((T + i) >> 2) & 255];
    const int base = static_cast<int16_t>(w + i + T);
    for (int j = 0; j < 74; ++j) {
      const int a = wave_sin[(2 * j) & (T >> 4) & 255];
      const int b = wave_chirp[(T + j + base + 156) & 255];
      const uint8_t d = static_cast<uint8_t>((b * base) - a);
      page.ch(i + 3, j + 3) |= static_cast<uint8_t>(d + 16);
      page.attr(i + 3, j + 3) = static_cast<uint8_t>(page.attr(i + 3, j + 3) + (d & m) + 120);
    }
  }
}

void model_cell(Page& page, int row, int col, uint8_t character, uint8_t v, int mode) {
  page.ch(row, col) = character;
  page.attr(row, col) = mode == 0 ? static_cast<uint8_t>(page.attr(row, col) + v) : v;
}

void model_box(Page& page, const BoxPlace& box, int32_t T) {
  int line = 0;
  int col = 0;
  for (const char* p = title_banner; *p != 0; ++p) {
    if (*p == '\n') {
      ++line;
      col = 0;
      continue;
    }
    if (*p == ' ') {
      model_cell(page, box.row + line, box.col + col, static_cast<uint8_t>(176 + dos_rand() % 3),
                 static_cast<uint8_t>((T >> 6) + 4), box.mode);
    } else {
      model_cell(page, box.row + line, box.col + col, static_cast<uint8_t>(*p + 87 + dos_rand() % 2), 0x70, box.mode);
    }
    ++col;
  }
  const int s = (T - 301) >> 1;
  const int v = wave_sin[(4 * T) & 255];
  const int e = wave_sin[(16 * T) & 255];
  for (int n = 0; n < 36 && s + n < 288; ++n) {
    const uint8_t g = static_cast<uint8_t>(story_text[s + n]);
    if (v < 64) {
      model_cell(page, box.row + 4, box.col + 8 + n, static_cast<uint8_t>(g + dos_rand() % 2),
                 static_cast<uint8_t>(g + e), box.mode);
    } else {
      model_cell(page, box.row + 4, box.col + 8 + n, g, 15, box.mode);
    }
  }
}

Page model_page(int32_t T, bool frame_present, unsigned seed) {
  Page page;
  if (T < 800) model_animation(page, T, frame_present);
  if (T > 100 && overlay_at(T)) model_overlay(page, T);
  dos_srand(seed);
  if (T > 100) {
    for (const BoxPlace& box : boxes_at(T)) model_box(page, box, T);
  }
  return page;
}

class TerminalTest : public SceneFixture {
 protected:
  TerminalTest() {
    scene = 0;
    set_video_mode(0x03);
    text_mode_enter();
  }

  // Draws the pass of scene_time T at absolute time 1000 (t = tick_count >> 5),
  // with the generator seeded with `seed`.
  void draw_at(int32_t T, unsigned seed = 7, int32_t t = 1000) {
    dos_srand(seed);
    ASSERT_EQ(60, draw(terminal_frame, t * 32 + 31, (t - T) * 32));
    ASSERT_EQ(T, scene_time);
  }

  // What was presented, as a page.
  Page shown() const {
    Page page;
    for (uint32_t i = 0; i < kPageBytes; ++i) page.bytes[i] = text_screen(i);
    return page;
  }

  void expect_shown(const Page& want) const {
    const Page got = shown();
    for (uint32_t i = 0; i < kPageBytes; ++i) {
      ASSERT_EQ(want.bytes[i], got.bytes[i])
          << "row " << i / 160 << " column " << i % 160 / 2 << (i % 2 ? " attribute" : " character");
    }
  }
};

TEST_F(TerminalTest, BannerIsAFramedTitleOfThirteenLines) {
  ASSERT_EQ(611u, std::strlen(title_banner));
  std::vector<std::string> lines;
  for (const char* p = title_banner; *p != 0;) {
    const char* end = std::strchr(p, '\n');
    ASSERT_NE(nullptr, end);
    lines.emplace_back(p, end);
    p = end + 1;
  }
  ASSERT_EQ(13u, lines.size());
  for (const std::string& line : lines) {
    ASSERT_EQ(46u, line.size());
    EXPECT_EQ(std::string::npos, line.find_first_not_of("ZXY "));
  }
  EXPECT_EQ(std::string(46, 'Z'), lines[0]);
  EXPECT_EQ("Z" + std::string(45, 'X'), lines[12]);
  for (int i = 1; i <= 11; ++i) {
    EXPECT_EQ('Z', lines[i].front());
    EXPECT_EQ('X', lines[i].back());
  }
  // Lines 1 and 11 are empty inside the frame; lines 2 to 10 hold eight
  // letters, separated by columns that are blank on every line.
  EXPECT_EQ("Z" + std::string(44, ' ') + "X", lines[1]);
  EXPECT_EQ("Z" + std::string(44, ' ') + "X", lines[11]);
  int letters = 0;
  bool in_letter = false;
  for (int col = 1; col <= 44; ++col) {
    bool blank = true;
    for (int i = 2; i <= 10; ++i) blank = blank && lines[i][col] == ' ';
    if (!blank && !in_letter) ++letters;
    in_letter = !blank;
  }
  EXPECT_EQ(8, letters);
}

TEST_F(TerminalTest, StoryTextIsTheQuotedLine) {
  ASSERT_EQ(288u, std::strlen(story_text));
  EXPECT_EQ(0, std::strncmp(story_text, "** ACCESS CONTROL TERMINAL V. 1.922A* connection", 48));
  EXPECT_EQ(0, std::strcmp(story_text + 234, "OVERDRIVEEEEEEEEE!... now loading all memory backups.."));
}

TEST_F(TerminalTest, SceneTimeZeroIsCharacterZeroOnAttribute160) {
  put_anim_frame(0);  // fetched, but every product with T = 0 is 0
  draw_at(0);
  for (uint32_t i = 0; i < kPageBytes; i += 2) {
    ASSERT_EQ(0, text_screen(i)) << i;
    ASSERT_EQ(160, text_screen(i + 1)) << i;
  }
  for (uint32_t i = kPageBytes; i < kTextBytes; ++i) ASSERT_EQ(0, text_screen(i)) << i;
  EXPECT_TRUE(guards_intact());
}

TEST_F(TerminalTest, AnimationShowsUntil799) {
  struct Case {
    int32_t T;
    bool animation;
  };
  put_anim_frame(0);
  put_anim_frame(99);
  for (const Case c : {Case{799, true}, Case{800, false}, Case{801, false}, Case{1000, false}}) {
    SCOPED_TRACE(c.T);
    draw_at(c.T, 5);
    expect_shown(model_page(c.T, true, 5));
    // Rows 0 to 2 lie above the overlay and the boxes: only the animation
    // reaches them.
    bool any = false;
    for (uint32_t i = 0; i < 3 * 160; ++i) any = any || text_screen(i) != 0;
    EXPECT_EQ(c.animation, any);
  }
}

TEST_F(TerminalTest, OverlayWindows) {
  struct Case {
    int32_t T;
    bool overlay;
  };
  // No frame is put: the animation shows character 0 on attribute 160.
  for (const Case c : {Case{101, false}, Case{150, false}, Case{151, true}, Case{169, true}, Case{170, false},
                       Case{190, false}, Case{191, true}, Case{300, true}}) {
    SCOPED_TRACE(c.T);
    ASSERT_EQ(c.overlay, overlay_at(c.T));
    draw_at(c.T);
    expect_shown(model_page(c.T, false, 7));
    bool all_blank = true;
    for (uint32_t i = 0; i < kPageBytes; i += 2)
      all_blank = all_blank && text_screen(i) == 0 && text_screen(i + 1) == 160;
    EXPECT_EQ(!c.overlay, all_blank);
  }
}

TEST_F(TerminalTest, BoxesByTime) {
  struct Case {
    int32_t T;
    size_t boxes;
  };
  for (const Case c : {Case{300, 0}, Case{301, 3}, Case{450, 3}, Case{599, 3}, Case{600, 0}, Case{601, 1}, Case{877, 1},
                       Case{1000, 1}}) {
    SCOPED_TRACE(c.T);
    const std::vector<BoxPlace> boxes = boxes_at(c.T);
    ASSERT_EQ(c.boxes, boxes.size());
    draw_at(c.T, 11);
    // Only the boxes draw random characters.
    const int drawn_after = dos_rand();
    expect_shown(model_page(c.T, false, 11));
    dos_srand(11);
    Page scratch;
    for (const BoxPlace& box : boxes) model_box(scratch, box, c.T);
    EXPECT_EQ(dos_rand(), drawn_after);
    // Each box's top line is 46 'Z' shades (177 or 178).
    for (const BoxPlace& box : boxes) {
      for (int col = 0; col < 46; ++col) {
        const uint8_t ch = text_screen(static_cast<uint32_t>((box.row * 80 + box.col + col) * 2));
        ASSERT_TRUE(ch == 177 || ch == 178) << col;
      }
    }
  }
}

TEST_F(TerminalTest, BoxPositionsStayOnScreen) {
  // Columns 7..22, 11..18, 13..16 and rows 1..4, 16..19, 31..34 for boxes
  // 0, 1, 2, whatever T; a box is 46 x 13 cells.
  const int min_col[3] = {7, 11, 13}, max_col[3] = {22, 18, 16};
  const int min_row[3] = {1, 16, 31}, max_row[3] = {4, 19, 34};
  for (int32_t T = 301; T < 1500; ++T) {
    const std::vector<BoxPlace> boxes = boxes_at(T);
    for (size_t i = 0; i < boxes.size(); ++i) {
      const int k = boxes.size() == 1 ? 1 : static_cast<int>(i);
      ASSERT_GE(boxes[i].col, min_col[k]) << T;
      ASSERT_LE(boxes[i].col, max_col[k]) << T;
      ASSERT_GE(boxes[i].row, min_row[k]) << T;
      ASSERT_LE(boxes[i].row, max_row[k]) << T;
      ASSERT_LE(boxes[i].col + 45, 79);
      ASSERT_LE(boxes[i].row + 12, 49);
    }
  }
  // And where the scene puts them: a mode 1 box replaces the attributes
  // of its letters with 0x70.
  draw_at(450);
  const BoxPlace box = boxes_at(450)[1];
  EXPECT_EQ(1, box.mode);
  EXPECT_EQ(0x70, text_screen(static_cast<uint32_t>((box.row * 80 + box.col) * 2 + 1)));
  EXPECT_EQ(0x70, text_screen(static_cast<uint32_t>(((box.row + 12) * 80 + box.col + 45) * 2 + 1)));
}

TEST_F(TerminalTest, StoryWindowScrollsAlongTheLine) {
  struct Case {
    int32_t T;
    int first;  // index of the story character in the window's first cell
    int shown;  // story characters drawn
  };
  for (const Case c : {Case{301, 0, 36}, Case{303, 1, 36}, Case{875, 287, 1}, Case{876, 287, 1}, Case{877, 288, 0}}) {
    SCOPED_TRACE(c.T);
    draw_at(c.T, 3);
    expect_shown(model_page(c.T, false, 3));
    // The mode 1 box (k = 1) stores the story characters as they are (or
    // one higher while the sine is below 64).
    const BoxPlace box = boxes_at(c.T)[boxes_at(c.T).size() == 1 ? 0 : 1];
    ASSERT_EQ(1, box.mode);
    const int v = wave_sin[(4 * c.T) & 255];
    const int e = wave_sin[(16 * c.T) & 255];
    for (int n = 0; n < c.shown; ++n) {
      const uint32_t cell = static_cast<uint32_t>(((box.row + 4) * 80 + box.col + 8 + n) * 2);
      const uint8_t g = static_cast<uint8_t>(story_text[c.first + n]);
      const int step = text_screen(cell) - g;
      EXPECT_TRUE(step == 0 || (v < 64 && step == 1)) << n;
      EXPECT_EQ(v < 64 ? static_cast<uint8_t>(g + e) : 15, text_screen(cell + 1)) << n;
    }
    // Past the last story character the banner's line 4 shows through.
    for (int n = c.shown; n < 36; ++n) {
      const uint32_t cell = static_cast<uint32_t>(((box.row + 4) * 80 + box.col + 8 + n) * 2);
      EXPECT_TRUE(text_screen(cell) >= 175 && text_screen(cell) <= 178) << n;
    }
  }
}

TEST_F(TerminalTest, EndsAfterAbsoluteTime1400AndPresentsTheEndingFrame) {
  struct Case {
    int32_t t;  // tick_count >> 5
    int32_t T;  // scene_time
    bool ends;
  };
  for (const Case c : {Case{1400, 900, false}, Case{1401, 900, true}, Case{1401, 0, true}, Case{1400, 1300, false},
                       Case{2000, 500, true}}) {
    SCOPED_TRACE(testing::Message() << c.t << " " << c.T);
    scene = 0;
    scene_switch_pending = 0;
    draw_at(c.T, 9, c.t);
    EXPECT_EQ(c.ends ? 1 : 0, scene);
    EXPECT_EQ(c.ends ? 1 : 0, scene_switch_pending);
    expect_shown(model_page(c.T, false, 9));
    for (uint32_t i = 0; i < kTextBytes; ++i) ASSERT_EQ(text_buffer[i], text_screen(i)) << i;
  }
}

TEST_F(TerminalTest, BoxCellsOutsideTheBufferAreSkipped) {
  struct Case {
    int16_t col;
    int16_t row;
    int first_row;  // banner lines drawn: first_row..last_row
    int last_row;
  };
  // The scene never places a box there; a direct call must still stay in
  // text_buffer (32000 bytes: rows 0..199 of 80 cells).
  for (const Case c : {Case{0, -3, 3, 12}, Case{0, 195, 0, 4}, Case{10, 20, 0, 12}}) {
    SCOPED_TRACE(c.row);
    for (uint32_t i = 0; i < kTextBytes; ++i) text_buffer[i] = 0;
    terminal_box(c.col, c.row, 1, 400);
    EXPECT_TRUE(guards_intact());
    for (int line = 0; line < 13; ++line) {
      const int row = c.row + line;
      if (row < 0 || row > 199) continue;
      const uint8_t attr = text_buffer[(row * 80 + c.col) * 2 + 1];
      EXPECT_EQ(line >= c.first_row && line <= c.last_row ? 0x70 : 0, attr) << line;
    }
  }
}

TEST_F(TerminalTest, BufferIsClearedOnEveryPass) {
  for (uint32_t i = 0; i < kTextBytes; ++i) text_buffer[i] = 0xEE;
  tick_count = 1000 * 32;
  scene_start_tick = 500 * 32;
  frame_divider = 0;
  terminal_frame();  // not a drawing pass
  EXPECT_EQ(1, frame_divider);
  for (uint32_t i = 0; i < kTextBytes; ++i) ASSERT_EQ(0, text_buffer[i]) << i;
  // Nothing presented: the screen still holds the blank text page.
  EXPECT_EQ(' ', text_screen(0));
  EXPECT_EQ(0x07, text_screen(1));
  EXPECT_TRUE(guards_intact());
}

}  // namespace
}  // namespace scene_test
