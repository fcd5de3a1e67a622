#include "host/frame_scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {
constexpr int kWeightBits = 14;
}  // namespace

ScaleGeometry plan_scale(int out_w, int out_h, int aspect_w, int aspect_h) {
  ScaleGeometry g;
  g.out_width = out_w;
  g.out_height = out_h;
  if (out_w <= 0 || out_h <= 0 || aspect_w <= 0 || aspect_h <= 0) return g;
  // The widest picture of the aspect that fits; height first when width rules.
  const int64_t w_for_h = (static_cast<int64_t>(out_h) * aspect_w * 2 + aspect_h) / (2 * aspect_h);
  if (w_for_h <= out_w) {
    g.width = static_cast<int>(std::max<int64_t>(1, w_for_h));
    g.height = out_h;
  } else {
    g.width = out_w;
    const int64_t h = (static_cast<int64_t>(out_w) * aspect_h * 2 + aspect_w) / (2 * aspect_w);
    g.height = static_cast<int>(std::clamp<int64_t>(h, 1, out_h));
  }
  g.x = (out_w - g.width) / 2;
  g.y = (out_h - g.height) / 2;
  return g;
}

// Output pixel i covers [i*src, (i+1)*src) and source pixel s covers
// [s*dst, (s+1)*dst), both in units of 1/dst source pixels; a tap's weight
// is their overlap (the weights of a pixel add up to `src`), then scaled to
// fixed point.
void FrameScaler::build(Axis& a, int src, int dst) {
  if (a.src == src && a.dst == dst) return;
  a.src = src;
  a.dst = dst;
  a.first.assign(static_cast<size_t>(dst), 0);
  a.count.assign(static_cast<size_t>(dst), 0);
  a.offset.assign(static_cast<size_t>(dst), 0);
  a.weights.clear();
  for (int i = 0; i < dst; ++i) {
    const int64_t lo = static_cast<int64_t>(i) * src;
    const int64_t hi = lo + src;
    const int s0 = static_cast<int>(lo / dst);
    const int s1 = static_cast<int>((hi - 1) / dst);
    a.first[static_cast<size_t>(i)] = s0;
    a.count[static_cast<size_t>(i)] = s1 - s0 + 1;
    a.offset[static_cast<size_t>(i)] = a.weights.size();
    for (int s = s0; s <= s1; ++s) {
      const int64_t from = std::max<int64_t>(lo, static_cast<int64_t>(s) * dst);
      const int64_t to = std::min<int64_t>(hi, static_cast<int64_t>(s + 1) * dst);
      a.weights.push_back(static_cast<uint32_t>(to - from));
    }
    // In 1/16384: rounded down, the remainder to the largest tap, so that
    // every pixel's weights add up to exactly one.
    const size_t at = a.offset[static_cast<size_t>(i)];
    const size_t n = a.weights.size() - at;
    uint32_t sum = 0;
    size_t largest = at;
    for (size_t k = at; k < at + n; ++k) {
      if (a.weights[k] > a.weights[largest]) largest = k;
      a.weights[k] = static_cast<uint32_t>((static_cast<uint64_t>(a.weights[k]) << kWeightBits) / static_cast<uint64_t>(src));
      sum += a.weights[k];
    }
    a.weights[largest] += (1u << kWeightBits) - sum;
  }
}

void FrameScaler::scale(const pc::Image& src, int out_w, int out_h, pc::Image& out) {
  if (out.width != out_w || out.height != out_h) out.resize(out_w, out_h);
  const ScaleGeometry g = plan_scale(out_w, out_h, src.aspect_w, src.aspect_h);
  out.aspect_w = src.aspect_w;
  out.aspect_h = src.aspect_h;
  if (g.width <= 0 || src.width <= 0 || src.height <= 0) {
    std::fill(out.rgb.begin(), out.rgb.end(), 0);
    return;
  }
  // Black borders (the picture area is overwritten below).
  if (g.width != out_w || g.height != out_h) std::fill(out.rgb.begin(), out.rgb.end(), 0);
  build(ax_, src.width, g.width);
  build(ay_, src.height, g.height);

  // Horizontal pass: every source row at the target width, sums in units of
  // src.width.
  const size_t row_len = static_cast<size_t>(g.width) * 3;
  rows_.resize(row_len * static_cast<size_t>(src.height));
  for (int y = 0; y < src.height; ++y) {
    const uint8_t* in = src.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(src.width) * 3;
    uint32_t* o = rows_.data() + static_cast<size_t>(y) * row_len;
    for (int x = 0; x < g.width; ++x) {
      const size_t xi = static_cast<size_t>(x);
      const uint8_t* p = in + static_cast<size_t>(ax_.first[xi]) * 3;
      const uint32_t* w = ax_.weights.data() + ax_.offset[xi];
      uint32_t r = 0, gr = 0, b = 0;
      for (int k = 0; k < ax_.count[xi]; ++k, p += 3) {
        r += w[k] * p[0];
        gr += w[k] * p[1];
        b += w[k] * p[2];
      }
      constexpr uint32_t kHalf = 1u << (kWeightBits - 9);
      o[xi * 3] = (r + kHalf) >> (kWeightBits - 8);  // 8.8 fixed point
      o[xi * 3 + 1] = (gr + kHalf) >> (kWeightBits - 8);
      o[xi * 3 + 2] = (b + kHalf) >> (kWeightBits - 8);
    }
  }
  // Vertical pass, then one rounding shift.
  std::vector<uint32_t>& acc = acc_;
  acc.resize(row_len);
  constexpr int kShift = kWeightBits + 8;
  constexpr uint32_t kRound = 1u << (kShift - 1);
  for (int y = 0; y < g.height; ++y) {
    const size_t yi = static_cast<size_t>(y);
    const uint32_t* w = ay_.weights.data() + ay_.offset[yi];
    const uint32_t* row = rows_.data() + static_cast<size_t>(ay_.first[yi]) * row_len;
    const uint32_t w0 = w[0];
    for (size_t i = 0; i < row_len; ++i) acc[i] = w0 * row[i] + kRound;
    for (int k = 1; k < ay_.count[yi]; ++k) {
      row += row_len;
      const uint32_t wk = w[k];
      for (size_t i = 0; i < row_len; ++i) acc[i] += wk * row[i];
    }
    uint8_t* o = out.rgb.data() + (static_cast<size_t>(g.y + y) * static_cast<size_t>(out_w) + static_cast<size_t>(g.x)) * 3;
    for (size_t i = 0; i < row_len; ++i) o[i] = static_cast<uint8_t>(acc[i] >> kShift);
  }
}

}  // namespace host
