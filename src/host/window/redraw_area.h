// redraw_area.h - which part of the window a changed part of the picture
// reaches, so that a renderer whose back buffer keeps its content between
// presents redraws only that part (clipped, with the very same quad, so the
// pixels are those a whole redraw gives). Pure geometry: no SDL types.
#pragma once

#include <cstdint>
#include <vector>

#include "host/window/scaling.h"

namespace host::window {

// The marked blocks (changed_blocks.h: one mask a row, `block` pixels a
// block) of a picture `width` pixels wide, as bands of picture pixels from
// the top down: rows with a mark, those less than `gap` unmarked rows apart
// in one band of at most `rows` rows, each band as wide as its marks reach
// (so a round shape is drawn as a stack of bands, not its square). None
// when nothing is marked.
std::vector<Rect> marked_bands(const std::vector<uint64_t>& blocks, int width, int block, int gap, int rows);

// The smallest rectangle holding both (an empty one adds nothing).
Rect unite(const Rect& a, const Rect& b);

// The output areas of `bands` (output_area below), from the top down; one
// that overlaps or touches the one before is merged with it where the two
// together cover no more than they do apart (an overlap left is drawn
// twice, with the same pixels).
std::vector<Rect> output_areas(const std::vector<Rect>& bands, const PictureShape& shape, const PictureLayout& layout);

// The output pixels of `layout` (of a picture of `shape`) whose value
// depends on a picture pixel inside `area`: the area scaled into the
// destination, widened by what a filter tap reaches (one source pixel's
// width plus one output pixel each side), within the destination.
Rect output_area(const Rect& area, const PictureShape& shape, const PictureLayout& layout);

}  // namespace host::window
