#include "host/window/software_scaler_passes.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host::window::passes {

static_assert(std::endian::native == std::endian::little, "pixel_at() reads a pixel's bytes little-endian");

namespace {

constexpr int32_t kBias = 32768;  // what a stored lane lacks of its blend
// Added to a blend of two stored lanes (each short of its value by kBias,
// with weights that sum to 256) to make up the bias and round.
constexpr int32_t kBlendOffset = kBias * 256 + kBias;

// A source pixel's bytes R G B and the next one's first, as four bytes in
// the lane order with byte 3 zero.
template <LaneOrder kOrder>
uint32_t pixel_at(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  if constexpr (kOrder == LaneOrder::kRgb) {
    return v & 0xFFFFFFu;
  } else {
    return __builtin_bswap32(v) >> 8;
  }
}

template <LaneOrder kOrder>
void widen_run(const uint8_t* rgb, int from, int to, int16_t* wide) {
  const uint8_t* p = rgb + static_cast<size_t>(from) * 3;
  for (int i = from; i <= to; ++i, p += 3) {
    // Four bytes at a time but for the last pixel, which has no fourth.
    uint32_t v = 0;
    if (i < to) {
      v = pixel_at<kOrder>(p);
    } else {
      const uint8_t last[4] = {p[0], p[1], p[2], 0};
      v = pixel_at<kOrder>(last);
    }
    for (int c = 0; c < 4; ++c) wide[4 * i + c] = static_cast<int16_t>(v >> (8 * c) & 0xFF);
  }
}

void filter_column(const int16_t* wide, const ColumnTap& t, int16_t* lanes) {
  const int32_t wa = static_cast<int32_t>(t.weights & 0xFFFF);
  const int32_t wb = static_cast<int32_t>(t.weights >> 16);
  for (int c = 0; c < 4; ++c) {
    lanes[c] = static_cast<int16_t>(wide[t.first + c] * wa + wide[t.second + c] * wb - kBias);
  }
}

uint32_t round_pixel(const int16_t* lanes, uint32_t fixed) {
  uint32_t p = fixed;
  for (int c = 0; c < 4; ++c) {
    const uint32_t h = static_cast<uint32_t>(lanes[c] + kBias);
    p |= ((h + 128) >> 8) << (8 * c);
  }
  return p;
}

uint32_t blend_pixel(const int16_t* top, const int16_t* bottom, int32_t wt, int32_t wb, uint32_t fixed) {
  uint32_t p = fixed;
  for (int c = 0; c < 4; ++c) {
    const int32_t v = (top[c] * wt + bottom[c] * wb + kBlendOffset) >> 16;
    p |= static_cast<uint32_t>(v) << (8 * c);
  }
  return p;
}

}  // namespace

#if defined(__SSE2__)

namespace {

__m128i load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i load_pixel(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
void store(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// One column's two source pixels blended: four 32-bit lanes less the bias.
__m128i filter_column_sse2(const int16_t* wide, const ColumnTap& t, __m128i bias) {
  // a0 b0 a1 b1 ...: the multiply-add gives a * wa + b * wb.
  const __m128i pairs = _mm_unpacklo_epi16(load_pixel(wide + t.first), load_pixel(wide + t.second));
  return _mm_sub_epi32(_mm_madd_epi16(pairs, _mm_set1_epi32(static_cast<int>(t.weights))), bias);
}

// Two pixels a step, four bytes of each read; the last pixel, which has no
// fourth, by the plain loop.
template <LaneOrder kOrder>
void widen_run_sse2(const uint8_t* rgb, int from, int to, int16_t* wide) {
  const __m128i zero = _mm_setzero_si128();
  const uint8_t* p = rgb + static_cast<size_t>(from) * 3;
  int i = from;
  for (; i + 2 <= to; i += 2, p += 6) {
    const __m128i v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(pixel_at<kOrder>(p))),
                                         _mm_cvtsi32_si128(static_cast<int>(pixel_at<kOrder>(p + 3))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + 4 * i), _mm_unpacklo_epi8(v, zero));  // 0..255 a lane
  }
  widen_run<kOrder>(rgb, i, to, wide);
}

}  // namespace

namespace sse2 {

void widen_pixels(const uint8_t* rgb, int from, int to, LaneOrder order, int16_t* wide) {
  if (order == LaneOrder::kRgb) {
    widen_run_sse2<LaneOrder::kRgb>(rgb, from, to, wide);
  } else {
    widen_run_sse2<LaneOrder::kBgr>(rgb, from, to, wide);
  }
}

void filter_columns(const int16_t* wide, const ColumnTap* taps, int begin, int end, int16_t* lanes) {
  const __m128i bias = _mm_set1_epi32(kBias);
  int x = begin;
  for (; x + 2 <= end; x += 2) {
    const __m128i first = filter_column_sse2(wide, taps[x], bias);
    const __m128i second = filter_column_sse2(wide, taps[x + 1], bias);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4 * x), _mm_packs_epi32(first, second));  // exact: each fits
  }
  if (x < end) filter_column(wide, taps[x], lanes + 4 * x);
}

void round_row(const int16_t* lanes, int begin, int end, uint32_t fixed, uint32_t* out) {
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));  // back to the unbiased value
  const __m128i half = _mm_set1_epi16(128);
  const __m128i set = _mm_set1_epi32(static_cast<int>(fixed));
  int x = begin;
  for (; x + 4 <= end; x += 4) {
    const __m128i a = _mm_srli_epi16(_mm_add_epi16(_mm_xor_si128(load(lanes + 4 * x), flip), half), 8);
    const __m128i b = _mm_srli_epi16(_mm_add_epi16(_mm_xor_si128(load(lanes + 4 * x + 8), flip), half), 8);
    store(out + x, _mm_or_si128(_mm_packus_epi16(a, b), set));
  }
  for (; x < end; ++x) out[x] = round_pixel(lanes + 4 * x, fixed);
}

