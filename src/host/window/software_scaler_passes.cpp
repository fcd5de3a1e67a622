#include "host/window/software_scaler_passes.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host::window::passes {

static_assert(std::endian::native == std::endian::little, "pixel_at() reads the bytes of a pixel little-endian");

namespace {

constexpr int32_t kBias = 32768;  // what a stored lane lacks of its blend
// Added to a blend of two stored lanes (each short of its value by kBias,
// with weights that sum to 256) to make up the bias and round.
constexpr int32_t kBlendOffset = kBias * 256 + kBias;

// A source pixel's three bytes as a 32-bit pixel in the lane order.
template <LaneOrder kOrder>
uint32_t pixel_at(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);  // little-endian R G B and the next pixel's first byte
  if constexpr (kOrder == LaneOrder::kRgb) {
    return v & 0xFFFFFFu;
  } else {
    return __builtin_bswap32(v) >> 8;
  }
}

template <LaneOrder kOrder>
void filter_column(const uint8_t* row, const ColumnTap& t, int16_t* lanes) {
  const uint32_t a = pixel_at<kOrder>(row + t.first);
  const uint32_t b = pixel_at<kOrder>(row + t.second);
  const uint32_t wa = t.weights & 0xFFFF;
  const uint32_t wb = t.weights >> 16;
  for (int c = 0; c < 4; ++c) {
    const uint32_t h = (a >> (8 * c) & 0xFF) * wa + (b >> (8 * c) & 0xFF) * wb;
    lanes[c] = static_cast<int16_t>(static_cast<int32_t>(h) - kBias);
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

// One column's two source pixels, blended: four 32-bit lanes less the bias.
template <LaneOrder kOrder>
__m128i filter_column_sse2(const uint8_t* row, const ColumnTap& t, __m128i bias) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_cvtsi32_si128(static_cast<int>(pixel_at<kOrder>(row + t.first)));
  const __m128i b = _mm_cvtsi32_si128(static_cast<int>(pixel_at<kOrder>(row + t.second)));
  // a0 b0 a1 b1 ... as 16-bit lanes; the multiply-add gives a * wa + b * wb.
  const __m128i pairs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, b), zero);
  return _mm_sub_epi32(_mm_madd_epi16(pairs, _mm_set1_epi32(static_cast<int>(t.weights))), bias);
}

__m128i load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <LaneOrder kOrder>
void filter_columns_sse2(const uint8_t* row, const ColumnTap* taps, int begin, int end, int16_t* lanes) {
  const __m128i bias = _mm_set1_epi32(kBias);
  int x = begin;
  for (; x + 2 <= end; x += 2) {
    const __m128i first = filter_column_sse2<kOrder>(row, taps[x], bias);
    const __m128i second = filter_column_sse2<kOrder>(row, taps[x + 1], bias);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4 * x), _mm_packs_epi32(first, second));
  }
  if (x < end) filter_column<kOrder>(row, taps[x], lanes + 4 * x);
}

}  // namespace

void filter_columns(const uint8_t* row, const ColumnTap* taps, int begin, int end, LaneOrder order, int16_t* lanes) {
  if (order == LaneOrder::kRgb) {
    filter_columns_sse2<LaneOrder::kRgb>(row, taps, begin, end, lanes);
  } else {
    filter_columns_sse2<LaneOrder::kBgr>(row, taps, begin, end, lanes);
  }
}

void round_row(const int16_t* lanes, int begin, int end, uint32_t fixed, uint32_t* out) {
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));  // back to the unbiased value
  const __m128i half = _mm_set1_epi16(128);
  const __m128i set = _mm_set1_epi32(static_cast<int>(fixed));
  int x = begin;
  for (; x + 4 <= end; x += 4) {
    const __m128i a = _mm_srli_epi16(_mm_add_epi16(_mm_xor_si128(load(lanes + 4 * x), flip), half), 8);
    const __m128i b = _mm_srli_epi16(_mm_add_epi16(_mm_xor_si128(load(lanes + 4 * x + 8), flip), half), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_packus_epi16(a, b), set));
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_packus_epi16(a, b), set));
  }
  for (; x < end; ++x) out[x] = blend_pixel(top + 4 * x, bottom + 4 * x, wt, wb, fixed);
}

#else

void filter_columns(const uint8_t* row, const ColumnTap* taps, int begin, int end, LaneOrder order, int16_t* lanes) {
  plain::filter_columns(row, taps, begin, end, order, lanes);
}

void round_row(const int16_t* lanes, int begin, int end, uint32_t fixed, uint32_t* out) {
  plain::round_row(lanes, begin, end, fixed, out);
}

void blend_rows(const int16_t* top, const int16_t* bottom, uint32_t bottom_weight, int begin, int end, uint32_t fixed,
                uint32_t* out) {
  plain::blend_rows(top, bottom, bottom_weight, begin, end, fixed, out);
}

#endif

namespace plain {

void filter_columns(const uint8_t* row, const ColumnTap* taps, int begin, int end, LaneOrder order, int16_t* lanes) {
  for (int x = begin; x < end; ++x) {
    if (order == LaneOrder::kRgb) {
      filter_column<LaneOrder::kRgb>(row, taps[x], lanes + 4 * x);
    } else {
      filter_column<LaneOrder::kBgr>(row, taps[x], lanes + 4 * x);
    }
  }
}

void round_row(const int16_t* lanes, int begin, int end, uint32_t fixed, uint32_t* out) {
  for (int x = begin; x < end; ++x) out[x] = round_pixel(lanes + 4 * x, fixed);
}

void blend_rows(const int16_t* top, const int16_t* bottom, uint32_t bottom_weight, int begin, int end, uint32_t fixed,
                uint32_t* out) {
  const auto wb = static_cast<int32_t>(bottom_weight);
  for (int x = begin; x < end; ++x) out[x] = blend_pixel(top + 4 * x, bottom + 4 * x, 256 - wb, wb, fixed);
}

}  // namespace plain

}  // namespace host::window::passes
