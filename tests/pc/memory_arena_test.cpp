#include "pc/memory_arena.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using pc::MemoryArena;

constexpr uint32_t kTop = 0xA0000;

uint16_t segment_of(const MemoryArena& m, const void* p) { return static_cast<uint16_t>(m.linear_of(p) >> 4); }
uint16_t offset_of(const MemoryArena& m, const void* p) { return static_cast<uint16_t>(m.linear_of(p) & 0xF); }

TEST(MemoryArena, FreeRegionIsTheTopOfConventionalMemory) {
  struct Case {
    uint32_t free_bytes;
    uint32_t base;
  };
  const std::vector<Case> cases = {
      {0x10000, 0x90000},
      {0x1000F, 0x90000},       // rounded down to a paragraph
      {0x9FA00, 0x600},         // exactly down to the lowest free paragraph
      {0x9FA10, 0x600},         // clamped above the interrupt table and BIOS data
      {0xFFFFFFFF, 0x600},
      {0x20, kTop - 0x20},
      {0xF, kTop},              // less than a paragraph: nothing
      {0, kTop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "free " << c.free_bytes);
    MemoryArena m(c.free_bytes);
    EXPECT_EQ(m.free_base(), c.base);
    const uint32_t usable = kTop - c.base > 16 ? kTop - c.base - 16 : 0;
    EXPECT_EQ(m.largest_free(), usable);
    EXPECT_EQ(m.total_free(), usable);
  }
}

