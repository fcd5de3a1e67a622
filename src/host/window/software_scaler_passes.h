// software_scaler_passes.h - the software scaler's passes over one row of
// the picture, on four 16-bit lanes an output pixel (lane i becomes byte i
// of the 32-bit output pixel). With SSE2 (the baseline of x86-64) they work
// on several lanes at once, with AVX2 on twice as many where the processor
// has it (chosen at run time); elsewhere (the wasm build, other targets)
// plain loops do the same sums, so the bytes are the same every way.
//
// A horizontally filtered row holds, for each output column, the two taps'
// blend p0 * (256 - w) + p1 * w of each channel (0..65280, exact) stored
// less 32768, so that it fits a signed 16-bit lane: SSE2's multiply-add
// then blends two such rows exactly in 32 bits. A lane no channel uses
// holds 0 (stored -32768) and gives the byte 0.
#pragma once

#include <cstdint>

namespace host::window::passes {

// One output column's taps into a widened source row: the two pixels'
// first lanes (4 * pixel) and the weights as (256 - w) | w << 16. The
// second pixel is the first's right neighbour, or the first itself with
// w 0 (as every scaling's taps are); the widened row has one pixel more
// than the source row, so that the neighbour of the last is there to read.
struct ColumnTap {
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t weights = 256;
};

// Where red, green and blue go in the 32-bit pixels the passes make:
// bytes 0, 1, 2 (kRgb) or 2, 1, 0 (kBgr); byte 3 is 0.
enum class LaneOrder { kRgb, kBgr };

// Source pixels [from, to] of an RGB row (three bytes a pixel) as four
// 16-bit lanes each (0..255) into `wide`, lane i the output's byte i. Reads
// no byte outside those pixels.
void widen_pixels(const uint8_t* rgb, int from, int to, LaneOrder order, int16_t* wide);

// Source pixels [from, to] of a row of colour numbers as the four lanes
// `colours` holds for each (lane i in bits 16i..16i+15) into `wide`.
void widen_colours(const uint8_t* pixels, int from, int to, const uint64_t* colours, int16_t* wide);

// Output columns [begin, end) of one widened source row, four lanes a
// column into `lanes`.
void filter_columns(const int16_t* wide, const ColumnTap* taps, int begin, int end, int16_t* lanes);
// Output pixels [begin, end) of an output row that takes one filtered row:
// each lane rounded to 8 bits, `fixed` set in every pixel.
void round_row(const int16_t* lanes, int begin, int end, uint32_t fixed, uint32_t* out);

// Output pixels [begin, end) between two filtered rows, `bottom_weight` /
// 256 of the bottom one (1..255): the exact blend, rounded to 8 bits once.
void blend_rows(const int16_t* top, const int16_t* bottom, uint32_t bottom_weight, int begin, int end, uint32_t fixed,
                uint32_t* out);

// The same passes as plain loops, what targets without SSE2 run (and the
// tails of the SSE2 ones); here too for comparing the others with them.
namespace plain {
void widen_pixels(const uint8_t* rgb, int from, int to, LaneOrder order, int16_t* wide);
void widen_colours(const uint8_t* pixels, int from, int to, const uint64_t* colours, int16_t* wide);
void filter_columns(const int16_t* wide, const ColumnTap* taps, int begin, int end, int16_t* lanes);
void round_row(const int16_t* lanes, int begin, int end, uint32_t fixed, uint32_t* out);
void blend_rows(const int16_t* top, const int16_t* bottom, uint32_t bottom_weight, int begin, int end, uint32_t fixed,
                uint32_t* out);
}  // namespace plain

#if defined(__SSE2__)
// On SSE2 lanes (the baseline of x86-64).
namespace sse2 {
void widen_pixels(const uint8_t* rgb, int from, int to, LaneOrder order, int16_t* wide);
void filter_columns(const int16_t* wide, const ColumnTap* taps, int begin, int end, int16_t* lanes);
void round_row(const int16_t* lanes, int begin, int end, uint32_t fixed, uint32_t* out);
void blend_rows(const int16_t* top, const int16_t* bottom, uint32_t bottom_weight, int begin, int end, uint32_t fixed,
                uint32_t* out);
}  // namespace sse2
#endif

#if defined(__x86_64__) && defined(__SSE2__)
// On AVX2 lanes, for processors that have them (supported()), which the
// passes above then use; the widening passes stay as they are (the RGB one
// SSE2: only text modes' pictures come as RGB on the way that counts; the
// colour lookup one load and store a pixel, quicker than a gather).
namespace avx2 {
bool supported();
void filter_columns(const int16_t* wide, const ColumnTap* taps, int begin, int end, int16_t* lanes);
void round_row(const int16_t* lanes, int begin, int end, uint32_t fixed, uint32_t* out);
void blend_rows(const int16_t* top, const int16_t* bottom, uint32_t bottom_weight, int begin, int end, uint32_t fixed,
                uint32_t* out);
}  // namespace avx2
#endif

}  // namespace host::window::passes
