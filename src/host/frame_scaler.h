// frame_scaler.h - emulated pictures at a recording's size, sharply.
//
// The picture keeps its display aspect (4:3 for every mode) inside the
// output: it is centred at the largest size of that aspect that fits, and
// the rest is black. The scaling is what an integer pre-scale by nearest
// neighbour followed by an area-average down to the target gives: each
// output pixel is the area mean of the source over its footprint, so a
// pixel is blended with its neighbour only where a source pixel's edge
// falls inside it (never blurred beyond one source pixel's edge). Integer
// arithmetic throughout (weights in 1/16384, rows in 8.8 fixed point): the
// result is the same on every host.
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
// aspect aspect_w:aspect_h (rounded to whole pixels, centred).
ScaleGeometry plan_scale(int out_w, int out_h, int aspect_w, int aspect_h);

class FrameScaler {
 public:
  // Scales `src` (with its own aspect) into `out`, out_w x out_h.
  void scale(const pc::Image& src, int out_w, int out_h, pc::Image& out);

 private:
  struct Axis {
    int src = 0, dst = 0;
    std::vector<int> first;
    std::vector<int> count;
    std::vector<uint32_t> weights;  // flattened
    std::vector<size_t> offset;
  };
  static void build(Axis& axis, int src, int dst);

  Axis ax_, ay_;
  std::vector<uint32_t> rows_;  // horizontally scaled source rows (8.8)
  std::vector<uint32_t> acc_;
};

}  // namespace host