void blend_rows(const int16_t* top, const int16_t* bottom, uint32_t bottom_weight, int begin, int end, uint32_t fixed,
                uint32_t* out) {
  const auto wb = static_cast<int32_t>(bottom_weight);
  const int32_t wt = 256 - wb;
  const __m128i weights = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(wt) | static_cast<uint32_t>(wb) << 16));
  const __m128i offset = _mm_set1_epi32(kBlendOffset);
  const __m128i set = _mm_set1_epi32(static_cast<int>(fixed));
  // Eight lanes of each row: top * wt + bottom * wb + offset, >> 16.
  auto blend8 = [&](const int16_t* t, const int16_t* b) {
    const __m128i tv = load(t);
    const __m128i bv = load(b);
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(tv, bv), weights), offset);
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(tv, bv), weights), offset);
    return _mm_packs_epi32(_mm_srli_epi32(lo, 16), _mm_srli_epi32(hi, 16));
  };
  int x = begin;
  for (; x + 4 <= end; x += 4) {
    const __m128i a = blend8(top + 4 * x, bottom + 4 * x);
    const __m128i b = blend8(top + 4 * x + 8, bottom + 4 * x + 8);
    store(out + x, _mm_or_si128(_mm_packus_epi16(a, b), set));
  }
  for (; x < end; ++x) out[x] = blend_pixel(top + 4 * x, bottom + 4 * x, wt, wb, fixed);
}

}  // namespace sse2

#endif

// The widest passes the processor runs: AVX2 where it has them (chosen
// once, at the first call), else SSE2, else the plain loops.
#if defined(__x86_64__) && defined(__SSE2__)
#define MOONVALE_PASSES_AVX2 1
#endif

void widen_pixels(const uint8_t* rgb, int from, int to, LaneOrder order, int16_t* wide) {
#if defined(__SSE2__)
  sse2::widen_pixels(rgb, from, to, order, wide);
#else
  plain::widen_pixels(rgb, from, to, order, wide);
#endif
}

// A table lookup a pixel: AVX2's gather measured slower here than one
// load and store a pixel.
void widen_colours(const uint8_t* pixels, int from, int to, const uint64_t* colours, int16_t* wide) {
  plain::widen_colours(pixels, from, to, colours, wide);
}

void filter_columns(const int16_t* wide, const ColumnTap* taps, int begin, int end, int16_t* lanes) {
#if defined(MOONVALE_PASSES_AVX2)
  if (avx2::supported()) return avx2::filter_columns(wide, taps, begin, end, lanes);
#endif
#if defined(__SSE2__)
  sse2::filter_columns(wide, taps, begin, end, lanes);
#else
  plain::filter_columns(wide, taps, begin, end, lanes);
#endif
}

void round_row(const int16_t* lanes, int begin, int end, uint32_t fixed, uint32_t* out) {
#if defined(MOONVALE_PASSES_AVX2)
  if (avx2::supported()) return avx2::round_row(lanes, begin, end, fixed, out);
#endif
#if defined(__SSE2__)
  sse2::round_row(lanes, begin, end, fixed, out);
#else
  plain::round_row(lanes, begin, end, fixed, out);
#endif
}

void blend_rows(const int16_t* top, const int16_t* bottom, uint32_t bottom_weight, int begin, int end, uint32_t fixed,
                uint32_t* out) {
#if defined(MOONVALE_PASSES_AVX2)
  if (avx2::supported()) return avx2::blend_rows(top, bottom, bottom_weight, begin, end, fixed, out);
#endif
#if defined(__SSE2__)
  sse2::blend_rows(top, bottom, bottom_weight, begin, end, fixed, out);
#else
  plain::blend_rows(top, bottom, bottom_weight, begin, end, fixed, out);
#endif
}

namespace plain {

void widen_pixels(const uint8_t* rgb, int from, int to, LaneOrder order, int16_t* wide) {
  if (order == LaneOrder::kRgb) {
    widen_run<LaneOrder::kRgb>(rgb, from, to, wide);
  } else {
    widen_run<LaneOrder::kBgr>(rgb, from, to, wide);
  }
}

void filter_columns(const int16_t* wide, const ColumnTap* taps, int begin, int end, int16_t* lanes) {
  for (int x = begin; x < end; ++x) filter_column(wide, taps[x], lanes + 4 * x);
}

void round_row(const int16_t* lanes, int begin, int end, uint32_t fixed, uint32_t* out) {
  for (int x = begin; x < end; ++x) out[x] = round_pixel(lanes + 4 * x, fixed);
}

void blend_rows(const int16_t* top, const int16_t* bottom, uint32_t bottom_weight, int begin, int end, uint32_t fixed,
                uint32_t* out) {
  const auto wb = static_cast<int32_t>(bottom_weight);
  for (int x = begin; x < end; ++x) out[x] = blend_pixel(top + 4 * x, bottom + 4 * x, 256 - wb, wb, fixed);
}

void widen_colours(const uint8_t* pixels, int from, int to, const uint64_t* colours, int16_t* wide) {
  for (int i = from; i <= to; ++i) std::memcpy(wide + 4 * i, &colours[pixels[i]], 8);
}

}  // namespace plain

}  // namespace host::window::passes
