// changed_blocks.h - where one picture differs from another, in column
// blocks: one 64-bit mask a picture row, bit k for the pixels
// [k * block, (k + 1) * block) of that row. The VGA's scan-out gives them
// (pc::Vga::kChangeBlock pixels a block), the frame exchange carries them,
// and the window redraws and uploads only what they mark.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/image.h"

namespace host::window {

// Some block of some row is marked.
bool any_marked(const std::vector<uint64_t>& blocks);

// `into` |= `from`, row by row; a mask list of another height makes `into`
// all marked at that height.
void add_marks(std::vector<uint64_t>& into, const std::vector<uint64_t>& from);

// Copies the marked blocks of `from` into `to`, two pictures of one size
// with `blocks` one mask a row; blocks are `block` pixels wide.
void copy_marked(const pc::Image& from, pc::Image& to, const std::vector<uint64_t>& blocks, int block);
void copy_marked(const pc::IndexedImage& from, pc::IndexedImage& to, const std::vector<uint64_t>& blocks, int block);

// The rows [first, end) holding every marked block (first == end: none).
struct RowSpan {
  int first = 0;
  int end = 0;
};
RowSpan marked_rows(const std::vector<uint64_t>& blocks);

}  // namespace host::window
