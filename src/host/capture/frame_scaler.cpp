/*
 * Scales an image to an output size by area averaging, keeping its aspect and filling the rest
 * with black. start() places the picture and prepares the weights of both axes; rows can then be
 * asked for one at a time. A source row is first scaled in width to 8.8 fixed point and kept in a
 * small ring, then one or more such rows are combined in height to 8 bits. row_key() tells callers
 * which output rows are identical, so they can copy instead of computing. The source image is held
 * by pointer and has to stay alive and unchanged while rows are read.
 */
#include "host/capture/frame_scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {
// Weights are in 1/16384. At full brightness the width pass gives 255 x 256 = 65280, which fits 16
// bits, and the height pass reaches 16384 x 65280 plus rounding, about 1.07 billion, which fits 32
// bits.
constexpr int kWeightBits = 14;
constexpr uint32_t kOne = 1u << kWeightBits;
constexpr uint32_t kHalfH = 1u << (kWeightBits - 9);  // rounding of the 8.8 pass
constexpr int kShiftV = kWeightBits + 8;
constexpr uint32_t kHalfV = 1u << (kShiftV - 1);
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
  // When the space left is odd, the extra pixel goes to the right or the bottom.
  g.x = (out_w - g.width) / 2;
  g.y = (out_h - g.height) / 2;
  return g;
}

// Output pixel i covers [i*src, (i+1)*src) and source pixel s covers
// [s*dst, (s+1)*dst), both in units of 1/dst source pixels; a tap's weight
// is their overlap (the weights of a pixel add up to `src`), then scaled to
// fixed point.
void FrameScaler::build(Axis& a, int src, int dst) {
  // The tables depend on the two sizes alone, so a run of frames of one size builds them once.
  if (a.src == src && a.dst == dst) return;
  a.src = src;
  a.dst = dst;
  a.max_count = 0;
  const size_t n_out = static_cast<size_t>(dst);
  a.first.assign(n_out, 0);
  a.count.assign(n_out, 0);
  a.offset.assign(n_out, 0);
  a.second.assign(n_out, 0);
  a.w0.assign(n_out, 0);
  a.w1.assign(n_out, 0);
  a.weights.clear();
  a.blended.clear();
  for (int i = 0; i < dst; ++i) {
    const size_t ii = static_cast<size_t>(i);
    const int64_t lo = static_cast<int64_t>(i) * src;
    const int64_t hi = lo + src;
    const int s0 = static_cast<int>(lo / dst);
    // hi is exclusive, hence the -1: at equal sizes it would otherwise add a tap of no weight,
    // past the end for the last pixel. From 3 pixels to 2, output 0 covers [0, 3) and takes source
    // 0 with overlap 2 and source 1 with overlap 1.
    const int s1 = static_cast<int>((hi - 1) / dst);
    a.first[ii] = s0;
    a.count[ii] = s1 - s0 + 1;
    a.max_count = std::max(a.max_count, s1 - s0 + 1);
    a.offset[ii] = a.weights.size();
    for (int s = s0; s <= s1; ++s) {
      const int64_t from = std::max<int64_t>(lo, static_cast<int64_t>(s) * dst);
      const int64_t to = std::min<int64_t>(hi, static_cast<int64_t>(s + 1) * dst);
      a.weights.push_back(static_cast<uint32_t>(to - from));
    }
    // In 1/16384: rounded down, the remainder to one tap, so that every
    // pixel's weights add up to exactly one. The tap is picked in one pass
    // that compares each tap's overlap with the weight (already scaled) of
    // the tap picked so far: the first tap, unless a later overlap exceeds
    // that weight. Kept exactly so, as it decides the recordings' bytes.
    const size_t at = a.offset[ii];
    const size_t n = a.weights.size() - at;
    uint32_t sum = 0;
    size_t pick = at;
    for (size_t k = at; k < at + n; ++k) {
      if (a.weights[k] > a.weights[pick]) pick = k;
      a.weights[k] = static_cast<uint32_t>((static_cast<uint64_t>(a.weights[k]) << kWeightBits) / static_cast<uint64_t>(src));
      sum += a.weights[k];
    }
    // Rounding down means the sum never exceeds one, so the difference is not negative. Overlaps 2
    // and 1 of 3 give 10922 and 5461, and the missing 1 makes the first 10923. Without this, flat
    // areas would come out slightly darker.
    a.weights[pick] += kOne - sum;
    a.w0[ii] = a.weights[at];
    a.w1[ii] = n > 1 ? a.weights[at + 1] : 0;
    // A pixel of one tap repeats its own source with weight 0, so the two-tap loop can read both
    // without going past the row's end.
    a.second[ii] = n > 1 ? s0 + 1 : s0;
    if (n > 1) a.blended.push_back(i);
  }
}

