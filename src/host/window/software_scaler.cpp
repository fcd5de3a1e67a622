#include "host/window/software_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace host::window {

std::vector<AxisTap> axis_taps(int source, int factor, int dest, bool smooth) {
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
    const int64_t t0 = num / den;
    const int64_t t1 = std::min(t0 + 1, scaled - 1);
    const int a = static_cast<int>(t0 / factor);
    const int b = static_cast<int>(t1 / factor);
    const auto weight = static_cast<uint32_t>((num % den) * 256 / den);
    tap.first = a;
    tap.second = a == b || weight == 0 ? a : b;
    tap.weight = tap.second == a ? 0 : weight;
  }
  return taps;
}

int column_block_width(int width) { return std::max(16, (width + 63) / 64); }

bool SoftwareScaler::plan(int width, int height, const PictureLayout& layout) {
  if (planned_ && width == width_ && height == height_ && layout.dest.w == layout_.dest.w &&
      layout.dest.h == layout_.dest.h && layout.prescale_x == layout_.prescale_x &&
      layout.prescale_y == layout_.prescale_y && layout.smooth == layout_.smooth) {
    layout_ = layout;
    return false;
  }
  width_ = width;
  height_ = height;
  layout_ = layout;
  planned_ = true;
  columns_ = axis_taps(width, layout.prescale_x, layout.dest.w, layout.smooth);
  rows_ = axis_taps(height, layout.prescale_y, layout.dest.h, layout.smooth);
  column_first_.resize(columns_.size());
  column_second_.resize(columns_.size());
  column_weight_.resize(columns_.size());
  for (size_t x = 0; x < columns_.size(); ++x) {
    column_first_[x] = static_cast<uint32_t>(columns_[x].first) * 3;
    column_second_[x] = static_cast<uint32_t>(columns_[x].second) * 3;
    column_weight_[x] = columns_[x].weight;
  }
  // Taps only move right, so the columns that sample a block are a run.
  const int block = column_block_width(width);
  const int blocks = (width + block - 1) / block;
  block_begin_.assign(static_cast<size_t>(blocks), static_cast<int>(columns_.size()));
  block_end_.assign(static_cast<size_t>(blocks), 0);
  for (int x = 0; x < static_cast<int>(columns_.size()); ++x) {
    const AxisTap& c = columns_[static_cast<size_t>(x)];
    for (int k = c.first / block; k <= c.second / block; ++k) {
      block_begin_[static_cast<size_t>(k)] = std::min(block_begin_[static_cast<size_t>(k)], x);
      block_end_[static_cast<size_t>(k)] = x + 1;
    }
  }
  blended_.assign(static_cast<size_t>(width) * 3, 0);
  return true;
}

template <typename Run>
void SoftwareScaler::for_each_run(uint64_t blocks, Run run) const {
  int begin = 0;
  int end = 0;
  for (; blocks != 0; blocks &= blocks - 1) {
    const auto k = static_cast<size_t>(__builtin_ctzll(blocks));
    if (k >= block_begin_.size()) break;
    if (block_begin_[k] >= block_end_[k]) continue;  // a block no column samples (a shrink)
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

// The columns' taps: source byte offsets of the two pixels and the second's
// weight in 1/256.
struct ColumnTaps {
  const uint32_t* first;
  const uint32_t* second;
  const uint32_t* weight;
};

// 8-bit R, G and B into the output's 32-bit pixel.
struct Pack {
  int rs, gs, bs;
  uint32_t fixed;
  uint32_t operator()(uint32_t r, uint32_t g, uint32_t b) const { return (r << rs) | (g << gs) | (b << bs) | fixed; }
};

// Output columns [begin, end) from one row of samples (8 bits a channel, or
// 16 after a vertical pass): the horizontal pass, rounded to 8 bits once.
template <typename Sample, int kShift>
void horizontal_pass(const ColumnTaps& c, const Sample* row, int begin, int end, const Pack& pack, uint32_t* dst) {
  constexpr uint32_t kHalf = 1u << (kShift - 1);
  for (int x = begin; x < end; ++x) {
    const Sample* p0 = row + c.first[x];
    const Sample* p1 = row + c.second[x];
    const uint32_t w1 = c.weight[x];
    const uint32_t w0 = 256 - w1;
    dst[x] = pack((p0[0] * w0 + p1[0] * w1 + kHalf) >> kShift, (p0[1] * w0 + p1[1] * w1 + kHalf) >> kShift,
                  (p0[2] * w0 + p1[2] * w1 + kHalf) >> kShift);
  }
}

// A row that takes one source row: the horizontal pass alone.
void paint_one_row(const ColumnTaps& c, const uint8_t* row, int begin, int end, const Pack& pack, uint32_t* dst) {
  horizontal_pass<uint8_t, 8>(c, row, begin, end, pack, dst);
}

// A row between two source rows: the vertical pass over the source bytes
// the run reads (16 bits a channel, exact) into `blend`, then the
// horizontal pass.
void paint_blended_rows(const ColumnTaps& c, const uint8_t* top, const uint8_t* bottom, uint32_t wb, uint16_t* blend,
                        int begin, int end, const Pack& pack, uint32_t* dst) {
  const uint32_t wt = 256 - wb;
  const size_t from = c.first[begin];
  const size_t to = c.second[end - 1] + 3;
  for (size_t i = from; i < to; ++i) blend[i] = static_cast<uint16_t>(top[i] * wt + bottom[i] * wb);
  horizontal_pass<uint16_t, 16>(c, blend, begin, end, pack, dst);
}

}  // namespace

Rect SoftwareScaler::scale(const uint8_t* rgb, const std::vector<uint64_t>& changed, uint32_t* out, int pitch,
                           const PixelFormat32& format) {
  Rect drawn;
  if (!planned_ || rgb == nullptr || out == nullptr || columns_.empty()) return drawn;
  const bool all = changed.size() < static_cast<size_t>(height_);
  const Pack pack{format.red_shift, format.green_shift, format.blue_shift, format.fixed_bits};
  const ColumnTaps columns{column_first_.data(), column_second_.data(), column_weight_.data()};
  const size_t row_bytes = static_cast<size_t>(width_) * 3;
  uint16_t* blend = blended_.data();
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
    const bool copy = previous == y - 1 && previous_blocks == blocks && rows_[static_cast<size_t>(y - 1)] == t;
    const uint8_t* top = rgb + row_bytes * static_cast<size_t>(t.first);
    const uint8_t* bottom = rgb + row_bytes * static_cast<size_t>(t.second);
    const uint32_t wb = t.weight;
    bool any = false;
    for_each_run(blocks, [&](int begin, int end) {
      any = true;
      x_min = std::min(x_min, begin);
      x_max = std::max(x_max, end);
      if (copy) {
        std::memcpy(dst + begin, dst - pitch + begin, static_cast<size_t>(end - begin) * sizeof(uint32_t));
        return;
      }
      if (wb == 0) {
        paint_one_row(columns, top, begin, end, pack, dst);
      } else {
        paint_blended_rows(columns, top, bottom, wb, blend, begin, end, pack, dst);
      }
    });
    if (!any) continue;
    if (y_min < 0) y_min = y;
    y_max = y + 1;
    previous = y;
    previous_blocks = blocks;
  }
  if (y_min >= 0 && x_max > x_min) drawn = {x_min, y_min, x_max - x_min, y_max - y_min};
  return drawn;
}

}  // namespace host::window
