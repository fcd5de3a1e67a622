// The extended memory driver at its register interface: functions, error
// codes, the first-fit allocator and moves checked at both ends.
#include "pc/xms_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/memory_arena.h"

namespace {

using pc::MemoryArena;
using pc::XmsConfig;
using pc::XmsDriver;

// Where the tests put the move record: in the DOS area, below free memory.
constexpr uint32_t kRecordAt = 0x8000;
// Must stay equal to kRecordAt >> 4, because move() writes the record at the linear address but
// hands the driver DS:SI. With SI = 0, 0800:0000 gives 0x800 * 16 = 0x8000.
constexpr uint16_t kRecordSeg = 0x0800;

// A far address (seg << 16 | off) for a linear address below 1 MB.
uint32_t far_of(uint32_t linear) { return ((linear >> 4) << 16) | (linear & 0xF); }

// Fields in the order of the driver's packed 16-byte record, at offsets 0, 4, 6, 10 and 12. The
// C++ struct itself may be padded, so move() stores it field by field instead of copying it whole.
// With handle 0 the matching offset is a seg:off far address, as far_of() builds it; otherwise it
// is a byte offset into the block.
struct Move {
  uint32_t length;
  uint16_t source_handle;
  uint32_t source_offset;
  uint16_t dest_handle;
  uint32_t dest_offset;
};

class Rig {
 public:
  explicit Rig(XmsConfig config = {}) : driver(config) {}

  // A call with recognisable values in the registers that are not
  // arguments, so that tests can see which ones a call changed.
  REGS call(uint8_t function, uint16_t dx = 0) {
    REGS in = sentinel_regs();
    // AH is the upper half of AX, so AL keeps its sentinel: function 08h goes in as AX = 0x08A5.
    in.h.ah = function;
    in.x.dx = dx;
    // Saved once the arguments are in place, so that a later comparison starts from exactly what
    // the driver was given.
    last_in = in;
    // Starts zeroed rather than as a copy of the input, so a register the driver forgets to pass
    // through differs from its sentinel.
    REGS out{};
    moved = driver.call(in, out, sentinel_segs(), arena);
    return out;
  }

  // Stores the record at kRecordAt whatever ds and si say; they only change where the driver is
  // told to look. A caller that passes another address must place a record there itself.
  REGS move(const Move& m, uint16_t ds = kRecordSeg, uint16_t si = 0) {
    uint8_t* r = arena.at_linear(kRecordAt);
    put32(r + 0, m.length);
    put16(r + 4, m.source_handle);
    put32(r + 6, m.source_offset);
    put16(r + 10, m.dest_handle);
    put32(r + 12, m.dest_offset);
    REGS in = sentinel_regs();
    in.h.ah = 0x0B;
    in.x.si = si;
    SREGS segs = sentinel_segs();
    segs.ds = ds;
    last_in = in;
    REGS out{};
    moved = driver.call(in, out, segs, arena);
    return out;
  }

  // EXPECT does not stop the test, so a refused allocation still returns DX. That register then
  // holds the requested size, not a handle, and later errors in the same test may only follow from
  // this one.
  uint16_t alloc(uint16_t kb) {
    const REGS out = call(0x09, kb);
    EXPECT_EQ(out.x.ax, 1) << "alloc " << kb;
    return out.x.dx;
  }
  void free(uint16_t handle) { EXPECT_EQ(call(0x0A, handle).x.ax, 1) << "free " << handle; }
  // {largest, total}
  std::pair<uint16_t, uint16_t> query() {
    const REGS out = call(0x08);
    return {out.x.ax, out.x.dx};
  }

