// Tests of the triangle rasteriser. The triangles go into tri_list in screen
// coordinates, so the projection plays no part here.
#include "render3d/rasteriser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gfx/screens.h"
#include "render3d/triangle_list.h"

namespace {

constexpr int kScreenBytes = 64000;
constexpr int kGuardBytes = 4096;
constexpr uint8_t kGuard = 0xA7;

struct Vertex {
  float x, y, z;
};

class RasteriserTest : public ::testing::Test {
 protected:
  RasteriserTest() : block_(kGuardBytes + kScreenBytes + kGuardBytes, kGuard) {
    vga_buffer = block_.data() + kGuardBytes;
    std::fill(vga_buffer, vga_buffer + kScreenBytes, 0);
    tri_list_reset();
  }
  ~RasteriserTest() override {
    vga_buffer = nullptr;
    tri_list_reset();
  }

  static void add(const Vertex& a, const Vertex& b, const Vertex& c, uint8_t colour) {
    const float pa[3] = {a.x, a.y, a.z};
    const float pb[3] = {b.x, b.y, b.z};
    const float pc[3] = {c.x, c.y, c.z};
    tri_list_add(pa, pb, pc, colour);
  }

  static uint8_t pixel(int x, int y) { return vga_buffer[320 * y + x]; }
  static std::vector<uint8_t> screen() { return std::vector<uint8_t>(vga_buffer, vga_buffer + kScreenBytes); }
  static void clear() { std::fill(vga_buffer, vga_buffer + kScreenBytes, 0); }
  static int pixels_in_row(int y) {
    int n = 0;
    for (int x = 0; x < 320; ++x) n += pixel(x, y) != 0 ? 1 : 0;
    return n;
  }
  static int drawn_pixels() {
    int n = 0;
    for (int i = 0; i < kScreenBytes; ++i) n += vga_buffer[i] != 0 ? 1 : 0;
    return n;
  }
  // First and last row with a pixel; {-1, -1} for an empty screen.
  static std::pair<int, int> drawn_rows() {
    int first = -1;
    int last = -1;
    for (int y = 0; y < 200; ++y) {
      if (pixels_in_row(y) == 0) continue;
      if (first < 0) first = y;
      last = y;
    }
    return {first, last};
  }
  bool guards_intact() const {
    for (int i = 0; i < kGuardBytes; ++i) {
      if (block_[static_cast<size_t>(i)] != kGuard) return false;
      if (block_[static_cast<size_t>(kGuardBytes + kScreenBytes + i)] != kGuard) return false;
    }
    return true;
  }