void FrameScaler::start(const pc::Image& src, int out_w, int out_h) {
  src_ = &src;
  const ScaleGeometry g = plan_scale(out_w, out_h, src.aspect_w, src.aspect_h);
  empty_ = g.width <= 0 || src.width <= 0 || src.height <= 0 ||
           src.rgb.size() < static_cast<size_t>(src.width) * static_cast<size_t>(src.height) * 3;
  const size_t row_bytes = static_cast<size_t>(std::max(out_w, 0)) * 3;
  // Only the horizontal placement counts here: the row buffers span the full output width, and
  // their margins stay black as long as the picture covers the same columns. A change of vertical
  // position needs no clearing.
  const bool layout_changed = g.out_width != g_.out_width || g.x != g_.x || g.width != g_.width;
  g_ = g;
  if (layout_changed || black_.size() != row_bytes) {
    // Outside the picture every row stays black.
    black_.assign(row_bytes, 0);
    for (auto& r : single_) r.assign(row_bytes, 0);
    for (auto& r : blend_) r.assign(row_bytes, 0);
    rgb_.assign(row_bytes, 0);
  }
  // Rows kept from the previous image are forgotten, even if the sizes are the same.
  single_tag_[0] = single_tag_[1] = -1;
  if (empty_) return;
  build(ax_, src.width, g.width);
  build(ay_, src.height, g.height);
  // The ring has as many slots as the largest number of source rows one output row needs. Those
  // rows are consecutive, so they fall into different slots and cannot push each other out.
  const size_t ring = static_cast<size_t>(ay_.max_count);
  h_rows_.resize(ring * static_cast<size_t>(g.width) * 3);
  h_tag_.assign(ring, -1);
  acc_.resize(static_cast<size_t>(g.width));
}

int FrameScaler::row_key(int y) const {
  if (empty_ || y < g_.y || y >= g_.y + g_.height) return kBlackRow;
  const size_t yi = static_cast<size_t>(y - g_.y);
  // An output row taken from a single source row has that row's number as its key, so enlarged
  // rows repeat the key. From 2 rows to 3, the keys are 0, blended, 1.
  return ay_.count[yi] == 1 ? ay_.first[yi] : kBlendedRow;
}

// Source row s at the picture's width, in 8.8 fixed point: R, G, B rows.
const uint16_t* FrameScaler::horizontal(int s) {
  const size_t ring = h_tag_.size();
  const size_t slot = static_cast<size_t>(s) % ring;
  const size_t n = static_cast<size_t>(g_.width);
  uint16_t* o = h_rows_.data() + slot * n * 3;
  // Neighbouring output rows often need the same source row, which is then scaled in width only
  // once.
  if (h_tag_[slot] == s) return o;
  h_tag_[slot] = s;
  const uint8_t* in = src_->rgb.data() + static_cast<size_t>(s) * static_cast<size_t>(src_->width) * 3;
  constexpr int kShift = kWeightBits - 8;
  // With at most two taps per pixel, as in any enlargement, the flat tables replace the inner loop
  // over the weights.
  if (ax_.max_count <= 2) {
    const int* first = ax_.first.data();
    const int* second = ax_.second.data();
    const uint32_t* w0 = ax_.w0.data();
    const uint32_t* w1 = ax_.w1.data();
    for (size_t c = 0; c < 3; ++c) {
      const uint8_t* p = in + c;
      uint16_t* oc = o + c * n;
      if (ax_.blended.size() * 2 < n) {
        // Mostly pixels of one tap (weight 16384): each its source pixel x
        // 256; the few others are blended afterwards.
        for (size_t x = 0; x < n; ++x) oc[x] = static_cast<uint16_t>(p[3 * static_cast<size_t>(first[x])] << 8);
        for (const int xi : ax_.blended) {
          const size_t x = static_cast<size_t>(xi);
          const uint32_t a = p[3 * static_cast<size_t>(first[x])], b = p[3 * static_cast<size_t>(second[x])];
          oc[x] = static_cast<uint16_t>((w0[x] * a + w1[x] * b + kHalfH) >> kShift);
        }
        continue;
      }
      for (size_t x = 0; x < n; ++x) {
        const uint32_t a = p[3 * static_cast<size_t>(first[x])], b = p[3 * static_cast<size_t>(second[x])];
        oc[x] = static_cast<uint16_t>((w0[x] * a + w1[x] * b + kHalfH) >> kShift);
      }
    }
    return o;
  }
  // The general case for stronger reductions: each pixel sums its own run of weights, all three
  // colours in one pass over the interleaved source.
  for (size_t x = 0; x < n; ++x) {
    const uint8_t* p = in + static_cast<size_t>(ax_.first[x]) * 3;
    const uint32_t* w = ax_.weights.data() + ax_.offset[x];
    uint32_t r = 0, gr = 0, b = 0;
    for (int k = 0; k < ax_.count[x]; ++k, p += 3) {
      r += w[k] * p[0];
      gr += w[k] * p[1];
      b += w[k] * p[2];
    }
    o[x] = static_cast<uint16_t>((r + kHalfH) >> kShift);
    o[n + x] = static_cast<uint16_t>((gr + kHalfH) >> kShift);
    o[2 * n + x] = static_cast<uint16_t>((b + kHalfH) >> kShift);
  }
  return o;
}

