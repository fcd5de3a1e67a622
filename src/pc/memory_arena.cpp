// memory_arena.cpp - first-fit paragraph allocator over conventional memory.
//
// Only blocks in use are recorded; free memory is every gap between them in
// the free region [base_, kSize). A block occupies one header paragraph
// followed by its data rounded up to whole paragraphs, so a gap of n bytes
// holds at most n - 16 bytes of data. Because free memory is never recorded
// as separate pieces, neighbouring free space is merged as soon as a block
// is released.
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

// Calls visit(gap_start, gap_end) for every free gap, lowest first, until it
// returns true; returns whether one did.
template <typename Visit>
bool for_each_gap(const std::map<uint32_t, uint32_t>& blocks, uint32_t base, uint32_t top, Visit visit) {
  uint32_t gap_start = base;
  for (const auto& [start, size] : blocks) {
    if (visit(gap_start, start - kHeader)) return true;
    gap_start = start + round_up_to_paragraph(size);
  }
  return visit(gap_start, top);
}

}  // namespace

MemoryArena::MemoryArena(uint32_t free_bytes)
    : bytes_(kSize, 0),
      base_(kSize - std::min(free_bytes, kSize - kLowestFree) / kParagraph * kParagraph),
      blocks_(),
      total_free_(usable(kSize - base_)) {
  ARENA_POISON(bytes_.data() + base_, kSize - base_);
}

uint8_t* MemoryArena::allocate(uint32_t bytes) {
  if (bytes == 0 || bytes > kSize) return nullptr;
  const uint32_t footprint = kHeader + round_up_to_paragraph(bytes);
  uint32_t found = 0;
  uint32_t gap = 0;
  const bool fits = for_each_gap(blocks_, base_, kSize, [&](uint32_t gap_start, uint32_t gap_end) {
    found = gap_start;
    gap = gap_end - gap_start;
    return gap >= footprint;
  });
  if (!fits) return nullptr;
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
  ARENA_POISON(bytes_.data() + it->first, round_up_to_paragraph(it->second));
  blocks_.erase(it);
  return true;
}

uint32_t MemoryArena::largest_free() const {
  uint32_t largest = 0;
  for_each_gap(blocks_, base_, kSize, [&](uint32_t gap_start, uint32_t gap_end) {
    if (gap_end - gap_start > kHeader) largest = std::max(largest, gap_end - gap_start - kHeader);
    return false;
  });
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
