// Which part of the window a changed part of the picture reaches.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/window/redraw_area.h"
#include "host/window/scaling.h"
#include "host/window/software_scaler.h"

namespace {

using host::window::AxisTap;
using host::window::PictureLayout;
using host::window::PictureShape;
using host::window::Rect;
using host::window::ScaleMode;

TEST(WindowRedrawArea, MarkedBlocksAsBands) {
  struct Case {
    const char* what;
    std::vector<uint64_t> rows;
    int width;
    int gap;
    int max_rows;
    std::vector<Rect> bands;
  };
  const Case cases[] = {
      {"nothing marked", {0, 0, 0}, 320, 8, 32, {}},
      {"one block", {0, 0b100, 0}, 320, 8, 32, {{32, 1, 16, 1}}},
      {"columns of every row in the band", {0b1, 0, 0b1000}, 320, 8, 32, {{0, 0, 64, 3}}},
      {"a gap as long as `gap` splits", {0b1, 0, 0, 0b1}, 320, 2, 32, {{0, 0, 16, 1}, {0, 3, 16, 1}}},
      {"a shorter gap does not", {0b1, 0, 0b1}, 320, 2, 32, {{0, 0, 16, 3}}},
      {"at most `max_rows` rows a band", {0b1, 0b1, 0b11, 0b11, 0b1}, 320, 8, 2,
       {{0, 0, 16, 2}, {0, 2, 32, 2}, {0, 4, 16, 1}}},
      {"the last block ends at the picture's edge", {uint64_t{1} << 6}, 100, 8, 32, {{96, 0, 4, 1}}},
      {"every block of the widest picture", {~uint64_t{0}}, 1024, 8, 32, {{0, 0, 1024, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::window::marked_bands(c.rows, c.width, 16, c.gap, c.max_rows), c.bands) << c.what;
  }
}

// Along one axis: the output pixels [first, end) output_area gives for the
// source pixels [a, b).
struct Span {
  int first;
  int end;
};
Span output_span(int a, int b, int source, const PictureLayout& layout, bool columns) {
  const PictureShape shape{columns ? source : 8, columns ? 8 : source, 4, 3};
  const Rect area = columns ? Rect{a, 0, b - a, 8} : Rect{0, a, 8, b - a};
  const Rect out = host::window::output_area(area, shape, layout);
  return columns ? Span{out.x, out.x + out.w} : Span{out.y, out.y + out.h};
}

TEST(WindowRedrawArea, HoldsEveryOutputPixelThatSamplesAChangedPixel) {
  // Each picture pixel changed alone: every output pixel with a tap on it
  // (as the filter reads it) is inside the area, along either axis.
  struct Case {
    int source;
    int dest_pos;
    int dest;
    int factor;
    bool smooth;
  };
  const Case cases[] = {
      {320, 0, 960, 3, false},   // whole factor, nearest alone
      {200, 0, 720, 4, true},    // sharp: 4x then down to 720
      {400, 0, 720, 2, true},    // the text mode's rows
      {720, 0, 960, 2, true},    // its columns
      {1024, 0, 960, 1, true},   // shrunk, filtered
      {768, 240, 1200, 2, true},  // sharp 2x of 768 into 1200, placed below a bar
      {320, 0, 1000, 1, true},   // linear: each pixel reaches over three output pixels
      {200, 0, 130, 1, false},   // nearest, shrunk
  };
  for (const Case& c : cases) {
    const std::vector<AxisTap> taps = host::window::axis_taps(c.source, c.factor, c.dest, c.smooth);
    for (const bool columns : {true, false}) {
      PictureLayout layout;
      layout.dest = columns ? Rect{c.dest_pos, 0, c.dest, 10} : Rect{0, c.dest_pos, 10, c.dest};
      layout.prescale_x = columns ? c.factor : 1;
      layout.prescale_y = columns ? 1 : c.factor;
      layout.smooth = c.smooth;
      for (int s = 0; s < c.source; ++s) {
        const Span span = output_span(s, s + 1, c.source, layout, columns);
        for (int i = 0; i < c.dest; ++i) {
          const AxisTap& t = taps[static_cast<size_t>(i)];
          if (t.first != s && !(t.weight > 0 && t.second == s)) continue;
          const int out = c.dest_pos + i;
          ASSERT_TRUE(out >= span.first && out < span.end)
              << c.source << " into " << c.dest << (columns ? " columns" : " rows") << ": pixel " << s
              << " reaches output " << out << ", area [" << span.first << ", " << span.end << ")";
        }
      }
      // Never outside the destination.
      const Span all = output_span(0, c.source, c.source, layout, columns);
      EXPECT_EQ(all.first, c.dest_pos);
      EXPECT_EQ(all.end, c.dest_pos + c.dest);
    }
  }
}

TEST(WindowRedrawArea, MergesOutputAreasOnlyWhereThatDrawsNoMore) {
  PictureLayout layout;
  layout.dest = {0, 0, 960, 720};
  layout.prescale_x = 3;
  layout.prescale_y = 4;
  layout.smooth = true;
  const PictureShape shape{320, 200, 4, 3};
  // Two bands of one column range, close: their areas overlap and merge.
  const auto near = host::window::output_areas({{0, 10, 160, 8}, {0, 20, 160, 8}}, shape, layout);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_EQ(near[0].x, 0);
  // A narrow band under a wide one: merging would draw the narrow one's
  // rows at full width, so both stay.
  const auto apart = host::window::output_areas({{0, 10, 320, 8}, {0, 18, 16, 32}}, shape, layout);
  EXPECT_EQ(apart.size(), 2u);
  // Far apart: two areas, top down; nothing marked: none.
  const auto two = host::window::output_areas({{0, 0, 16, 4}, {300, 150, 20, 4}}, shape, layout);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_LT(two[0].y + two[0].h, two[1].y);
  EXPECT_TRUE(host::window::output_areas({}, shape, layout).empty());
  EXPECT_TRUE(host::window::output_area({}, shape, layout).empty());
}

}  // namespace
