/*
 * Works on the row masks as plain bit sets: merging is an OR, and copying turns each run of set
 * bits into one memcpy. Both copy_marked() overloads check the buffer sizes and then share one
 * copier, which differs between them only in the bytes per pixel, 3 or 1.
 */
#include "host/window/changed_blocks.h"

#include <algorithm>
#include <cstring>

namespace host::window {

bool any_marked(const std::vector<uint64_t>& blocks) {
  return std::any_of(blocks.begin(), blocks.end(), [](uint64_t mask) { return mask != 0; });
}

void add_marks(std::vector<uint64_t>& into, const std::vector<uint64_t>& from) {
  // Rows of different heights cannot be paired, so every block counts as changed, at worst copying
  // too much.
  if (into.size() != from.size()) {
    into.assign(from.size(), ~uint64_t{0});
    return;
  }
  for (size_t y = 0; y < from.size(); ++y) into[y] |= from[y];
}

namespace {

// The marked blocks of `rows` rows of `width` pixels, `bytes` bytes each.
void copy_marked_bytes(const uint8_t* from, uint8_t* to, size_t width, size_t rows, size_t bytes,
                       const std::vector<uint64_t>& blocks, int block) {
  const size_t row_bytes = width * bytes;
  const auto step = static_cast<size_t>(block);
  for (size_t y = 0; y < rows; ++y) {
    // Runs of neighbouring marked blocks, one copy each.
    for (uint64_t mask = blocks[y]; mask != 0;) {
      const auto first = static_cast<size_t>(__builtin_ctzll(mask));
      const uint64_t from_first = mask >> first;
      // Inverting the shifted mask turns the run's end into the lowest set bit. Mask 0xE gives
      // first 1, shifted 0x7, run 3; with 8-pixel blocks that is x 8 to 32. A full mask inverts to
      // 0, for which __builtin_ctzll is undefined, hence the separate case.
      const size_t run = ~from_first == 0 ? 64 - first : static_cast<size_t>(__builtin_ctzll(~from_first));
      // A shift by 64 is undefined, so a run reaching bit 63 ends the row explicitly.
      mask = run + first >= 64 ? 0 : mask & (~uint64_t{0} << (first + run));
      const size_t x0 = first * step;
      // Bits are visited from low to high, so the remaining ones lie past the edge too.
      if (x0 >= width) break;
      const size_t x1 = std::min(width, (first + run) * step);
      std::memcpy(to + y * row_bytes + x0 * bytes, from + y * row_bytes + x0 * bytes, (x1 - x0) * bytes);
    }
  }
}

}  // namespace

void copy_marked(const pc::Image& from, pc::Image& to, const std::vector<uint64_t>& blocks, int block) {
  const auto width = static_cast<size_t>(std::max(from.width, 0));
  const size_t rows = std::min(blocks.size(), static_cast<size_t>(std::max(from.height, 0)));
  if (block <= 0 || from.rgb.size() < width * 3 * rows || to.rgb.size() < width * 3 * rows) return;
  copy_marked_bytes(from.rgb.data(), to.rgb.data(), width, rows, 3, blocks, block);
}

void copy_marked(const pc::IndexedImage& from, pc::IndexedImage& to, const std::vector<uint64_t>& blocks, int block) {
  const auto width = static_cast<size_t>(std::max(from.width, 0));
  const size_t rows = std::min(blocks.size(), static_cast<size_t>(std::max(from.height, 0)));
  if (block <= 0 || from.pixels.size() < width * rows || to.pixels.size() < width * rows) return;
  copy_marked_bytes(from.pixels.data(), to.pixels.data(), width, rows, 1, blocks, block);
}

RowSpan marked_rows(const std::vector<uint64_t>& blocks) {
  RowSpan span;
  const auto n = static_cast<int>(blocks.size());
  int first = 0;
  while (first < n && blocks[static_cast<size_t>(first)] == 0) ++first;
  if (first == n) return span;
  // Stops at `first` at the latest, since that row is marked. Masks {0, 5, 0, 1, 0} give first 1,
  // end 4.
  int end = n;
  while (end > first && blocks[static_cast<size_t>(end - 1)] == 0) --end;
  span.first = first;
  span.end = end;
  return span;
}

}  // namespace host::window