  // Writes `bytes` to a block through a conventional buffer, and reads a
  // block back the same way.
  void fill_block(uint16_t handle, uint32_t offset, const std::vector<uint8_t>& bytes) {
    // Needs an even byte count, since the driver refuses odd lengths, and room between kScratch
    // and 640 KB. The largest use, 512000 bytes, ends at 0x20000 + 0x7D000 = 0x9D000. A failing
    // ASSERT leaves only this helper; the calling test carries on.
    std::memcpy(arena.at_linear(kScratch), bytes.data(), bytes.size());
    ASSERT_EQ(move({static_cast<uint32_t>(bytes.size()), 0, far_of(kScratch), handle, offset}).x.ax, 1);
  }
  std::vector<uint8_t> read_block(uint16_t handle, uint32_t offset, uint32_t length) {
    std::vector<uint8_t> bytes(length, 0xEE);
    EXPECT_EQ(move({length, handle, offset, 0, far_of(kScratch)}).x.ax, 1);
    std::memcpy(bytes.data(), arena.at_linear(kScratch), length);
    return bytes;
  }

  // Each general register gets a different value, so a swap between two of them shows as well as
  // an overwrite. Value initialisation clears whatever is not set here, which the whole-struct
  // memcmp calls rely on.
  static REGS sentinel_regs() {
    REGS r{};
    r.x.ax = 0xA5A5;
    r.x.bx = 0x1234;
    r.x.cx = 0x5678;
    r.x.dx = 0x9ABC;
    r.x.si = 0xDEF0;
    r.x.di = 0x1357;
    r.x.cflag = 0;
    r.x.flags = 0x0202;
    return r;
  }
  static SREGS sentinel_segs() { return SREGS{0x1111, 0x2222, 0x3333, 0x4444}; }

  // Writes the low byte first whatever the host's byte order, and byte by byte because the
  // record's 32-bit field at offset 6 is not aligned.
  static void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  static void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }

  // Lies above the 16-byte record at 0x8000, so filling the buffer upwards from here cannot
  // overwrite the record.
  static constexpr uint32_t kScratch = 0x20000;  // a conventional work area

  MemoryArena arena{600 * 1024};
  XmsDriver driver;
  // Input registers of the latest call() or move(). Helpers such as query() and free() replace it
  // too, so compare against it before making another call.
  REGS last_in{};
  uint32_t moved = 0;
};

// A failure sets AX = 0 and BL = code and leaves every other register as
// the caller had it.
void expect_failure(const Rig& rig, const REGS& out, uint8_t code) {
  EXPECT_EQ(out.x.ax, 0);
  EXPECT_EQ(out.h.bl, code);
  // rig is a reference, so in expect_failure(rig, rig.call(...), code) the call has already run
  // and last_in belongs to it. BH must survive: with BX = 0x1234 going in, code 0xA0 gives BX =
  // 0x12A0.
  REGS expected = rig.last_in;
  expected.x.ax = 0;
  expected.h.bl = code;
  // Compares the flag fields too, so an error may be signalled only through AX and BL, not through
  // the carry flag.
  EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0) << "a register besides AX and BL changed";
  EXPECT_EQ(rig.moved, 0u);
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  // i * 7 alone repeats every 256 bytes; adding i >> 8 shifts each page by one, so a copy
  // displaced by 256 bytes is noticed. With seed 3, byte 0 is 3 and byte 256 is 4. The whole
  // pattern repeats after 65536 bytes.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

TEST(XmsDriver, VersionIs300WithTheHma) {
  Rig rig;
  const REGS out = rig.call(0x00);
  EXPECT_EQ(out.x.ax, 0x0300);
  EXPECT_EQ(out.x.dx, 1);
  EXPECT_EQ(out.x.cx, 0x5678);
  EXPECT_EQ(out.x.si, 0xDEF0);
}

TEST(XmsDriver, QueryFreeReportsTheConfiguredMemoryCappedTo16Bits) {
  struct Case {
    uint32_t extended_kb;
    uint16_t largest, total;
    uint8_t bl;
  };
  // 70000 KB does not fit in a register: plain truncation would report 70000 - 65536 = 4464, so
  // the driver has to clamp to 65535. free_kb() is still expected to return the full 70000.
  const std::vector<Case> cases = {
      {15360, 15360, 15360, 0x00},
      {1, 1, 1, 0x00},
      {65535, 65535, 65535, 0x00},
      {70000, 65535, 65535, 0x00},
      {0, 0, 0, 0xA0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extended_kb);
    Rig rig({.installed = true, .extended_kb = c.extended_kb, .handles = 32});
    const REGS out = rig.call(0x08);
    EXPECT_EQ(out.x.ax, c.largest);
    EXPECT_EQ(out.x.dx, c.total);
    EXPECT_EQ(out.h.bl, c.bl);
    EXPECT_EQ(rig.driver.free_kb(), c.extended_kb);
  }
}