 private:
  std::vector<uint8_t> block_;
};

// ---- A straightforward rendering of one triangle, written from the rules ----
//
// Vertices with distinct rows, all in front of the near plane. Rows are the
// truncated y; each edge position starts at the half's apex and takes one
// float addition of its slope per row; a span covers trunc(lo) up to the
// last integer below hi, clipped to the screen; a half stops at its first
// row off the screen (the lower half at rows above 0 or past 200).
std::vector<uint8_t> reference_triangle(std::array<Vertex, 3> v, uint8_t colour) {
  std::vector<uint8_t> image(kScreenBytes, 0);
  std::sort(v.begin(), v.end(), [](const Vertex& a, const Vertex& b) { return a.y < b.y; });
  const float tx = v[0].x, mx = v[1].x, bx = v[2].x;
  const int ty = static_cast<int>(v[0].y), my = static_cast<int>(v[1].y), by = static_cast<int>(v[2].y);
  const float sx = static_cast<float>(tx + static_cast<double>(my - ty) / (by - ty) * (static_cast<double>(bx) - tx));

  auto span = [&](float a, float b, int row) {
    if (row < 0 || row > 199) return;
    if ((a < 0 && b < 0) || (a > 319 && b > 319)) return;
    const float lo = std::min(a, b), hi = std::max(a, b);
    for (int column = static_cast<int>(lo); column < hi && column <= 319; ++column) {
      if (column >= 0) image[static_cast<size_t>(320 * row + column)] = colour;
    }
  };

  const float up1 = static_cast<float>((static_cast<double>(mx) - tx) / (my - ty));
  const float up2 = static_cast<float>((static_cast<double>(sx) - tx) / (my - ty));
  float xa = tx, xb = tx;
  for (int row = ty; row <= my && row >= 0 && row <= 199; ++row) {
    span(xa, xb, row);
    xa += up1;
    xb += up2;
  }

  const float down1 = static_cast<float>((static_cast<double>(bx) - mx) / (by - my));
  const float down2 = static_cast<float>((static_cast<double>(bx) - sx) / (by - my));
  xa = bx;
  xb = bx;
  for (int row = by; row > my && row >= 0 && row <= 200; --row) {
    span(xa, xb, row);
    xa -= down1;
    xb -= down2;
  }
  return image;
}

TEST_F(RasteriserTest, TrianglesMatchTheStraightforwardRendering) {
  const std::array<Vertex, 3> cases[] = {
      {{{12.3f, 5.7f, 1}, {40.9f, 33.2f, 1}, {3.1f, 60.8f, 1}}},
      {{{100.5f, 90.25f, 2}, {60.75f, 20.5f, 2}, {180.125f, 140.875f, 2}}},
      {{{-30.4f, 10.2f, 3}, {25.7f, 50.9f, 3}, {-5.5f, 120.3f, 3}}},      // off the left edge
      {{{300.2f, 150.6f, 4}, {350.8f, 170.1f, 4}, {290.3f, 199.9f, 4}}},  // off the right edge
      {{{150.3f, -20.7f, 5}, {120.6f, 40.4f, 5}, {200.1f, 90.9f, 5}}},    // top above the screen
      {{{10.9f, 150.2f, 6}, {70.3f, 190.6f, 6}, {40.4f, 205.5f, 6}}},     // bottom below row 200
      {{{160.0f, 50.0f, 7}, {161.0f, 52.0f, 7}, {159.5f, 130.0f, 7}}},    // a sliver
      {{{5.0f, 0.0f, 8}, {314.9f, 100.0f, 8}, {6.0f, 199.0f, 8}}},        // the screen's height
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0].x << "," << c[0].y << " " << c[1].x << "," << c[1].y << " " << c[2].x << ","
                                    << c[2].y);
    clear();
    tri_list_reset();
    add(c[0], c[1], c[2], 77);
    draw_tri_list();
    const std::vector<uint8_t> expected = reference_triangle(c, 77);
    const std::vector<uint8_t> drawn = screen();
    for (int i = 0; i < kScreenBytes; ++i) {
      ASSERT_EQ(drawn[static_cast<size_t>(i)], expected[static_cast<size_t>(i)]) << "x " << i % 320 << " y " << i / 320;
    }
    EXPECT_GT(drawn_pixels(), 0);
  }
}

// The first triangle of the list is painted last, over the others; a
// triangle alone is drawn in its colour, 255 included.
TEST_F(RasteriserTest, TheFirstTriangleOfTheListEndsOnTop) {
  add({10, 10, 1}, {100, 10.5f, 1}, {10, 100, 1}, 1);
  add({50, 50, 1}, {150, 50.5f, 1}, {50, 150, 1}, 2);
  add({40, 40, 1}, {45, 40.5f, 1}, {40, 45, 1}, 255);
  draw_tri_list();
  EXPECT_EQ(pixel(20, 20), 1);   // the first alone
  EXPECT_EQ(pixel(55, 52), 1);   // where the first two overlap
  EXPECT_EQ(pixel(41, 41), 1);   // the third lies under the first
  EXPECT_EQ(pixel(120, 60), 2);  // the second alone
  EXPECT_EQ(pixel(55, 140), 2);
  EXPECT_EQ(pixel(5, 5), 0);

  clear();
  tri_list_reset();
  add({40, 40, 1}, {45, 40.5f, 1}, {40, 45, 1}, 255);
  draw_tri_list();
  EXPECT_EQ(pixel(41, 41), 255);
}

// The list walk skips a triangle unless every z is above 0.1, and the
// triangle itself is not drawn when any z is below 0.2 or NaN; a skipped
// triangle's slots stay as they were.
TEST_F(RasteriserTest, NearPlane) {
  struct Case {
    float z0, z1, z2;
    bool drawn;
  };
  const Case cases[] = {
      {0.19f, 5, 5, false}, {5, 0.19f, 5, false}, {5, 5, 0.19f, false}, {0.2f, 0.2f, 0.2f, true}, {0.1f, 5, 5, false},
      {5, 5, -1, false},    {NAN, 5, 5, false},   {5, 5, NAN, false},   {1000, 5, 0.2f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.z0 << " " << c.z1 << " " << c.z2);
    clear();
    tri_list_reset();
    add({30.5f, 20.5f, c.z0}, {10.5f, 60.5f, c.z1}, {70.5f, 80.5f, c.z2}, 9);
    draw_tri_list();
    EXPECT_EQ(drawn_pixels() > 0, c.drawn);
    // A drawn triangle's rows were truncated in its slots.
    EXPECT_EQ(tri_list[0].y, c.drawn ? 20.0f : 20.5f);
  }
}