TEST(MemoryArena, ANearlyEmptyArenaHasNoRoomForData) {
  MemoryArena none(0);
  EXPECT_EQ(none.allocate(1), nullptr);
  MemoryArena header_only(16);
  EXPECT_EQ(header_only.allocate(1), nullptr);
  MemoryArena one(32);
  uint8_t* p = one.allocate(16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(one.linear_of(p), kTop - 16);
  EXPECT_EQ(one.largest_free(), 0u);
  EXPECT_EQ(one.allocate(1), nullptr);
}

TEST(MemoryArena, BlocksAreParagraphAlignedBehindAHeader) {
  MemoryArena m(0x40000);
  const std::vector<uint32_t> sizes = {1, 15, 16, 17, 64000, 3, 0x10000};
  std::vector<uint8_t*> blocks;
  for (uint32_t size : sizes) {
    uint8_t* p = m.allocate(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(m.linear_of(p) % 16, 0u);
    EXPECT_EQ(offset_of(m, p), 0);
    blocks.push_back(p);
  }
  // First block just above its header at the bottom of the free region; each
  // next one a header paragraph after the previous block's paragraphs.
  EXPECT_EQ(m.linear_of(blocks[0]), m.free_base() + 16);
  for (size_t i = 1; i < blocks.size(); ++i) {
    const uint32_t paragraphs = (sizes[i - 1] + 15) / 16;
    EXPECT_EQ(m.linear_of(blocks[i]) - m.linear_of(blocks[i - 1]), paragraphs * 16 + 16) << i;
  }
}

TEST(MemoryArena, SegmentOffsetAddressesReachTheSameBytes) {
  MemoryArena m(0x30000);
  uint8_t* screen = m.allocate(64000);
  ASSERT_NE(screen, nullptr);
  const uint32_t seg = segment_of(m, screen);
  // The whole buffer is seg:0000 .. seg:F9FF, within one segment.
  for (uint32_t off : {0u, 1u, 31999u, 63999u}) {
    EXPECT_EQ(m.at_linear(seg * 16 + off), screen + off) << off;
  }
  screen[63999] = 0x5A;
  EXPECT_EQ(*m.at_linear(seg * 16 + 63999), 0x5A);
  EXPECT_EQ(m.data() + m.linear_of(screen), screen);
}

TEST(MemoryArena, FirstFitReusesTheLowestGapThatFits) {
  MemoryArena m(0x10000);
  uint8_t* a = m.allocate(100);
  uint8_t* b = m.allocate(1000);
  uint8_t* c = m.allocate(100);
  uint8_t* d = m.allocate(1000);
  ASSERT_TRUE(a && b && c && d);
  ASSERT_TRUE(m.release(b));
  ASSERT_TRUE(m.release(d));

  EXPECT_EQ(m.allocate(1200), m.at_linear(m.linear_of(d)));  // b's gap is too small
  EXPECT_EQ(m.allocate(500), b);
  // What is left of b's gap: 1008 - 512 - 16 bytes behind another header.
  uint8_t* rest = m.allocate(1008 - 512 - 16);
  EXPECT_EQ(m.linear_of(rest), m.linear_of(b) + 512 + 16);
  EXPECT_LT(m.linear_of(rest), m.linear_of(c));
}

TEST(MemoryArena, ReleasedNeighboursMergeSoALargeBlockFitsAgain) {
  // Release orders over four equal blocks; the middle two (or all) are freed.
  const std::vector<std::vector<int>> orders = {{1, 2}, {2, 1}, {0, 1, 2, 3}, {3, 1, 0, 2}, {1, 3, 2, 0}};
  for (const std::vector<int>& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    MemoryArena m(4 * (16 + 1024));  // exactly four 1 KB blocks
    const uint32_t all = m.largest_free();
    uint8_t* blocks[4];
    for (uint8_t*& p : blocks) {
      p = m.allocate(1024);
      ASSERT_NE(p, nullptr);
    }
    EXPECT_EQ(m.allocate(1), nullptr);
    for (int i : order) ASSERT_TRUE(m.release(blocks[i]));

    const bool everything = order.size() == 4;
    const uint32_t merged = everything ? all : 2 * 1024 + 16;
    EXPECT_EQ(m.largest_free(), merged);
    EXPECT_EQ(m.total_free(), merged);
    uint8_t* big = m.allocate(merged);
    EXPECT_EQ(big, everything ? blocks[0] : blocks[1]);
    EXPECT_EQ(m.largest_free(), 0u);
  }
}

TEST(MemoryArena, FragmentedFreeMemoryCountsEachGapBehindItsHeader) {
  MemoryArena m(0x8000);
  uint8_t* p[5];
  for (uint8_t*& b : p) b = m.allocate(160);
  ASSERT_TRUE(m.release(p[1]));
  ASSERT_TRUE(m.release(p[3]));
  const uint32_t tail = 0x8000 - 5 * (16 + 160) - 16;
  EXPECT_EQ(m.largest_free(), tail);
  EXPECT_EQ(m.total_free(), tail + 2 * 160);
}

// The free count is kept as blocks come and go; after every step of a long
// mixed sequence it equals the sum over the gaps between the live blocks,
// worked out afresh (gaps of a header or less hold nothing).
TEST(MemoryArena, TheFreeCountFollowsEveryAllocationAndRelease) {
  constexpr uint32_t kFree = 0x6000;
  MemoryArena m(kFree);
  std::vector<std::pair<uint8_t*, uint32_t>> live;
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int step = 0; step < 3000; ++step) {
    if (live.empty() || next() % 3 != 0) {
      const uint32_t bytes = 1 + next() % 700;
      if (uint8_t* p = m.allocate(bytes)) live.emplace_back(p, bytes);
    } else {
      const size_t i = next() % live.size();
      ASSERT_TRUE(m.release(live[i].first));
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::vector<std::pair<uint32_t, uint32_t>> spans;  // header start, data end
    for (const auto& [p, bytes] : live) spans.emplace_back(m.linear_of(p) - 16, m.linear_of(p) + (bytes + 15) / 16 * 16);
    std::sort(spans.begin(), spans.end());
    uint32_t expected = 0;
    uint32_t gap_start = kTop - kFree;
    for (const auto& [start, end] : spans) {
      if (start - gap_start > 16) expected += start - gap_start - 16;
      gap_start = end;
    }
    if (kTop - gap_start > 16) expected += kTop - gap_start - 16;
    ASSERT_EQ(m.total_free(), expected) << "step " << step;
  }
}

TEST(MemoryArena, RequestsThatCannotBeMetReturnNull) {
  MemoryArena m(0x20000);
  const uint32_t before = m.total_free();
  EXPECT_EQ(m.allocate(0), nullptr);
  EXPECT_EQ(m.allocate(0xFFFFFFFF), nullptr);
  EXPECT_EQ(m.allocate(MemoryArena::kSize), nullptr);
  EXPECT_EQ(m.allocate(m.largest_free() + 1), nullptr);
  EXPECT_EQ(m.total_free(), before);  // failed requests take nothing

  uint8_t* all = m.allocate(m.largest_free());
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(m.largest_free(), 0u);
  EXPECT_EQ(m.allocate(1), nullptr);
  ASSERT_TRUE(m.release(all));
  EXPECT_EQ(m.largest_free(), before);
}

TEST(MemoryArena, OnlyLiveBlocksFromAllocateCanBeReleased) {
  MemoryArena m(0x10000);
  uint8_t* a = m.allocate(64);
  uint8_t* b = m.allocate(64);
  ASSERT_TRUE(a && b);
  int outside = 0;
  EXPECT_FALSE(m.release(nullptr));
  EXPECT_FALSE(m.release(&outside));
  EXPECT_FALSE(m.release(a + 16));       // inside a block
  EXPECT_FALSE(m.release(a - 16));       // its header
  EXPECT_FALSE(m.release(m.at_linear(0)));
  EXPECT_FALSE(m.release(m.data() + MemoryArena::kSize));  // one past the end
  EXPECT_TRUE(m.release(a));
  EXPECT_FALSE(m.release(a));            // twice
  EXPECT_EQ(m.allocate(64), a);
  EXPECT_TRUE(m.release(b));
}

TEST(MemoryArena, ReallocatedMemoryKeepsOldContents) {
  MemoryArena m(0x1000);
  uint8_t* a = m.allocate(32);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a[0], 0);  // the arena starts zeroed
  a[0] = 0xAB;
  ASSERT_TRUE(m.release(a));
  uint8_t* again = m.allocate(32);
  ASSERT_EQ(again, a);
  EXPECT_EQ(again[0], 0xAB);
}

TEST(MemoryArena, AddressesOutsideTheArena) {
  MemoryArena m(0x1000);
  int outside = 0;
  EXPECT_TRUE(m.contains(m.data()));
  EXPECT_TRUE(m.contains(m.data() + MemoryArena::kSize - 1));
  EXPECT_FALSE(m.contains(m.data() + MemoryArena::kSize));
  EXPECT_FALSE(m.contains(&outside));
  EXPECT_FALSE(m.contains(nullptr));
  EXPECT_EQ(m.linear_of(&outside), 0u);
  EXPECT_EQ(m.at_linear(MemoryArena::kSize - 1), m.data() + MemoryArena::kSize - 1);
  EXPECT_EQ(m.at_linear(MemoryArena::kSize), nullptr);
  EXPECT_EQ(m.at_linear(0xFFFFFFFF), nullptr);
}

}  // namespace