TEST(XmsDriver, WhenEverythingIsAllocatedQueryFreeSaysSo) {
  Rig rig({.installed = true, .extended_kb = 1000, .handles = 4});
  rig.alloc(1000);
  const REGS out = rig.call(0x08);
  EXPECT_EQ(out.x.ax, 0);
  EXPECT_EQ(out.x.dx, 0);
  EXPECT_EQ(out.h.bl, 0xA0);
}

TEST(XmsDriver, RefusedAllocationsChangeOnlyAxAndBlAndKeepTheMemory) {
  struct Case {
    const char* what;
    XmsConfig config;
    std::vector<uint16_t> before;  // successful allocations first
    uint16_t request;
    uint8_t code;
  };
  // 6400 + 500 + 500 leaves 15360 - 7400 = 7960 KB in one piece, so 7961 is the smallest request
  // that must fail. The last row lacks both a handle and memory, and pins the handle check as the
  // one that comes first.
  const std::vector<Case> cases = {
      {"one KB more than there is", {true, 15360, 32}, {}, 15361, 0xA0},
      {"more than the largest block", {true, 15360, 32}, {6400, 500, 500}, 7961, 0xA0},
      {"the whole 16-bit range", {true, 15360, 32}, {}, 0xFFFF, 0xA0},
      {"all memory taken, even 1 KB", {true, 2000, 32}, {2000}, 1, 0xA0},
      {"all handles in use", {true, 15360, 3}, {1, 1, 1}, 1, 0xA1},
      {"all handles in use, 0 KB", {true, 15360, 2}, {0, 0}, 0, 0xA1},
      {"no handles at all", {true, 15360, 0}, {}, 1, 0xA1},
      {"no handles beats no memory", {true, 10, 1}, {10}, 20, 0xA1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.config);
    for (uint16_t kb : c.before) rig.alloc(kb);
    const auto free_before = rig.query();
    const int handles_before = rig.driver.used_handles();
    const REGS out = rig.call(0x09, c.request);
    expect_failure(rig, out, c.code);
    EXPECT_EQ(out.x.dx, c.request);  // DX still holds the request
    EXPECT_EQ(rig.query(), free_before);
    EXPECT_EQ(rig.driver.used_handles(), handles_before);
  }
}

TEST(XmsDriver, HandlesAreDistinctNonZeroAndComeBackAfterAFree) {
  Rig rig({.installed = true, .extended_kb = 15360, .handles = 32});
  std::vector<uint16_t> handles;
  for (int i = 0; i < 32; ++i) handles.push_back(rig.alloc(10));
  for (size_t i = 0; i < handles.size(); ++i) {
    EXPECT_NE(handles[i], 0) << "handle 0 means conventional memory";
    for (size_t j = 0; j < i; ++j) EXPECT_NE(handles[i], handles[j]);
  }
  EXPECT_EQ(rig.driver.used_handles(), 32);
  // Only 320 of the 15360 KB are in use here, so the refusal can come only from the full handle
  // table.
  expect_failure(rig, rig.call(0x09, 10), 0xA1);
  rig.free(handles[7]);
  EXPECT_EQ(rig.call(0x09, 10).x.ax, 1);
}

