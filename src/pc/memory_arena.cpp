// memory_arena.cpp - first-fit paragraph allocator over conventional memory.
//
// The blocks in use are recorded, and beside them the gaps between them in
// the free region [base_, kSize) that can hold data (a gap of one paragraph
// or none is only the space between two blocks side by side). A block
// occupies one header paragraph followed by its data rounded up to whole
// paragraphs, so a gap of n bytes holds at most n - 16 bytes of data. Neighbouring free space is merged as
// soon as a block is released: the gap below it, the block and the gap above
// become one gap.
//
// The bottom of the arena (interrupt table, BIOS data, DOS and the program
// image) is never handed out: the free region starts no lower than 0600h
// whatever size is asked for.
//
// A request for 0 bytes returns nullptr, as does any request that does not
// fit; the caller's null check treats both as a failed allocation.
//
// Built with MOONVALE_ARENA_POISON under the address sanitizer (the fuzz
// targets), the free region is poisoned and only the requested bytes of each
// block are addressable, so that the sanitizer sees a read or write past a
// far block, which a plain build cannot tell from a neighbouring block. Off
// by default: real-mode code may address any byte of conventional memory.

#include "pc/memory_arena.h"

#include <algorithm>
#include <functional>
#include <iterator>

#if defined(MOONVALE_ARENA_POISON)
#include <sanitizer/asan_interface.h>
#define ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ARENA_POISON(p, n) ((void)(p), (void)(n))
#define ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace pc {

namespace {

constexpr uint32_t kParagraph = 16;
constexpr uint32_t kHeader = kParagraph;
constexpr uint32_t kLowestFree = 0x600;

uint32_t round_up_to_paragraph(uint32_t bytes) {
  return bytes / kParagraph * kParagraph + (bytes % kParagraph != 0 ? kParagraph : 0);
}

// The data a gap of `bytes` can hold: all but its header paragraph.
uint32_t usable(uint32_t bytes) { return bytes > kHeader ? bytes - kHeader : 0; }

}  // namespace

MemoryArena::MemoryArena(uint32_t free_bytes)
    : bytes_(kSize),
      base_(kSize - std::min(free_bytes, kSize - kLowestFree) / kParagraph * kParagraph),
      total_free_(usable(kSize - base_)) {
  add_gap(base_, kSize);
  ARENA_POISON(bytes_.data() + base_, kSize - base_);
}

void MemoryArena::add_gap(uint32_t start, uint32_t end) {
  if (end - start > kHeader) gaps_.emplace(start, end);
}

uint8_t* MemoryArena::allocate(uint32_t bytes) {
  if (bytes == 0 || bytes > kSize) return nullptr;
  const uint32_t footprint = kHeader + round_up_to_paragraph(bytes);
  // First fit: the lowest gap that holds the block.
  auto it = gaps_.begin();
  while (it != gaps_.end() && it->second - it->first < footprint) ++it;
  if (it == gaps_.end()) return nullptr;
  const uint32_t found = it->first;
  const uint32_t gap_end = it->second;
  const uint32_t gap = gap_end - found;
  gaps_.erase(it);
  add_gap(found + footprint, gap_end);
  total_free_ = total_free_ - usable(gap) + usable(gap - footprint);
  const uint32_t data_start = found + kHeader;
  blocks_.emplace(data_start, bytes);
  ARENA_UNPOISON(bytes_.data() + data_start, bytes);
  return bytes_.data() + data_start;
}

bool MemoryArena::release(void* block) {
  if (!contains(block)) return false;
  const auto it = blocks_.find(linear_of(block));
  if (it == blocks_.end()) return false;
  // The gaps below and above the block become one with it.
  const uint32_t block_start = it->first - kHeader;
  const uint32_t block_end = it->first + round_up_to_paragraph(it->second);
  const uint32_t below_start = it == blocks_.begin() ? base_ : std::prev(it)->first + round_up_to_paragraph(std::prev(it)->second);
  const auto next = std::next(it);
  const uint32_t above_end = next == blocks_.end() ? kSize : next->first - kHeader;
  total_free_ = total_free_ - usable(block_start - below_start) - usable(above_end - block_end) +
                usable(above_end - below_start);
  gaps_.erase(below_start);
  gaps_.erase(block_end);
  add_gap(below_start, above_end);
  ARENA_POISON(bytes_.data() + it->first, round_up_to_paragraph(it->second));
  blocks_.erase(it);
  return true;
}

uint32_t MemoryArena::largest_free() const {
  uint32_t largest = 0;
  for (const auto& [start, end] : gaps_) largest = std::max(largest, end - start - kHeader);
  return largest;
}

bool MemoryArena::contains(const void* p) const {
  const std::less<const void*> before;
  const void* first = bytes_.data();
  const void* end = bytes_.data() + bytes_.size();
  return p != nullptr && !before(p, first) && before(p, end);
}

uint32_t MemoryArena::linear_of(const void* p) const {
  // Outside the arena there is no real-mode address; 0 matches nullptr's
  // 0000:0000.
  if (!contains(p)) return 0;
  return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - bytes_.data());
}

uint8_t* MemoryArena::at_linear(uint32_t linear) {
  if (linear >= kSize) return nullptr;
  return bytes_.data() + linear;
}

}  // namespace pc