namespace {

// First fit as the plain walk over the blocks in address order: where a
// block of `bytes` goes, or 0 when no gap holds it. `blocks` maps data start
// to size; the free region is [base, kTop).
uint32_t first_fit(const std::vector<std::pair<uint32_t, uint32_t>>& blocks, uint32_t base, uint32_t bytes) {
  const uint32_t footprint = 16 + (bytes + 15) / 16 * 16;
  uint32_t gap_start = base;
  for (const auto& [start, size] : blocks) {
    if (start - 16 - gap_start >= footprint) return gap_start + 16;
    gap_start = start + (size + 15) / 16 * 16;
  }
  return kTop - gap_start >= footprint ? gap_start + 16 : 0;
}

TEST(MemoryArena, EveryAllocationLandsWhereAWalkOverTheBlocksPutsIt) {
  // Mixed sizes and releases in a random order (fixed seed), against the walk
  // above: the address of every block, the largest gap and the free count.
  MemoryArena m(0x20000);
  const uint32_t base = kTop - 0x20000;
  std::vector<std::pair<uint32_t, uint32_t>> model;  // sorted by start
  uint32_t state = 12345;
  const auto next = [&state](uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    if (model.empty() || next(3) != 0) {
      const uint32_t bytes = next(4) == 0 ? 1 + next(8000) : 1 + next(200);
      const uint32_t want = first_fit(model, base, bytes);
      uint8_t* got = m.allocate(bytes);
      ASSERT_EQ(got == nullptr ? 0u : m.linear_of(got), want);
      if (got) model.insert(std::upper_bound(model.begin(), model.end(), std::make_pair(want, bytes)), {want, bytes});
    } else {
      const size_t i = next(static_cast<uint32_t>(model.size()));
      ASSERT_TRUE(m.release(m.at_linear(model[i].first)));
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
    }
    uint32_t largest = 0;
    uint32_t total = 0;
    uint32_t gap_start = base;
    for (size_t i = 0; i <= model.size(); ++i) {
      const uint32_t gap_end = i < model.size() ? model[i].first - 16 : kTop;
      const uint32_t usable = gap_end - gap_start > 16 ? gap_end - gap_start - 16 : 0;
      largest = std::max(largest, usable);
      total += usable;
      if (i < model.size()) gap_start = model[i].first + (model[i].second + 15) / 16 * 16;
    }
    ASSERT_EQ(m.largest_free(), largest);
    ASSERT_EQ(m.total_free(), total);
  }
}

}  // namespace