TEST(XmsDriver, HandleInfoReportsLockCountFreeHandlesAndSize) {
  Rig rig({.installed = true, .extended_kb = 15360, .handles = 32});
  const uint16_t anim = rig.alloc(6400);
  const uint16_t empty = rig.alloc(0);
  REGS out = rig.call(0x0E, anim);
  EXPECT_EQ(out.x.ax, 1);
  EXPECT_EQ(out.h.bh, 0);
  // 32 handles less the two in use; the zero-size block counts as well.
  EXPECT_EQ(out.h.bl, 30);
  EXPECT_EQ(out.x.dx, 6400);
  EXPECT_EQ(out.x.cx, 0x5678);
  out = rig.call(0x0E, empty);
  EXPECT_EQ(out.x.ax, 1);
  EXPECT_EQ(out.x.dx, 0);

  // More than 255 free handles do not fit in BL.
  Rig many({.installed = true, .extended_kb = 15360, .handles = 300});
  out = many.call(0x0E, many.alloc(1));
  // 299 handles are free. The count is clamped, since its low byte alone would be 43.
  EXPECT_EQ(out.h.bl, 255);
}

TEST(XmsDriver, HandlesThatAreNotAllocatedAreRefused) {
  Rig rig({.installed = true, .extended_kb = 15360, .handles = 8});
  const uint16_t freed = rig.alloc(100);
  // Stays allocated so that freeing the first block leaves a separate hole: 15360 - 200 = 15160 KB
  // above it, and 15260 KB with the 100 KB hole.
  rig.alloc(100);
  rig.free(freed);
  // Covers the conventional-memory handle, a stale one, numbers around the table size of 8, and
  // the largest value. Function 0Ah on the stale handle is a double free, which must not disturb
  // the block still in use.
  for (uint16_t handle : {uint16_t{0}, freed, uint16_t{8}, uint16_t{9}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(handle);
    expect_failure(rig, rig.call(0x0E, handle), 0xA2);
    expect_failure(rig, rig.call(0x0A, handle), 0xA2);
  }
  EXPECT_EQ(rig.driver.used_handles(), 1);
  // The freed block left a 100 KB hole below the kept one.
  EXPECT_EQ(rig.query(), std::make_pair(uint16_t{15160}, uint16_t{15260}));
}

TEST(XmsDriver, AZeroKbBlockHasAHandleButNoMemory) {
  Rig rig;
  const uint16_t handle = rig.alloc(0);
  EXPECT_EQ(rig.query(), std::make_pair(uint16_t{15360}, uint16_t{15360}));
  EXPECT_EQ(rig.driver.used_handles(), 1);
  // An empty range at offset 0 ends exactly at the block's size of 0, so it passes. The two-byte
  // moves below overrun it and show which side is blamed: A6 for the destination, A4 for the
  // source.
  EXPECT_EQ(rig.move({0, 0, far_of(Rig::kScratch), handle, 0}).x.ax, 1);
  expect_failure(rig, rig.move({2, 0, far_of(Rig::kScratch), handle, 0}), 0xA6);
  expect_failure(rig, rig.move({2, handle, 0, 0, far_of(Rig::kScratch)}), 0xA4);
  rig.free(handle);
  EXPECT_EQ(rig.driver.used_handles(), 0);
}

TEST(XmsDriver, FirstFitFragmentsAndFreeingMergesNeighbours) {
  Rig rig({.installed = true, .extended_kb = 10000, .handles = 8});
  const uint16_t a = rig.alloc(1000);  // 0..1000
  const uint16_t b = rig.alloc(4000);  // 1000..5000
  const uint16_t c = rig.alloc(4000);  // 5000..9000, 1000 left at the top
  EXPECT_EQ(rig.query(), std::make_pair(uint16_t{1000}, uint16_t{1000}));

  rig.free(b);
  EXPECT_EQ(rig.query(), std::make_pair(uint16_t{4000}, uint16_t{5000}));

  // The first gap that fits is b's: 1000 KB of it stay free.
  const uint16_t d = rig.alloc(3000);  // 1000..4000
  // d takes 1000..4000, leaving 4000..5000 and 9000..10000: two separate gaps of 1000 KB.
  EXPECT_EQ(rig.query(), std::make_pair(uint16_t{1000}, uint16_t{2000}));

  // Freeing c joins its space with the gap below it and the one above.
  rig.free(c);
  // 4000..5000, c's own 5000..9000 and 9000..10000 become one gap of 6000 KB. Merging on one side
  // only would report a largest block of 5000.
  EXPECT_EQ(rig.query(), std::make_pair(uint16_t{6000}, uint16_t{6000}));

  // 7000 KB are free, but not in one piece.
  rig.free(a);
  // d at 1000..4000 keeps a's 1000 KB apart from the 6000 KB above it.
  EXPECT_EQ(rig.query(), std::make_pair(uint16_t{6000}, uint16_t{7000}));
  expect_failure(rig, rig.call(0x09, 7000), 0xA0);

  rig.free(d);
  EXPECT_EQ(rig.query(), std::make_pair(uint16_t{10000}, uint16_t{10000}));
  EXPECT_EQ(rig.driver.free_kb(), 10000u);
}

TEST(XmsDriver, MovesCopyBetweenConventionalMemoryAndBlocksInEveryDirection) {
  Rig rig;
  const uint16_t first = rig.alloc(100);
  const uint16_t second = rig.alloc(100);
  const std::vector<uint8_t> bytes = pattern(64000, 3);

  rig.fill_block(first, 1000, bytes);
  EXPECT_EQ(rig.moved, 64000u);
  EXPECT_EQ(rig.read_block(first, 1000, 64000), bytes);

  // Block to block.
  ASSERT_EQ(rig.move({64000, first, 1000, second, 2}).x.ax, 1);
  EXPECT_EQ(rig.moved, 64000u);
  EXPECT_EQ(rig.read_block(second, 2, 64000), bytes);

  // Conventional to conventional, across segment boundaries (0x30000 +
  // 64000 runs past 3000:FFFF).
  const uint32_t from = 0x30008, to = 0x50000;
  std::memcpy(rig.arena.at_linear(from), bytes.data(), bytes.size());
  ASSERT_EQ(rig.move({64000, 0, far_of(from), 0, far_of(to)}).x.ax, 1);
  EXPECT_EQ(std::memcmp(rig.arena.at_linear(to), bytes.data(), bytes.size()), 0);

  // The same linear byte through two different seg:off spellings.
  rig.arena.at_linear(0x12345)[0] = 0x5A;
  rig.arena.at_linear(0x12345)[1] = 0xA5;
  // 1000:2345 is 0x10000 + 0x2345 and 1234:0005 is 0x12340 + 5; both give 0x12345.
  ASSERT_EQ(rig.move({2, 0, (0x1000u << 16) | 0x2345u, first, 0}).x.ax, 1);
  ASSERT_EQ(rig.move({2, 0, (0x1234u << 16) | 0x0005u, first, 2}).x.ax, 1);
  EXPECT_EQ(rig.read_block(first, 0, 4), (std::vector<uint8_t>{0x5A, 0xA5, 0x5A, 0xA5}));

  // A success changes only AX.
  const REGS out = rig.move({2, first, 0, second, 0});
  REGS expected = rig.last_in;
  expected.x.ax = 1;
  // BL is covered too: a successful move must leave it alone rather than clear it to zero.
  EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
}

TEST(XmsDriver, RangesEndingExactlyAtTheEndAreAccepted) {
  Rig rig;
  const uint16_t block = rig.alloc(500);  // 512000 bytes
  const uint32_t top_of_conventional = MemoryArena::kSize - 64;
  std::memcpy(rig.arena.at_linear(top_of_conventional), pattern(64, 9).data(), 64);
  EXPECT_EQ(rig.move({64, 0, far_of(top_of_conventional), block, 512000 - 64}).x.ax, 1);
  EXPECT_EQ(rig.read_block(block, 512000 - 64, 64), pattern(64, 9));
  // A zero-length move may start exactly at the end on both sides: offset 512000 of a 512000-byte
  // block, and A000:0000. The bounds test must therefore accept offset + length equal to the size.
  EXPECT_EQ(rig.move({0, block, 512000, 0, far_of(MemoryArena::kSize)}).x.ax, 1);
}

TEST(XmsDriver, RefusedMovesCopyNothing) {
  Rig rig({.installed = true, .extended_kb = 15360, .handles = 8});
  const uint16_t block = rig.alloc(500);  // 512000 bytes
  const uint16_t freed = rig.alloc(10);
  rig.free(freed);
  const uint32_t conv = Rig::kScratch;
  const uint32_t size = 512000;

  struct Case {
    const char* what;
    Move move;
    uint8_t code;
  };
  // The rows fix the order of checks: length, then source, then destination. An offset of size -
  // 63998 with 64000 bytes overruns by one word and keeps the length even, so A7 cannot hide the
  // range error. 0xFFFFFFFE + 4 is 2 in 32-bit arithmetic and would look in range if the sum
  // wrapped. 9FFF:000E is 0x9FFFE, and four bytes from there end at 0xA0002.
  const std::vector<Case> cases = {
      {"odd length", {63999, 0, far_of(conv), block, 0}, 0xA7},
      {"length 1", {1, block, 0, 0, far_of(conv)}, 0xA7},
      {"odd length with bad handles too", {3, 7, 0, 7, 0}, 0xA7},
      {"source handle never allocated", {64, 7, 0, 0, far_of(conv)}, 0xA3},
      {"source handle freed", {64, freed, 0, 0, far_of(conv)}, 0xA3},
      {"source handle beyond the table", {64, 0xFFFF, 0, 0, far_of(conv)}, 0xA3},
      {"source runs past the block's end", {64000, block, size - 63998, 0, far_of(conv)}, 0xA4},
      {"source starts at the block's end", {2, block, size, 0, far_of(conv)}, 0xA4},
      {"source offset wraps 32 bits", {4, block, 0xFFFFFFFE, 0, far_of(conv)}, 0xA4},
      {"source above 640 KB", {2, 0, 0xA0000000u, block, 0}, 0xA4},
      {"source runs past 640 KB", {4, 0, (0x9FFFu << 16) | 0xE, block, 0}, 0xA4},
      {"source at FFFF:FFFF", {2, 0, 0xFFFFFFFFu, block, 0}, 0xA4},
      {"dest handle never allocated", {64, 0, far_of(conv), 7, 0}, 0xA5},
      {"dest handle freed", {64, 0, far_of(conv), freed, 0}, 0xA5},
      {"dest runs past the block's end", {64000, 0, far_of(conv), block, size - 63998}, 0xA6},
      {"dest offset wraps 32 bits", {4, 0, far_of(conv), block, 0xFFFFFFFE}, 0xA6},
      {"dest above 640 KB", {2, block, 0, 0, 0xB8000000u}, 0xA6},
      {"dest runs past 640 KB", {64000, block, 0, 0, far_of(MemoryArena::kSize - 63998)}, 0xA6},
      {"bad source is reported before bad dest", {2, 7, 0, 7, 0}, 0xA3},
  };

  const std::vector<uint8_t> held = pattern(size, 1);
  rig.fill_block(block, 0, held);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before each move, because the read-backs of the previous case have changed kScratch.
    std::vector<uint8_t> conventional(rig.arena.data(), rig.arena.data() + MemoryArena::kSize);
    expect_failure(rig, rig.move(c.move), c.code);
    // The record itself was written for the call.
    std::memcpy(conventional.data() + kRecordAt, rig.arena.at_linear(kRecordAt), 16);
    EXPECT_TRUE(std::equal(conventional.begin(), conventional.end(), rig.arena.data()))
        << "conventional memory changed";
    // Reading the block back goes through kScratch, so compare last.
    EXPECT_EQ(rig.read_block(block, 0, 64000), std::vector<uint8_t>(held.begin(), held.begin() + 64000));
    // The first and last 64000 bytes are checked, where these moves would land: at offset 0, near
    // the end, or at the start if an offset wrapped.
    EXPECT_EQ(rig.read_block(block, size - 64000, 64000), std::vector<uint8_t>(held.end() - 64000, held.end()));
  }
}

