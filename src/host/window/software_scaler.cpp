/*
 * Redraws a picture at its destination size on the CPU, working out only the output pixels that
 * marked source blocks reach. plan() has to come first: it turns the layout into tap tables and
 * block-to-column ranges that the drawing calls only read. scale() and scale_indexed() differ in
 * how source bytes become 16-bit lanes; both end in scale_source(), which walks the output rows,
 * gets one or two horizontally filtered source rows from filtered(), and rounds or blends them.
 * The filtered rows and the widening row are members, so one object cannot run two drawing calls
 * at once.
 */
#include "host/window/software_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace host::window {

std::vector<AxisTap> axis_taps(int source, int factor, int dest, bool smooth) {
  // Clamped before the test below, as a negative size cast to size_t would ask for an enormous
  // vector.
  std::vector<AxisTap> taps(static_cast<size_t>(std::max(dest, 0)));
  if (source <= 0 || dest <= 0) return {};
  factor = std::max(factor, 1);
  const int64_t scaled = static_cast<int64_t>(source) * factor;  // the pre-scaled size
  const int64_t den = 2 * static_cast<int64_t>(dest);
  for (int i = 0; i < dest; ++i) {
    AxisTap& tap = taps[static_cast<size_t>(i)];
    if (!smooth) {
      const int64_t texel = std::min((2 * static_cast<int64_t>(i) + 1) * scaled / den, scaled - 1);
      tap.first = tap.second = static_cast<int>(texel / factor);
      continue;
    }
    // u * 2D: the sample's position in texels from the first texel's centre.
    const int64_t num = (2 * static_cast<int64_t>(i) + 1) * scaled - dest;
    if (num <= 0) continue;  // left of the first centre: clamped to it
    // With source 2, factor 1 and dest 4, den is 8 and num runs -2, 2, 6, 10: the first output
    // pixel keeps the default tap on pixel 0, the next two blend pixels 0 and 1 with weights 64
    // and 192, and the last has t1 clamped to 1, so it takes pixel 1 alone.
    const int64_t t0 = num / den;
    const int64_t t1 = std::min(t0 + 1, scaled - 1);
    const int a = static_cast<int>(t0 / factor);
    const int b = static_cast<int>(t1 / factor);
    const auto weight = static_cast<uint32_t>((num % den) * 256 / den);
    tap.first = a;
    // Weight 0 and second == first go together. scale_source() needs this to leave out the second
    // row, and to find equal taps in output rows that fall inside one pre-scaled pixel.
    tap.second = a == b || weight == 0 ? a : b;
    tap.weight = tap.second == a ? 0 : weight;
  }
  return taps;
}

// Rounding the division up keeps the blocks within a 64-bit mask: width 1920 gives 30-pixel
// blocks, 64 of them; width 320 gets the minimum of 16, so 20 blocks.
int column_block_width(int width) { return std::max(16, (width + 63) / 64); }

bool SoftwareScaler::plan(int width, int height, const PictureLayout& layout) {
  if (planned_ && width == width_ && height == height_ && layout.dest.w == layout_.dest.w &&
      layout.dest.h == layout_.dest.h && layout.prescale_x == layout_.prescale_x &&
      layout.prescale_y == layout_.prescale_y && layout.smooth == layout_.smooth) {
    // The tables depend only on the values compared above, so they stay valid; the rest of the
    // layout may still have changed and is stored.
    layout_ = layout;
    return false;
  }
  width_ = width;
  height_ = height;
  layout_ = layout;
  planned_ = true;
  columns_ = axis_taps(width, layout.prescale_x, layout.dest.w, layout.smooth);
  rows_ = axis_taps(height, layout.prescale_y, layout.dest.h, layout.smooth);
  column_taps_.resize(columns_.size());
  column_reach_.resize(columns_.size());
  int reach = 0;
  for (size_t x = 0; x < columns_.size(); ++x) {
    const AxisTap& c = columns_[x];
    // Offsets count lanes, four a pixel. The weights share one word, the first pixel's in the low
    // half: weight 64 packs as 192 | 64 << 16, the pair order the multiply-add expects.
    column_taps_[x] = {static_cast<uint32_t>(c.first) * 4, static_cast<uint32_t>(c.second) * 4,
                       (256 - c.weight) | c.weight << 16};
    reach = std::max({reach, c.first, c.second});
    column_reach_[x] = reach;
  }
  // Taps only move right, so the columns that sample a block are a run.
  const int block = column_block_width(width);
  const int blocks = (width + block - 1) / block;
  // Begin past the last column and end 0 make an empty range, which a block keeps if no column
  // samples it.
  block_begin_.assign(static_cast<size_t>(blocks), static_cast<int>(columns_.size()));
  block_end_.assign(static_cast<size_t>(blocks), 0);
  // Shifting a 64-bit value by 64 is undefined, so a full mask is a case of its own.
  every_block_ = blocks >= 64 ? ~uint64_t{0} : (uint64_t{1} << blocks) - 1;
  for (int x = 0; x < static_cast<int>(columns_.size()); ++x) {
    const AxisTap& c = columns_[static_cast<size_t>(x)];
    // A column blending across a block border is entered under both blocks, so a change in either
    // redraws it.
    for (int k = c.first / block; k <= c.second / block; ++k) {
      block_begin_[static_cast<size_t>(k)] = std::min(block_begin_[static_cast<size_t>(k)], x);
      block_end_[static_cast<size_t>(k)] = x + 1;
    }
  }
  for (FilteredRow& row : filtered_) row.lanes.assign(columns_.size() * 4, 0);
  wide_row_.assign(static_cast<size_t>(width + 1) * 4, 0);  // and the last pixel's neighbour, read with no weight
  return true;
}

