// software_scaler_passes_avx2.cpp - the software scaler's row passes on
// AVX2's 256-bit lanes: twice the pixels a step of the SSE2 ones, the same
// sums. Built for any x86-64 compiler (each function asks for AVX2 itself)
// and run only where the processor has it (passes::avx2::supported()).
#include "host/window/software_scaler_passes.h"

#if defined(__x86_64__) && defined(__SSE2__)

#include <immintrin.h>

#include <cstring>

#define MOONVALE_AVX2 __attribute__((target("avx2")))

namespace host::window::passes::avx2 {

namespace {

constexpr int32_t kBias = 32768;
constexpr int32_t kBlendOffset = kBias * 256 + kBias;

MOONVALE_AVX2 __m256i load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

MOONVALE_AVX2 __m128i load_pixel(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// One column's two source pixels side by side, a0 b0 a1 b1 ...
MOONVALE_AVX2 __m128i pairs_of(const int16_t* wide, const ColumnTap& t) {
  return _mm_unpacklo_epi16(load_pixel(wide + t.first), load_pixel(wide + t.second));
}

// 16 lanes, four columns (0..255 each after the shift), packed to 16 bytes
// in column order.
MOONVALE_AVX2 __m128i pack_bytes(__m256i lanes) {
  const __m256i packed = _mm256_packus_epi16(lanes, lanes);  // q0 q0 | q1 q1 in 64-bit parts
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));  // q0 (from part 0), q1 (part 2)
}

// Two columns' source pixels looked up, a0 b0 a1 b1 ... of column t0 in the
// low half, of t1 in the high one.
MOONVALE_AVX2 __attribute__((always_inline)) inline __m256i colour_pairs(const uint8_t* pixels, const uint64_t* colours, const ColumnTap& t0,
                                   const ColumnTap& t1) {
  auto colour = [&](uint32_t lane) { return static_cast<long long>(colours[pixels[lane >> 2]]); };
  const __m256i a = _mm256_set_epi64x(0, colour(t1.first), 0, colour(t0.first));
  const __m256i b = _mm256_set_epi64x(0, colour(t1.second), 0, colour(t0.second));
  return _mm256_unpacklo_epi16(a, b);
}

}  // namespace

bool supported() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

MOONVALE_AVX2 void widen_colours(const uint8_t* pixels, int from, int to, const uint64_t* colours, int16_t* wide) {
  int i = from;
  const auto* table = reinterpret_cast<const long long*>(colours);
  for (; i + 4 <= to + 1; i += 4) {
    int32_t four = 0;
    std::memcpy(&four, pixels + i, 4);
    const __m128i index = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(wide + 4 * i), _mm256_i32gather_epi64(table, index, 8));
  }
  for (; i <= to; ++i) std::memcpy(wide + 4 * i, &colours[pixels[i]], 8);
}

MOONVALE_AVX2 void filter_columns(const int16_t* wide, const ColumnTap* taps, int begin, int end, int16_t* lanes) {
  const __m256i bias = _mm256_set1_epi32(kBias);
  int x = begin;
  for (; x + 4 <= end; x += 4) {
    const __m256i p01 = _mm256_set_m128i(pairs_of(wide, taps[x + 1]), pairs_of(wide, taps[x]));
    const __m256i p23 = _mm256_set_m128i(pairs_of(wide, taps[x + 3]), pairs_of(wide, taps[x + 2]));
    const __m256i w01 = _mm256_set_m128i(_mm_set1_epi32(static_cast<int>(taps[x + 1].weights)),
                                         _mm_set1_epi32(static_cast<int>(taps[x].weights)));
    const __m256i w23 = _mm256_set_m128i(_mm_set1_epi32(static_cast<int>(taps[x + 3].weights)),
                                         _mm_set1_epi32(static_cast<int>(taps[x + 2].weights)));
    const __m256i s01 = _mm256_sub_epi32(_mm256_madd_epi16(p01, w01), bias);
    const __m256i s23 = _mm256_sub_epi32(_mm256_madd_epi16(p23, w23), bias);
    // packs works within each half: c0 c2 | c1 c3, put back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(s01, s23), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4 * x), packed);
  }
  if (x < end) sse2::filter_columns(wide, taps, x, end, lanes);  // the tail
}

MOONVALE_AVX2 void filter_colours(const uint8_t* pixels, const uint64_t* colours, const ColumnTap* taps, int begin,
                                  int end, int16_t* lanes) {
  const __m256i bias = _mm256_set1_epi32(kBias);
  int x = begin;
  for (; x + 4 <= end; x += 4) {
    const __m256i w01 = _mm256_set_epi32(
        static_cast<int>(taps[x + 1].weights), static_cast<int>(taps[x + 1].weights),
        static_cast<int>(taps[x + 1].weights), static_cast<int>(taps[x + 1].weights), static_cast<int>(taps[x].weights),
        static_cast<int>(taps[x].weights), static_cast<int>(taps[x].weights), static_cast<int>(taps[x].weights));
    const __m256i w23 = _mm256_set_epi32(
        static_cast<int>(taps[x + 3].weights), static_cast<int>(taps[x + 3].weights),
        static_cast<int>(taps[x + 3].weights), static_cast<int>(taps[x + 3].weights),
        static_cast<int>(taps[x + 2].weights), static_cast<int>(taps[x + 2].weights),
        static_cast<int>(taps[x + 2].weights), static_cast<int>(taps[x + 2].weights));
    const __m256i s01 = _mm256_sub_epi32(_mm256_madd_epi16(colour_pairs(pixels, colours, taps[x], taps[x + 1]), w01), bias);
    const __m256i s23 = _mm256_sub_epi32(_mm256_madd_epi16(colour_pairs(pixels, colours, taps[x + 2], taps[x + 3]), w23), bias);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(s01, s23), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4 * x), packed);
  }
  if (x < end) plain::filter_colours(pixels, colours, taps, x, end, lanes);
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