TEST(XmsDriver, ARecordOutsideConventionalMemoryIsRefused) {
  Rig rig;
  const uint16_t block = rig.alloc(10);
  struct Case {
    uint16_t ds, si;
    bool ok;
  };
  const std::vector<Case> cases = {
      {0xA000, 0x0000, false},  // video memory
      {0x9FFF, 0x0008, false},  // straddles 640 KB
      {0xFFFF, 0xFFFF, false},  // past 1 MB
      {0x9FFF, 0x0000, true},   // its last byte at 9FFFFh
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.ds << ":" << c.si);
    // Computed without wrapping at 1 MB: FFFF:FFFF gives 0x10FFEF, not 0x0FFEF. 9FFF:0008 gives
    // 0x9FFF8, whose 16 bytes would end at 0xA0008.
    const uint32_t at = c.ds * 16u + c.si;
    // The test stores a record only where all 16 bytes fit; otherwise its own writes would run
    // outside conventional memory.
    if (at + 16 <= MemoryArena::kSize) {
      uint8_t* r = rig.arena.at_linear(at);
      Rig::put32(r + 0, 2);
      Rig::put16(r + 4, 0);
      Rig::put32(r + 6, far_of(Rig::kScratch));
      Rig::put16(r + 10, block);
      Rig::put32(r + 12, 0);
    }
    // Calls the driver directly, because Rig::move() would store its record at kRecordAt. last_in
    // is not updated on this path, so expect_failure() cannot be used here.
    REGS in = Rig::sentinel_regs();
    in.h.ah = 0x0B;
    in.x.si = c.si;
    SREGS segs = Rig::sentinel_segs();
    segs.ds = c.ds;
    REGS out{};
    const uint32_t moved = rig.driver.call(in, out, segs, rig.arena);
    if (c.ok) {
      EXPECT_EQ(out.x.ax, 1);
      EXPECT_EQ(moved, 2u);
    } else {
      EXPECT_EQ(out.x.ax, 0);
      EXPECT_EQ(out.h.bl, 0x8E);
      EXPECT_EQ(moved, 0u);
    }
  }
}

