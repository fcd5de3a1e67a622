// software_scaler.h - the window's picture scaled on the CPU, for displays
// without a GPU. Pure arithmetic: no SDL types, so it is tested on its own.
//
// It gives the same picture as the GPU path's two passes (scaling.h): the
// whole-number nearest pre-scale and the linear filter into the destination
// are folded into one pass with two taps per axis, worked out once per
// layout. Along each axis output pixel i samples the pre-scaled picture at
// u = (i + 1/2) * S / D - 1/2 (S the pre-scaled size, D the destination's,
// clamped at the edges, as a texture filter does); its two texels belong to
// source pixels a and b, and when they are the same pixel (inside a block)
// the pixel is copied, otherwise b gets the weight
// floor(frac(u) * 256) / 256. Nearest sampling takes the texel at
// floor((i + 1/2) * S / D) with no weight. The sums are exact and rounded
// once at the end, as a texture filter with 8-bit weights gives them.
//
// The filter is separable: each source row an output row samples is
// filtered horizontally once (16 bits a channel, exact), and every output
// row that samples it blends two such rows (or rounds one); the sum is the
// same in either order, so the picture is too. The passes over a row work
// on several channels at once (software_scaler_passes.h).
//
// Only the output pixels that sample changed source pixels are worked out
// again: the source is divided into up to 64 column blocks a row, and the
// caller marks the blocks that changed; an output row equal to the one above
// it is copied.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/window/scaling.h"
#include "host/window/software_scaler_passes.h"

namespace host::window {

// Where each channel goes in a 32-bit output pixel, and bits always set
// (an opaque alpha).
struct PixelFormat32 {
  int red_shift = 16;
  int green_shift = 8;
  int blue_shift = 0;
  uint32_t fixed_bits = 0;
};

// One output pixel's two taps along an axis: source pixels `first` and
// `second`, `weight` / 256 of the second (0: the first alone).
struct AxisTap {
  int first = 0;
  int second = 0;
  uint32_t weight = 0;
  bool operator==(const AxisTap&) const = default;
};

// The taps of `dest` output pixels from `source` pixels pre-scaled by
// `factor` (1: none); `smooth` false is nearest sampling.
std::vector<AxisTap> axis_taps(int source, int factor, int dest, bool smooth);

// The width in source pixels of the column blocks changes are marked in, for
// a picture `width` pixels wide (at most 64 blocks a row).
int column_block_width(int width);

class SoftwareScaler {
 public:
  // Prepares for a `width` x `height` picture drawn with `layout` (its dest
  // rectangle's size, pre-scale and filter). Returns true when that
  // differs from the last plan (every pixel is then to be drawn again).
  bool plan(int width, int height, const PictureLayout& layout);

  // Scales the RGB picture (`width` * 3 bytes a row, the planned size) into
  // the destination rectangle: `out` its top left pixel, `pitch` 32-bit
  // pixels from one row to the next. `changed` has one mask a source row,
  // bit k for the column block k (column_block_width()); only output pixels
  // that sample a marked block are drawn; empty: all of them. Returns the
  // rectangle drawn, in the destination's coordinates (empty when none).
  Rect scale(const uint8_t* rgb, const std::vector<uint64_t>& changed, uint32_t* out, int pitch,
             const PixelFormat32& format);
  // The same for a picture of colour numbers (`width` bytes a row) shown in
  // `colours` (bytes red, green, blue, 0 of each, pc::IndexedImage's): the
  // same pixels as scale() of the RGB picture it stands for, each colour
  // looked up as its row is widened.
  Rect scale_indexed(const uint8_t* pixels, const std::array<uint32_t, 256>& colours,
                     const std::vector<uint64_t>& changed, uint32_t* out, int pitch, const PixelFormat32& format);

 private:
  // The picture scale() reads: RGB bytes, or colour numbers and the lanes
  // of each colour (`lanes` not null).
  struct Source {
    const uint8_t* bytes = nullptr;
    size_t row_bytes = 0;
    const uint64_t* lanes = nullptr;
  };
  Rect scale_source(const Source& source, const std::vector<uint64_t>& changed, uint32_t* out, int pitch,
                    const PixelFormat32& format, passes::LaneOrder order, bool in_place);
  std::array<uint64_t, 256> colour_lanes_{};
  // Calls `run(begin, end)` for each run of output columns that sample the
  // column blocks in `blocks`, left to right.
  template <typename Run>
  void for_each_run(uint64_t blocks, Run run) const;
  int width_ = 0;
  int height_ = 0;
  PictureLayout layout_{};
  bool planned_ = false;
  std::vector<AxisTap> columns_;
  std::vector<AxisTap> rows_;
  // The column taps as the horizontal pass reads them, and for each output
  // column the rightmost source pixel it or a column left of it reads.
  std::vector<passes::ColumnTap> column_taps_;
  std::vector<int> column_reach_;
  // The output columns that sample source column block k (a tap there):
  // [block_begin_[k], block_end_[k]), neighbouring blocks' ranges meeting
  // or sharing the one column that blends the two.
  std::vector<int> block_begin_;
  std::vector<int> block_end_;
  uint64_t every_block_ = 0;  // the mask of every block of a row
  // Source rows filtered horizontally in this scale(): the row, the column
  // blocks whose output columns are done, four lanes an output column.
  struct FilteredRow {
    int source = -1;
    uint64_t blocks = 0;
    std::vector<int16_t> lanes;
  };
  std::array<FilteredRow, 2> filtered_{};
  std::vector<int16_t> wide_row_;  // a source row's pixels, four 16-bit lanes each
  // Source row `row` filtered at least over the output columns `blocks`
  // reach, in a slot that does not hold row `keep`.
  const int16_t* filtered(const Source& source, int row, uint64_t blocks, int keep, passes::LaneOrder order);
};

}  // namespace host::window