// After drawing, the slots hold top, middle and bottom with whole rows; z
// and colour stay in their slots. Ties follow the comparison sequence.
TEST_F(RasteriserTest, SlotsAreRewrittenInRowOrder) {
  struct Case {
    float y1, y2, y3;
    // Slot each ordered vertex came from, top first.
    int top, middle, bottom;
  };
  const Case cases[] = {
      {10.5f, 20.5f, 30.5f, 0, 1, 2}, {10.5f, 30.5f, 20.5f, 0, 2, 1}, {20.5f, 10.5f, 30.5f, 1, 0, 2},
      {20.5f, 30.5f, 10.5f, 2, 0, 1}, {30.5f, 10.5f, 20.5f, 1, 2, 0}, {30.5f, 20.5f, 10.5f, 2, 1, 0},
      {10.5f, 30.5f, 30.5f, 0, 1, 2}, {30.5f, 30.5f, 10.5f, 2, 1, 0}, {30.5f, 10.5f, 30.5f, 1, 2, 0},
      {10.5f, 10.5f, 30.5f, 1, 0, 2}, {20.5f, 20.5f, 20.5f, 2, 1, 0}, {-3.5f, 50.9f, -2.1f, 0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y1 << " " << c.y2 << " " << c.y3);
    tri_list_reset();
    const Vertex v[3] = {{100, c.y1, 1}, {200, c.y2, 2}, {300, c.y3, 3}};
    add(v[0], v[1], v[2], 5);
    for (int s = 0; s < 3; ++s) tri_list[s].colour = static_cast<float>(s);
    draw_triangle(&tri_list[0], &tri_list[1], &tri_list[2], 5);
    const int from[3] = {c.top, c.middle, c.bottom};
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(tri_list[s].x, v[from[s]].x);
      EXPECT_EQ(tri_list[s].y, std::trunc(v[from[s]].y));
      EXPECT_EQ(tri_list[s].z, static_cast<float>(s + 1));
      EXPECT_EQ(tri_list[s].colour, static_cast<float>(s));
    }
  }
}

// Two vertices on the same lowest row: the triangle runs from its top row
// down to that row, whichever slots hold the two; the lower half has no
// height and draws nothing.
TEST_F(RasteriserTest, SharedLowestRowInAnySlots) {
  const Vertex top = {60.5f, 10.3f, 1};
  const Vertex left = {20.25f, 50.7f, 1};
  const Vertex right = {110.75f, 50.7f, 1};  // the same float row as left
  const std::array<Vertex, 3> orders[] = {
      {{top, left, right}}, {{top, right, left}}, {{left, top, right}},
      {{right, top, left}}, {{left, right, top}}, {{right, left, top}},
  };
  std::vector<uint8_t> first;
  for (const auto& o : orders) {
    clear();
    tri_list_reset();
    add(o[0], o[1], o[2], 3);
    draw_tri_list();
    EXPECT_EQ(drawn_rows(), std::make_pair(10, 50));
    EXPECT_GT(pixels_in_row(50), 80);
    if (first.empty()) {
      first = screen();
    } else {
      EXPECT_EQ(screen(), first);
    }
  }
}