TEST(XmsDriver, OverlappingMovesWithinABlockKeepTheSourceBytes) {
  struct Case {
    uint32_t from, to, length;
  };
  const std::vector<Case> cases = {
      {0, 2, 1000},     // forward by one word
      {2, 0, 1000},     // backward by one word
      {100, 600, 1000}, // forward, half overlapping
      {600, 100, 1000},
      {500, 500, 1000}, // onto itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
    Rig rig;
    const uint16_t block = rig.alloc(4);
    const std::vector<uint8_t> before = pattern(4096, 5);
    rig.fill_block(block, 0, before);
    ASSERT_EQ(rig.move({c.length, block, c.from, block, c.to}).x.ax, 1);
    std::vector<uint8_t> expected = before;
    // The expected result takes its source from the untouched copy. For 100 -> 600 the ranges
    // share bytes 600..1100, and a plain ascending copy would read bytes it had already
    // overwritten.
    std::memmove(expected.data() + c.to, before.data() + c.from, c.length);
    EXPECT_EQ(rig.read_block(block, 0, 4096), expected);
  }
}

TEST(XmsDriver, NewBlocksReadAsZerosEvenWhereAnOldBlockWas) {
  Rig rig({.installed = true, .extended_kb = 64, .handles = 4});
  const uint16_t old_block = rig.alloc(64);
  rig.fill_block(old_block, 0, std::vector<uint8_t>(65536, 0x77));
  rig.free(old_block);
  // The old block filled all 64 KB, so this one has to occupy the same memory. kScratch still
  // holds 0x77 from the fill, so the zeros read back must come from the block.
  const uint16_t fresh = rig.alloc(64);
  EXPECT_EQ(rig.read_block(fresh, 0, 65536), std::vector<uint8_t>(65536, 0));
}

TEST(XmsDriver, FunctionsNotOfferedAnswerNotImplemented) {
  Rig rig;
  for (uint8_t function : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0C, 0x0D, 0x0F, 0x10, 0x11, 0x12, 0x88,
                           0x89, 0x8E, 0x8F, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(function));
    expect_failure(rig, rig.call(function, 1), 0x80);
  }
  // None of the refused calls may have taken a handle as a side effect.
  EXPECT_EQ(rig.driver.used_handles(), 0);
}

}  // namespace