FrameScaler::Planes FrameScaler::planes_of(const std::vector<uint8_t>& rows) const {
  const size_t w = rows.size() / 3;
  return {rows.data(), rows.data() + w, rows.data() + 2 * w};
}

FrameScaler::Planes FrameScaler::planes(int y) {
  const int key = row_key(y);
  if (key == kBlackRow) return planes_of(black_);
  const size_t n = static_cast<size_t>(g_.width);
  const size_t out_w = black_.size() / 3;
  const size_t x0 = static_cast<size_t>(g_.x);
  if (key >= 0) {
    // Two finished rows are kept by source row number; on a miss the one filled longer ago is
    // overwritten. A returned row is therefore good only until its buffer is filled again.
    for (int i = 0; i < 2; ++i) {
      if (single_tag_[i] == key) return planes_of(single_[i]);
    }
    const int i = single_next_;
    single_next_ ^= 1;
    single_tag_[i] = key;
    const uint16_t* h = horizontal(key);
    for (size_t c = 0; c < 3; ++c) {
      const uint16_t* __restrict hc = h + c * n;
      uint8_t* __restrict o = single_[i].data() + c * out_w + x0;
      // Rounds 8.8 to 8 bits; the largest value, 65280 + 128, still gives 255.
      for (size_t k = 0; k < n; ++k) o[k] = static_cast<uint8_t>((hc[k] + 128u) >> 8);
    }
    return planes_of(single_[i]);
  }
  const size_t yi = static_cast<size_t>(y - g_.y);
  const int s0 = ay_.first[yi];
  const int count = ay_.count[yi];
  const uint32_t* w = ay_.weights.data() + ay_.offset[yi];
  const int i = blend_next_;
  blend_next_ ^= 1;
  if (count == 2) {
    // Both pointers stay valid together: a count of 2 means the ring has at least two slots, and
    // consecutive rows take different ones.
    const uint16_t* a = horizontal(s0);
    const uint16_t* b = horizontal(s0 + 1);
    const uint32_t wa = w[0], wb = w[1];
    for (size_t c = 0; c < 3; ++c) {
      const uint16_t* __restrict ac = a + c * n;
      const uint16_t* __restrict bc = b + c * n;
      uint8_t* __restrict o = blend_[i].data() + c * out_w + x0;
      for (size_t k = 0; k < n; ++k) o[k] = static_cast<uint8_t>((wa * ac[k] + wb * bc[k] + kHalfV) >> kShiftV);
    }
    return planes_of(blend_[i]);
  }
  for (int t = 0; t < count; ++t) horizontal(s0 + t);  // all in the ring before any is read
  for (size_t c = 0; c < 3; ++c) {
    uint32_t* __restrict acc = acc_.data();
    const uint16_t* h = horizontal(s0) + c * n;
    // The rounding half goes in once with the first row, so the later rows only add and the final
    // shift rounds the whole sum.
    for (size_t k = 0; k < n; ++k) acc[k] = w[0] * h[k] + kHalfV;
    for (int t = 1; t < count; ++t) {
      h = horizontal(s0 + t) + c * n;
      const uint32_t wt = w[t];
      for (size_t k = 0; k < n; ++k) acc[k] += wt * h[k];
    }
    uint8_t* __restrict o = blend_[i].data() + c * out_w + x0;
    for (size_t k = 0; k < n; ++k) o[k] = static_cast<uint8_t>(acc[k] >> kShiftV);
  }
  return planes_of(blend_[i]);
}

// Interleaves one row as R, G, B into a single buffer, which the next call overwrites.
const uint8_t* FrameScaler::row(int y) {
  const Planes p = planes(y);
  const size_t out_w = rgb_.size() / 3;
  uint8_t* o = rgb_.data();
  for (size_t x = 0; x < out_w; ++x) {
    o[3 * x] = p.r[x];
    o[3 * x + 1] = p.g[x];
    o[3 * x + 2] = p.b[x];
  }
  return o;
}

// Scales a whole image at once. The source and the output have to be different images, as output
// rows are written while the source is still being read.
void FrameScaler::scale(const pc::Image& src, int out_w, int out_h, pc::Image& out) {
  if (out.width != out_w || out.height != out_h) out.resize(out_w, out_h);
  out.aspect_w = src.aspect_w;
  out.aspect_h = src.aspect_h;
  start(src, out_w, out_h);
  const size_t w = static_cast<size_t>(std::max(out_w, 0));
  int prev_key = kBlendedRow;
  for (int y = 0; y < out_h; ++y) {
    uint8_t* o = out.rgb.data() + static_cast<size_t>(y) * w * 3;
    const int key = row_key(y);
    // Black rows share a key too, so the bars above and below are copied after their first row.
    if (key != kBlendedRow && key == prev_key) {
      std::memcpy(o, o - w * 3, w * 3);
      continue;
    }
    prev_key = key;
    const Planes p = planes(y);
    for (size_t x = 0; x < w; ++x) {
      o[3 * x] = p.r[x];
      o[3 * x + 1] = p.g[x];
      o[3 * x + 2] = p.b[x];
    }
  }
}

}  // namespace host