template <typename Run>
void SoftwareScaler::for_each_run(uint64_t blocks, Run run) const {
  // Every block: every column, in one run (neighbouring blocks' columns meet).
  if ((blocks & every_block_) == every_block_) {
    if (!columns_.empty()) run(0, static_cast<int>(columns_.size()));
    return;
  }
  int begin = 0;
  int end = 0;
  for (; blocks != 0; blocks &= blocks - 1) {
    const auto k = static_cast<size_t>(__builtin_ctzll(blocks));
    if (k >= block_begin_.size()) break;
    if (block_begin_[k] >= block_end_[k]) continue;  // a block no column samples (a shrink)
    // Overlapping ranges are joined so that no column is run twice. Width 32 doubled to 64 gives
    // blocks 0 and 1 the columns [0, 33) and [31, 64); marking both makes the single run [0, 64).
    if (end > begin && block_begin_[k] <= end) {
      end = std::max(end, block_end_[k]);
      continue;
    }
    if (end > begin) run(begin, end);
    begin = block_begin_[k];
    end = block_end_[k];
  }
  if (end > begin) run(begin, end);
}

namespace {

// The order the passes make the output's pixels in, when its red, green
// and blue are bytes 0-2 or 2-0 of it; otherwise they make bytes 0-2 and
// place_channels() moves them.
bool lane_order_of(const PixelFormat32& f, passes::LaneOrder& order) {
  // On failure `order` is left alone, so the callers keep kRgb, the byte order place_channels()
  // expects.
  if (f.green_shift != 8) return false;
  if (f.red_shift == 0 && f.blue_shift == 16) {
    order = passes::LaneOrder::kRgb;
  } else if (f.red_shift == 16 && f.blue_shift == 0) {
    order = passes::LaneOrder::kBgr;
  } else {
    return false;
  }
  return true;
}

// Must run once over each freshly made pixel, since a second pass would shuffle it again. With
// shifts 24, 16 and 8, 0x00332211 becomes 0x11223300 before the fixed bits.
void place_channels(uint32_t* pixels, int begin, int end, const PixelFormat32& f) {
  for (int x = begin; x < end; ++x) {
    const uint32_t p = pixels[x];
    pixels[x] = (p & 0xFF) << f.red_shift | (p >> 8 & 0xFF) << f.green_shift | (p >> 16 & 0xFF) << f.blue_shift |
                f.fixed_bits;
  }
}

}  // namespace

const int16_t* SoftwareScaler::filtered(const Source& source, int row, uint64_t blocks, int keep,
                                        passes::LaneOrder order) {
  FilteredRow* slot = nullptr;
  for (FilteredRow& f : filtered_) {
    if (f.source != row) continue;
    if ((f.blocks & blocks) == blocks) return f.lanes.data();
    blocks |= f.blocks;  // more columns of a row filtered before: all of them again, in one go
    slot = &f;
  }
  // Blending rows 0 and 1 and then 1 and 2 finds row 1 still held and overwrites only row 0's
  // slot.
  if (slot == nullptr) slot = filtered_[0].source == keep ? &filtered_[1] : &filtered_[0];
  const size_t row_bytes = source.row_bytes;
  const uint8_t* pixels = source.bytes + static_cast<size_t>(row) * row_bytes;
  // The row after the next is asked for from memory now, so that its bytes
  // are at hand when its turn comes.
  if (row + 2 < height_) {
    const uint8_t* ahead = source.bytes + static_cast<size_t>(row + 2) * row_bytes;
    for (size_t at = 0; at < row_bytes; at += 64) __builtin_prefetch(ahead + at);
  }
  for_each_run(blocks, [&](int begin, int end) {
    // Widening covers `from` to `to` inclusive, everything these columns' taps read; the rest of
    // wide_row_ may hold leftovers from another row.
    const int from = columns_[static_cast<size_t>(begin)].first;
    const int to = column_reach_[static_cast<size_t>(end - 1)];
    if (source.lanes != nullptr) {
      passes::widen_colours(pixels, from, to, source.lanes, wide_row_.data());
    } else {
      passes::widen_pixels(pixels, from, to, order, wide_row_.data());
    }
    passes::filter_columns(wide_row_.data(), column_taps_.data(), begin, end, slot->lanes.data());
  });
  slot->source = row;
  slot->blocks = blocks;
  return slot->lanes.data();
}

