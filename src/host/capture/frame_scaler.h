// frame_scaler.h - emulated pictures at a recording's size, sharply.
//
// The picture keeps its display aspect (4:3 for every mode) inside the
// output: it is centred at the largest size of that aspect that fits, and
// the rest is black. The scaling is what an integer pre-scale by nearest
// neighbour followed by an area-average down to the target gives: each
// output pixel is the area mean of the source over its footprint, so a
// pixel is blended with its neighbour only where a source pixel's edge
// falls inside it (never blurred beyond one source pixel's edge).
//
// Integer arithmetic throughout, the same on every host. Per axis, output
// pixel i takes source pixels s0..s1 with weights in 1/16384: each its
// overlap with the pixel rounded down, the remainder added to one of them
// (frame_scaler.cpp says which) so that they add up to exactly one.
// Horizontally first, rounded to 8.8 fixed point:
//   h = (sum wx * p + 32) >> 6
// then vertically, rounded to 8 bits:
//   out = (sum wy * h + 2^21) >> 22
// An output row that takes one source row alone is that row's horizontal
// pass rounded, (h + 128) >> 8, so it is computed once and reused for every
// output row that shows it; only the rows on a source row's edge blend.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/image.h"

namespace host {

struct ScaleGeometry {
  int out_width = 0;   // the whole output
  int out_height = 0;
  int x = 0;           // where the picture lands inside it
  int y = 0;
  int width = 0;
  int height = 0;
};

// The picture's place in an out_w x out_h output for a source of display
// aspect aspect_w:aspect_h: recordings and the window both place it so.
// The largest rectangle of that aspect that fits, one side filling the
// output and the other out_h * aspect_w / aspect_h (or out_w * aspect_h /
// aspect_w) rounded to the nearest whole pixel, halves up, at least 1;
// centred, with an odd spare pixel going right or below. Empty (0 x 0) when
// a size or the aspect is not positive.
ScaleGeometry plan_scale(int out_w, int out_h, int aspect_w, int aspect_h);

class FrameScaler {
 public:
  // What an output row shows: a source row alone (its index, >= 0), the
  // black above or below the picture, or a blend of source rows. Two rows
  // with the same key other than kBlendedRow are the same bytes.
  static constexpr int kBlackRow = -1;
  static constexpr int kBlendedRow = -2;

  // Scales `src` (with its own aspect) into `out`, out_w x out_h.
  void scale(const pc::Image& src, int out_w, int out_h, pc::Image& out);

  // Row by row: start(), then planes(y) or row(y), rows in increasing order
  // (the horizontal pass keeps only the last few source rows). `src`
  // must stay unchanged until the last row is taken. The tables of a
  // source and output size are kept for the next picture of the same sizes.
  void start(const pc::Image& src, int out_w, int out_h);
  const ScaleGeometry& geometry() const { return g_; }
  int row_key(int y) const;
  // Output row y as three rows of out_w bytes, R, G and B, black outside
  // the picture. Valid until planes() has been called twice more.
  struct Planes {
    const uint8_t* r;
    const uint8_t* g;
    const uint8_t* b;
  };
  Planes planes(int y);
  // The same row as out_w RGB pixels, valid until the next row().
  const uint8_t* row(int y);

 private:
  struct Axis {
    int src = 0, dst = 0;
    int max_count = 0;
    std::vector<int> first;
    std::vector<int> count;
    std::vector<uint32_t> weights;  // flattened, `count` a pixel
    std::vector<size_t> offset;
    // Pixels of at most two taps: the second source pixel and both weights
    // (the second 0 for a pixel of one tap).
    std::vector<int> second;
    std::vector<uint32_t> w0, w1;
    std::vector<int> blended;  // the pixels of more than one tap
  };
  static void build(Axis& axis, int src, int dst);
  const uint16_t* horizontal(int source_row);
  Planes planes_of(const std::vector<uint8_t>& rows) const;

  Axis ax_, ay_;
  ScaleGeometry g_;
  const pc::Image* src_ = nullptr;
  bool empty_ = true;  // nothing of the source shows (a black frame)
  // The horizontal pass of recent source rows (8.8, R, G and B each
  // g_.width long), a ring of ay_.max_count rows with the source row each
  // holds.
  std::vector<uint16_t> h_rows_;
  std::vector<int> h_tag_;
  // Output rows, R, G and B each out_width long: black, two of single
  // source rows (with their source row) and two of blends, each used in
  // turn; and the interleaved row of row().
  std::vector<uint8_t> black_;
  std::vector<uint8_t> single_[2];
  int single_tag_[2] = {-1, -1};
  int single_next_ = 0;
  std::vector<uint8_t> blend_[2];
  int blend_next_ = 0;
  std::vector<uint8_t> rgb_;
  std::vector<uint32_t> acc_;
};

}  // namespace host
