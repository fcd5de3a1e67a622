// software_scaler_passes.h - the software scaler's passes over one row of
// the picture, on four 16-bit lanes an output pixel (lane i becomes byte i
// of the 32-bit output pixel). With SSE2 (the baseline of x86-64) they work
// on several lanes at once; elsewhere (the wasm build, other targets) plain
// loops do the same sums, so the bytes are the same either way.
//
// A horizontally filtered row holds, for each output column, the two taps'
// blend p0 * (256 - w) + p1 * w of each channel (0..65280, exact) stored
// less 32768, so that it fits a signed 16-bit lane: SSE2's multiply-add
// then blends two such rows exactly in 32 bits. A lane no channel uses
// holds 0 (stored -32768) and gives the byte 0.
#pragma once

#include <cstdint>

namespace host::window::passes {

// One output column's taps into a source row: the two pixels' byte
// offsets and the weights as (256 - w) | w << 16.
struct ColumnTap {
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t weights = 256;
};

// Where red, green and blue go in the 32-bit pixels the passes make:
// bytes 0, 1, 2 (kRgb) or 2, 1, 0 (kBgr); byte 3 is 0.
enum class LaneOrder { kRgb, kBgr };

// Output columns [begin, end) of one RGB source row (three bytes a pixel),
// four lanes a column into `lanes`. The taps' `first` and `second` are byte
// offsets into `row`; a tap's pixel is read as four bytes, so the byte after
// the last pixel a tap reads must be readable (the fourth is dropped).
void filter_columns(const uint8_t* row, const ColumnTap* taps, int begin, int end, LaneOrder order, int16_t* lanes);

// Output pixels [begin, end) of an output row that takes one filtered row:
// each lane rounded to 8 bits, `fixed` set in every pixel.
void round_row(const int16_t* lanes, int begin, int end, uint32_t fixed, uint32_t* out);

// Output pixels [begin, end) between two filtered rows, `bottom_weight` /
// 256 of the bottom one (1..255): the exact blend, rounded to 8 bits once.
void blend_rows(const int16_t* top, const int16_t* bottom, uint32_t bottom_weight, int begin, int end, uint32_t fixed,
                uint32_t* out);

// The same passes as plain loops, what targets without SSE2 run (and the
// tails of the SSE2 ones); here too for comparing the two.
namespace plain {
void filter_columns(const uint8_t* row, const ColumnTap* taps, int begin, int end, LaneOrder order, int16_t* lanes);
void round_row(const int16_t* lanes, int begin, int end, uint32_t fixed, uint32_t* out);
void blend_rows(const int16_t* top, const int16_t* bottom, uint32_t bottom_weight, int begin, int end, uint32_t fixed,
                uint32_t* out);
}  // namespace plain

}  // namespace host::window::passes
