// software_scaler_passes_avx2.cpp - the software scaler's row passes on
// AVX2's 256-bit lanes: twice the pixels a step of the SSE2 ones, the same
// sums. Built for any x86-64 compiler (each function asks for AVX2 itself)
// and run only where the processor has it (passes::avx2::supported()).
#include "host/window/software_scaler_passes.h"

#if defined(__x86_64__) && defined(__SSE2__)

#include <immintrin.h>

#define MOONVALE_AVX2 __attribute__((target("avx2")))

namespace host::window::passes::avx2 {

namespace {

constexpr int32_t kBias = 32768;
constexpr int32_t kBlendOffset = kBias * 256 + kBias;

MOONVALE_AVX2 __m256i load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// 16 lanes, four columns (0..255 each after the shift), packed to 16 bytes
// in column order.
MOONVALE_AVX2 __m128i pack_bytes(__m256i lanes) {
  const __m256i packed = _mm256_packus_epi16(lanes, lanes);  // q0 q0 | q1 q1 in 64-bit parts
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));  // q0 (from part 0), q1 (part 2)
}

// a0..a3 b0..b3 -> a0 b0 a1 b1 ..., in each half.
MOONVALE_AVX2 __m256i interleave_pairs() {
  return _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
}

// Columns x and x + 1's pixels, a0 b0 a1 b1 ... each. A column's two
// pixels are neighbours (or one pixel with no weight on the second, which
// then reads its neighbour for nothing): one 16-byte load holds both.
MOONVALE_AVX2 __attribute__((always_inline)) inline __m256i neighbours(const int16_t* wide, const ColumnTap* taps,
                                                                       int x, __m256i interleave) {
  return _mm256_shuffle_epi8(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(wide + taps[x + 1].first),
                                                 reinterpret_cast<const __m128i*>(wide + taps[x].first)),
                             interleave);
}

// Columns x and x + 1's weights, each over its half.
MOONVALE_AVX2 __attribute__((always_inline)) inline __m256i two_weights(const ColumnTap* taps, int x) {
  return _mm256_set_m128i(_mm_set1_epi32(static_cast<int>(taps[x + 1].weights)),
                          _mm_set1_epi32(static_cast<int>(taps[x].weights)));
}

}  // namespace

bool supported() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

MOONVALE_AVX2 void filter_columns(const int16_t* wide, const ColumnTap* taps, int begin, int end, int16_t* lanes) {
  const __m256i bias = _mm256_set1_epi32(kBias);
  const __m256i interleave = interleave_pairs();
  int x = begin;
  for (; x + 4 <= end; x += 4) {
    const __m256i s01 = _mm256_sub_epi32(_mm256_madd_epi16(neighbours(wide, taps, x, interleave), two_weights(taps, x)), bias);
    const __m256i s23 = _mm256_sub_epi32(_mm256_madd_epi16(neighbours(wide, taps, x + 2, interleave), two_weights(taps, x + 2)), bias);
    // packs works within each half: c0 c2 | c1 c3, put back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(s01, s23), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4 * x), packed);
  }
  if (x < end) sse2::filter_columns(wide, taps, x, end, lanes);  // the tail
}

MOONVALE_AVX2 void round_row(const int16_t* lanes, int begin, int end, uint32_t fixed, uint32_t* out) {
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  const __m256i half = _mm256_set1_epi16(128);
  const __m128i set = _mm_set1_epi32(static_cast<int>(fixed));
  int x = begin;
  for (; x + 4 <= end; x += 4) {
    const __m256i v = _mm256_srli_epi16(_mm256_add_epi16(_mm256_xor_si256(load(lanes + 4 * x), flip), half), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(pack_bytes(v), set));
  }
  if (x < end) sse2::round_row(lanes, x, end, fixed, out);
}

MOONVALE_AVX2 void blend_rows(const int16_t* top, const int16_t* bottom, uint32_t bottom_weight, int begin, int end,
                              uint32_t fixed, uint32_t* out) {
  const auto wb = static_cast<int32_t>(bottom_weight);
  const int32_t wt = 256 - wb;
  const __m256i weights =
      _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(wt) | static_cast<uint32_t>(wb) << 16));
  const __m256i offset = _mm256_set1_epi32(kBlendOffset);
  const __m128i set = _mm_set1_epi32(static_cast<int>(fixed));
  int x = begin;
  for (; x + 4 <= end; x += 4) {
    // Sixteen lanes of each row: top * wt + bottom * wb + offset, >> 16.
    const __m256i tv = load(top + 4 * x);
    const __m256i bv = load(bottom + 4 * x);
    const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(tv, bv), weights), offset);
    const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(tv, bv), weights), offset);
    // unpack and pack both work within each half, so the lanes come back in order.
    const __m256i v = _mm256_packs_epi32(_mm256_srli_epi32(lo, 16), _mm256_srli_epi32(hi, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(pack_bytes(v), set));
  }
  if (x < end) sse2::blend_rows(top, bottom, bottom_weight, x, end, fixed, out);
}

}  // namespace host::window::passes::avx2

#endif
