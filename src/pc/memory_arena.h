// memory_arena.h - conventional memory: the first 640 KB of the address space.
//
// The arena holds all 640 KB so that every far address is a real
// segment:offset (linear = segment * 16 + offset). DOS, the interrupt table
// and the program image occupy the bottom; the program's free memory is the
// top `free_bytes`, up to 9FFFFh. Blocks are paragraph aligned and carry a
// one-paragraph header below them, as DOS memory control blocks do; the
// allocator is first fit with neighbouring free blocks merged on release.
// Not emulated: the MCB chain's layout in memory, upper memory, the
// DOS allocation strategies other than first fit.
#pragma once

#include <cstdint>
#include <map>
#if __has_include(<memory_resource>)
#include <memory_resource>
#define MOONVALE_NODE_POOL 1
#endif
#include <vector>

#include "pc/zeroed_bytes.h"

namespace pc {

class MemoryArena {
 public:
  static constexpr uint32_t kSize = 640u * 1024u;

  explicit MemoryArena(uint32_t free_bytes);

  // A paragraph-aligned block of `bytes`, or nullptr.
  uint8_t* allocate(uint32_t bytes);
  // Releases a block from allocate(); false for anything else.
  bool release(void* block);
  uint32_t largest_free() const;
  // The data every gap could hold (each less its header); kept up to date
  // by allocate() and release(), so asking costs nothing.
  uint32_t total_free() const { return total_free_; }

  bool contains(const void* p) const;
  uint32_t linear_of(const void* p) const;  // p must be in the arena
  uint8_t* at_linear(uint32_t linear);      // nullptr outside the arena
  uint8_t* data() { return bytes_.data(); }
  uint32_t free_base() const { return base_; }

 private:
  void add_gap(uint32_t start, uint32_t end);

  ZeroedBytes bytes_;
  uint32_t base_;  // first paragraph of the free region, in bytes
  // The nodes of the two maps below come from a pool of their own and go
  // back to it, so a far allocation costs the host heap nothing once the
  // pool has grown to the program's most blocks at once. (A standard
  // library without memory resources, as the web build's, uses the heap.)
#ifdef MOONVALE_NODE_POOL
  std::pmr::unsynchronized_pool_resource nodes_;
  using Map = std::pmr::map<uint32_t, uint32_t>;
  Map blocks_{&nodes_};  // start (after header) -> size in bytes, in use
  // The free gaps that can hold data (more than a header paragraph):
  // start -> end, in bytes. First fit walks these instead of the blocks,
  // so a run of blocks side by side costs nothing to pass over.
  Map gaps_{&nodes_};
#else
  std::map<uint32_t, uint32_t> blocks_;
  std::map<uint32_t, uint32_t> gaps_;
#endif
  uint32_t total_free_;
};

}  // namespace pc
