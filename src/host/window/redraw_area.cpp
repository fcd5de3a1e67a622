/*
 * Turns block marks into output rectangles in two stages: marked_bands() groups marked rows into
 * picture rectangles, then output_areas() scales each through output_area() and merges neighbours
 * with unite(). Nothing is kept between calls.
 */
#include "host/window/redraw_area.h"

#include <algorithm>
#include <bit>

namespace host::window {

std::vector<Rect> marked_bands(const std::vector<uint64_t>& blocks, int width, int block, int gap, int rows) {
  std::vector<Rect> bands;
  if (width <= 0 || block <= 0) return bands;
  int first = -1;  // the open band: rows [first, last], its columns
  int last = -1;
  uint64_t columns = 0;
  auto close = [&] {
    if (first < 0) return;
    // Bit 0 is the leftmost block, and columns is non-zero here because a band opens only on a
    // marked row. With 8-pixel blocks, bits 2 and 5 give left 16 and right 48.
    const int left = std::countr_zero(columns) * block;
    const int right = std::min(width, (64 - std::countl_zero(columns)) * block);
    if (right > left) bands.push_back({left, first, right - left, last + 1 - first});
    first = -1;
    columns = 0;
  };
  for (size_t y = 0; y < blocks.size(); ++y) {
    if (blocks[y] == 0) continue;
    const int row = static_cast<int>(y);
    // With gap 2 and last 4, row 6 still joins the band, while row 7 closes it and opens the next.
    if (first >= 0 && (row - last - 1 >= gap || row - first >= rows)) close();
    if (first < 0) first = row;
    last = row;
    columns |= blocks[y];
  }
  close();
  return bands;
}

Rect unite(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x0 = std::min(a.x, b.x);
  const int y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w);
  const int y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// [first, end) of source pixels along one axis into output pixels of a
// destination `dest_len` long starting at `dest_pos`, for a source
// `source_len` long: scaled, widened by a tap's reach, clipped.
void scale_span(int first, int end, int source_len, int dest_pos, int dest_len, int& out_first, int& out_end) {
  // Scaling 320 source pixels to 960 gives a reach of 4, so [10, 20) becomes [26, 64). The low
  // edge rounds down and the high edge up, so a fractional scale loses no pixel.
  const int64_t reach = (dest_len + source_len - 1) / source_len + 1;
  int64_t lo = static_cast<int64_t>(first) * dest_len / source_len - reach;
  int64_t hi = (static_cast<int64_t>(end) * dest_len + source_len - 1) / source_len + reach;
  lo = std::clamp<int64_t>(lo, 0, dest_len);
  hi = std::clamp<int64_t>(hi, 0, dest_len);
  out_first = dest_pos + static_cast<int>(lo);
  out_end = dest_pos + static_cast<int>(hi);
}

}  // namespace

Rect output_area(const Rect& area, const PictureShape& shape, const PictureLayout& layout) {
  if (area.empty() || layout.dest.empty() || shape.width <= 0 || shape.height <= 0) return {};
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  scale_span(area.x, area.x + area.w, shape.width, layout.dest.x, layout.dest.w, x0, x1);
  scale_span(area.y, area.y + area.h, shape.height, layout.dest.y, layout.dest.h, y0, y1);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<Rect> output_areas(const std::vector<Rect>& bands, const PictureShape& shape, const PictureLayout& layout) {
  std::vector<Rect> areas;
  for (const Rect& band : bands) {
    const Rect area = output_area(band, shape, layout);
    if (area.empty()) continue;
    const auto size = [](const Rect& r) { return int64_t{r.w} * r.h; };
    // Stacked areas of 10 by 4 and 2 by 4, left edges aligned, stay apart, as their union covers
    // 80 pixels against 48.
    if (!areas.empty() && area.y <= areas.back().y + areas.back().h &&
        size(unite(areas.back(), area)) <= size(areas.back()) + size(area)) {
      areas.back() = unite(areas.back(), area);
    } else {
      areas.push_back(area);
    }
  }
  return areas;
}

}  // namespace host::window