// The halves stop rather than skip: a top above row 0 loses the whole upper
// half, a bottom below row 200 the whole lower half; a bottom on row 200
// keeps the rows above it.
TEST_F(RasteriserTest, HalvesStopAtTheScreenEdges) {
  struct Case {
    const char* what;
    Vertex a, b, c;
    int first_row, last_row;
  };
  const Case cases[] = {
      // Fractional x: the apex rows get their one pixel.
      {"top at -3", {100.5f, -3, 1}, {40.5f, 80, 1}, {160.5f, 150, 1}, 81, 150},
      {"top at -3, middle above the screen", {100.5f, -3, 1}, {40.5f, -1, 1}, {160.5f, 150, 1}, 0, 150},
      {"bottom at 260", {100.5f, 10, 1}, {40.5f, 230, 1}, {160.5f, 260, 1}, 10, 199},
      {"bottom at 200", {100.5f, 10, 1}, {40.5f, 150, 1}, {160.5f, 200, 1}, 10, 199},
      {"bottom at 201", {100.5f, 10, 1}, {40.5f, 150, 1}, {160.5f, 201, 1}, 10, 150},
      {"all above", {100, -30, 1}, {40, -20, 1}, {160, -10, 1}, -1, -1},
      {"all below", {100, 210, 1}, {40, 220, 1}, {160, 230, 1}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    tri_list_reset();
    add(c.a, c.b, c.c, 4);
    draw_tri_list();
    EXPECT_EQ(drawn_rows(), std::make_pair(c.first_row, c.last_row));
    if (c.first_row >= 0) {
      for (int y = c.first_row; y <= c.last_row; ++y) EXPECT_GT(pixels_in_row(y), 0) << "row " << y;
    }
    EXPECT_TRUE(guards_intact());
  }
}

// Top and middle on one row: that row gets at most the top vertex's pixel
// (a span from top.x to top.x); a triangle on one row gets at most one
// pixel. The divisions by zero are never applied.
TEST_F(RasteriserTest, FlatTopRow) {
  struct Case {
    const char* what;
    Vertex a, b, c;
    int pixels_on_row_20;  // at column 150 when 1
    int last_row;
  };
  const Case cases[] = {
      // V2 is the top by the comparisons (V2.y > V1.y fails).
      {"whole top x", {50, 20, 1}, {150, 20, 1}, {100.5f, 80, 1}, 0, 80},
      {"fractional top x", {50, 20.9f, 1}, {150.5f, 20, 1}, {100.5f, 80, 1}, 1, 80},
      // One row: the split point is 0 / 0.
      {"one row", {50, 20.2f, 1}, {150.5f, 20.7f, 1}, {100, 20.4f, 1}, 0, -1},
      {"one row, fractional top", {50, 20.2f, 1}, {80, 20.7f, 1}, {150.5f, 20.1f, 1}, 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    tri_list_reset();
    add(c.a, c.b, c.c, 6);
    draw_tri_list();
    EXPECT_EQ(pixels_in_row(20), c.pixels_on_row_20);
    if (c.pixels_on_row_20 == 1) {
      EXPECT_EQ(pixel(150, 20), 6);
    }
    EXPECT_EQ(drawn_rows().second, c.last_row);
    if (c.last_row > 20) {
      EXPECT_GT(pixels_in_row(21), 90);
    }
  }
}

TEST_F(RasteriserTest, Spans) {
  struct Case {
    float x1, x2, y;
    int first, last;  // columns drawn; first > last for none
  };
  const Case cases[] = {
      {300.5f, 400, 50, 300, 319}, {-50, -1, 50, 1, 0},      {250, 250, 50, 1, 0},   {10.5f, 10.5f, 50, 10, 10},
      {3.2f, 7.0f, 50, 3, 6},      {7.0f, 3.2f, 50, 3, 6},   {-0.5f, 5, 50, 0, 4},   {-1, 320.5f, 50, 0, 319},
      {320, 330, 50, 1, 0},        {319, 330, 50, 319, 319}, {3.2f, 7.0f, 0, 3, 6},  {3.2f, 7.0f, 199, 3, 6},
      {3.2f, 7.0f, 199.5f, 1, 0},  {3.2f, 7.0f, 200, 1, 0},  {3.2f, 7.0f, -1, 1, 0}, {3.2f, 7.0f, -0.5f, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << ".." << c.x2 << " row " << c.y);
    clear();
    fill_span(c.x1, c.x2, c.y, 200);
    const int count = c.first <= c.last ? c.last - c.first + 1 : 0;
    EXPECT_EQ(drawn_pixels(), count);
    const int row = static_cast<int>(c.y);
    for (int x = c.first; x <= c.last; ++x) EXPECT_EQ(pixel(x, row), 200) << "column " << x;
    EXPECT_TRUE(guards_intact());
  }
}

// Coordinates far outside the screen, and ones that no 16-bit row or column
// can hold, stay inside the buffer.
TEST_F(RasteriserTest, FarOutsideStaysInTheBuffer) {
  const std::array<Vertex, 3> cases[] = {
      {{{-1000, -50, 1}, {1000, 100, 1}, {-500, 250, 1}}},
      {{{160, 100, 1}, {1e9f, 150, 1}, {-1e9f, 199, 1}}},
      {{{160, 100, 1}, {INFINITY, 150, 1}, {NAN, 190, 1}}},
      {{{160, 1e6f, 1}, {100, 50, 1}, {200, 199.9f, 1}}},
  };
  for (const auto& c : cases) {
    clear();
    tri_list_reset();
    add(c[0], c[1], c[2], 8);
    draw_tri_list();
    EXPECT_TRUE(guards_intact());
  }
  clear();
  fill_span(NAN, 100, 10, 8);  // a NaN start truncates to -32768
  EXPECT_EQ(drawn_pixels(), 100);
  fill_span(10, 20, NAN, 8);  // no row
  EXPECT_EQ(drawn_pixels(), 100);
  EXPECT_TRUE(guards_intact());
}

}  // namespace