Rect SoftwareScaler::scale(const uint8_t* rgb, const std::vector<uint64_t>& changed, uint32_t* out, int pitch,
                           const PixelFormat32& format) {
  if (!planned_ || rgb == nullptr || out == nullptr || columns_.empty()) return {};
  passes::LaneOrder order = passes::LaneOrder::kRgb;
  const bool in_place = lane_order_of(format, order);
  return scale_source({rgb, static_cast<size_t>(width_) * 3, nullptr}, changed, out, pitch, format, order, in_place);
}

Rect SoftwareScaler::scale_indexed(const uint8_t* pixels, const std::array<uint32_t, 256>& colours,
                                   const std::vector<uint64_t>& changed, uint32_t* out, int pitch,
                                   const PixelFormat32& format) {
  if (!planned_ || pixels == nullptr || out == nullptr || columns_.empty()) return {};
  passes::LaneOrder order = passes::LaneOrder::kRgb;
  const bool in_place = lane_order_of(format, order);
  // Each colour as the four lanes widen_pixels() makes of its bytes.
  for (size_t i = 0; i < 256; ++i) {
    // In kRgb order 0x00332211 becomes 0x0000003300220011, which can be copied whole into a
    // pixel's four lanes. A changed colour redraws nothing by itself: blocks showing it must be
    // marked too.
    const uint32_t c = colours[i];
    const uint64_t r = c & 0xFF;
    const uint64_t g = c >> 8 & 0xFF;
    const uint64_t b = c >> 16 & 0xFF;
    colour_lanes_[i] = order == passes::LaneOrder::kRgb ? (r | g << 16 | b << 32) : (b | g << 16 | r << 32);
  }
  return scale_source({pixels, static_cast<size_t>(width_), colour_lanes_.data()}, changed, out, pitch, format, order,
                      in_place);
}

Rect SoftwareScaler::scale_source(const Source& source, const std::vector<uint64_t>& changed, uint32_t* out, int pitch,
                                  const PixelFormat32& format, passes::LaneOrder order, bool in_place) {
  Rect drawn;
  // A mask list shorter than the picture, not just an empty one, means draw everything, which also
  // keeps the lookups below in range.
  const bool all = changed.size() < static_cast<size_t>(height_);
  const uint32_t fixed = in_place ? format.fixed_bits : 0;
  // Slots are matched by row number alone, so rows left from the last call would pass for current
  // ones.
  for (FilteredRow& f : filtered_) f.source = -1;  // a new picture
  // Not -1, which would equal y - 1 at row 0 and make the copy test read rows_[-1].
  int previous = -2;  // the output row drawn last
  uint64_t previous_blocks = 0;
  int x_min = static_cast<int>(columns_.size());
  int x_max = 0;
  int y_min = -1;
  int y_max = -1;
  for (int y = 0; y < static_cast<int>(rows_.size()); ++y) {
    const AxisTap& t = rows_[static_cast<size_t>(y)];
    uint64_t blocks = ~uint64_t{0};
    if (!all) {
      blocks = changed[static_cast<size_t>(t.first)] | (t.weight != 0 ? changed[static_cast<size_t>(t.second)] : 0);
      if (blocks == 0) continue;
    }
    uint32_t* dst = out + static_cast<std::ptrdiff_t>(y) * pitch;
    // The row above must have been drawn in this call over the same blocks, or the copy would
    // carry stale pixels down.
    const bool copy = previous == y - 1 && previous_blocks == blocks && rows_[static_cast<size_t>(y - 1)] == t;
    const int16_t* top = nullptr;
    const int16_t* bottom = nullptr;
    if (!copy) {
      // The first call spares the second row if it is already held; the second call must spare the
      // first, because `top` points into its slot.
      top = filtered(source, t.first, blocks, t.weight != 0 ? t.second : -1, order);
      if (t.weight != 0) bottom = filtered(source, t.second, blocks, t.first, order);
    }
    bool any = false;
    for_each_run(blocks, [&](int begin, int end) {
      any = true;
      x_min = std::min(x_min, begin);
      x_max = std::max(x_max, end);
      // Copied pixels already have their channels placed and fixed bits set, so this leaves before
      // place_channels().
      if (copy) {
        std::memcpy(dst + begin, dst - pitch + begin, static_cast<size_t>(end - begin) * sizeof(uint32_t));
        return;
      }
      if (bottom == nullptr) {
        passes::round_row(top, begin, end, fixed, dst);
      } else {
        passes::blend_rows(top, bottom, t.weight, begin, end, fixed, dst);
      }
      if (!in_place) place_channels(dst, begin, end, format);
    });
    // When shrinking, marked blocks may reach no column; such a row neither grows the rectangle
    // nor counts as one to copy from.
    if (!any) continue;
    if (y_min < 0) y_min = y;
    y_max = y + 1;
    previous = y;
    previous_blocks = blocks;
  }
  // This bounds all the runs, so it can enclose pixels not drawn: columns 10-19 of row 3 and 40-49
  // of row 7 give {10, 3, 40, 5}.
  if (y_min >= 0 && x_max > x_min) drawn = {x_min, y_min, x_max - x_min, y_max - y_min};
  return drawn;
}

}  // namespace host::window
