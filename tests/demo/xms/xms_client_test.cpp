// The demo's extended memory client on a machine with (or without) the
// driver: detection, the start-up sequence of queries and allocations, and
// moves through the record in the program's stack area.
#include "xms/xms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/dos.h"
#include "support/test_machine.h"

namespace {

// Exercises the XMS client calls against an emulated machine whose driver can be switched off or
// given other amounts of memory and handles. A test builds its TestMachine from with_xms first,
// then calls xms_detect, which fills the global xms_entry that the later calls depend on. Data
// goes from a pattern through far_copy into conventional memory, from there through xms_put into a
// block, and comes back through fetch for comparison. Failing calls are checked twice: by their
// return value of 0 and by places, buffers or blocks that must keep their old contents.
pc::MachineConfig with_xms(bool installed, uint32_t extended_kb = 15360, uint16_t handles = 32) {
  pc::MachineConfig config;
  config.xms = {.installed = installed, .extended_kb = extended_kb, .handles = handles};
  return config;
}

// The product i * 13 repeats every 256 bytes once cut to 8 bits, so i >> 9 is added to tell
// 512-byte stretches apart. With seed 0, bytes 0 and 256 are both 0, but byte 512 is 1, so data
// shifted by 512 bytes does not compare equal.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed ^ (i * 13 + (i >> 9)));
  return v;
}

// A conventional memory buffer holding `bytes`.
uint8_t* far_copy(const std::vector<uint8_t>& bytes) {
  // The caller owns the buffer. EXPECT is used because gtest's ASSERT macros need a function
  // returning void; a failed allocation is recorded and null is returned.
  auto* p = static_cast<uint8_t*>(farmalloc(static_cast<uint32_t>(bytes.size())));
  EXPECT_NE(p, nullptr);
  if (p) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// Reads part of a block through a temporary conventional buffer. The 0xEE fill makes bytes that
// xms_get did not write stand out, and the buffer is freed here so that repeated 64000-byte reads
// do not use up conventional memory.
std::vector<uint8_t> fetch(XmsBlock handle, uint32_t offset, uint32_t length) {
  auto* p = static_cast<uint8_t*>(farmalloc(length));
  EXPECT_NE(p, nullptr);
  std::memset(p, 0xEE, length);
  EXPECT_EQ(xms_get(p, handle, offset, length), 1) << "fetch at " << offset;
  std::vector<uint8_t> bytes(p, p + length);
  farfree(p);
  return bytes;
}

std::vector<uint8_t> bytes_at(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

// xms_entry is a global that outlives a test's machine. Clearing it on both sides keeps an entry
// point found on one machine from being called on the next.
class XmsClient : public ::testing::Test {
 protected:
  void SetUp() override { xms_entry = 0; }
  void TearDown() override { xms_entry = 0; }
};

TEST_F(XmsClient, DetectFindsNoDriverWhenNoneIsInstalled) {
  test::TestMachine t(with_xms(false));
  EXPECT_EQ(xms_detect(), 0);
  EXPECT_EQ(xms_entry, 0u);
}

TEST_F(XmsClient, DetectStoresTheEntryPointAndTheVersionIs300) {
  test::TestMachine t(with_xms(true));
  EXPECT_EQ(xms_detect(), 1);
  // A real-mode far address packed in 32 bits: the segment in the high word, the offset in the low
  // word.
  EXPECT_EQ(xms_entry, (uint32_t{pc::XmsDriver::kEntrySegment} << 16) | pc::XmsDriver::kEntryOffset);
  EXPECT_EQ(xms_version(), 0x0300);
}

TEST_F(XmsClient, WithoutADriverEveryCallFailsAndStoresNothing) {
  test::TestMachine t(with_xms(false));
  ASSERT_EQ(xms_detect(), 0);
  // Distinct nonzero start values, so that a call storing anything here, even a zero, is noticed
  // at the end.
  uint16_t largest = 0x1111, total = 0x2222;
  XmsBlock handle = 0x3333;
  uint8_t lock = 0x44, free_handles = 0x55;
  uint16_t size = 0x6666;
  auto* buffer = far_copy(pattern(64, 1));
  EXPECT_EQ(xms_version(), 0);
  EXPECT_EQ(xms_query_free(&largest, &total), 0);
  EXPECT_EQ(xms_alloc(100, &handle), 0);
  EXPECT_EQ(xms_handle_info(1, &lock, &free_handles, &size), 0);
  EXPECT_EQ(xms_put(1, 0, buffer, 64), 0);
  EXPECT_EQ(xms_get(buffer, 1, 0, 64), 0);
  EXPECT_EQ(xms_free(1), 0);
  EXPECT_EQ(largest, 0x1111);
  EXPECT_EQ(total, 0x2222);
  EXPECT_EQ(handle, 0x3333);
  EXPECT_EQ(lock, 0x44);
  EXPECT_EQ(free_handles, 0x55);
  EXPECT_EQ(size, 0x6666);
  EXPECT_EQ(bytes_at(buffer, 64), pattern(64, 1));
}

TEST_F(XmsClient, StartUpSequenceSeesFreeMemoryAndHandlesShrink) {
  test::TestMachine t(with_xms(true));
  ASSERT_EQ(xms_detect(), 1);
  uint16_t largest = 0, total = 0;
  EXPECT_EQ(xms_query_free(&largest, &total), 1);
  EXPECT_EQ(largest, 15360);
  EXPECT_EQ(total, 15360);

  struct Step {
    uint16_t kb;
    uint8_t free_handles;
    uint16_t free_after;
  };
  // Values follow from 15360 KB and 32 handles: 15360 - 6400 = 8960, then 8460, then 7960, while
  // free handles go 31, 30, 29. Largest and total stay equal because the free memory remains one
  // piece.
  const std::vector<Step> steps = {{6400, 31, 8960}, {500, 30, 8460}, {500, 29, 7960}};
  std::vector<XmsBlock> blocks;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.kb);
    XmsBlock handle = 0;
    ASSERT_EQ(xms_alloc(s.kb, &handle), 1);
    blocks.push_back(handle);
    // The start values differ from the expected ones, so a call that returns 1 without storing
    // would fail the checks below.
    uint8_t lock = 0xFF, free_handles = 0;
    uint16_t size = 0;
    EXPECT_EQ(xms_handle_info(handle, &lock, &free_handles, &size), 1);
    EXPECT_EQ(lock, 0);
    EXPECT_EQ(free_handles, s.free_handles);
    EXPECT_EQ(size, s.kb);
    EXPECT_EQ(xms_query_free(&largest, &total), 1);
    EXPECT_EQ(largest, s.free_after);
    EXPECT_EQ(total, s.free_after);
  }
  for (XmsBlock handle : blocks) EXPECT_EQ(xms_free(handle), 1);
  EXPECT_EQ(xms_query_free(&largest, &total), 1);
  EXPECT_EQ(total, 15360);

  // The machine saw three allocations and three frees, all successful.
  int xms_events = 0;
  // Six events also means that detection, the free-memory queries and the handle queries add none
  // of this kind. In these events value4 is 1 for success and 0 for a refused request.
  for (const auto& e : t.host.events) {
    if (e.kind != pc::MachineEvent::Kind::kXms) continue;
    ++xms_events;
    EXPECT_EQ(e.value4, 1);
  }
  EXPECT_EQ(xms_events, 6);
}

TEST_F(XmsClient, AllocBeyondTheLargestBlockFailsAndLeavesTheTotal) {
  test::TestMachine t(with_xms(true));
  ASSERT_EQ(xms_detect(), 1);
  XmsBlock anim = 0;
  ASSERT_EQ(xms_alloc(6400, &anim), 1);
  uint16_t largest = 0, total = 0;
  xms_query_free(&largest, &total);
  ASSERT_EQ(largest, 8960);

  XmsBlock handle = 0;
  // One KB more than the 15360 - 6400 = 8960 that are left.
  EXPECT_EQ(xms_alloc(8961, &handle), 0);
  EXPECT_EQ(handle, 8961) << "the place gets DX, which a failure leaves as the request";
  uint16_t largest_after = 0, total_after = 0;
  EXPECT_EQ(xms_query_free(&largest_after, &total_after), 1);
  EXPECT_EQ(largest_after, largest);
  EXPECT_EQ(total_after, total);
  ASSERT_FALSE(t.host.events.empty());
  // The query made after the refusal adds no event, so the refused allocation is still the last
  // one.
  EXPECT_EQ(t.host.events.back().kind, pc::MachineEvent::Kind::kXms);
  EXPECT_EQ(t.host.events.back().value4, 0);

  // Exactly the largest block still fits, and then nothing is free.
  EXPECT_EQ(xms_alloc(8960, &handle), 1);
  // With nothing free the query returns 0 yet still stores: both places held 8960 before and
  // become 0. A 0 from this call therefore does not mean that the places were left alone.
  EXPECT_EQ(xms_query_free(&largest, &total), 0);
  EXPECT_EQ(largest, 0);
  EXPECT_EQ(total, 0);
}

TEST_F(XmsClient, AllocFailsOnceTheHandlesRunOut) {
  test::TestMachine t(with_xms(true));
  ASSERT_EQ(xms_detect(), 1);
  std::vector<XmsBlock> handles;
  // 32 is the default handle count of with_xms. Blocks of 1 KB leave plenty of memory, so the
  // handles are what runs out.
  for (int i = 0; i < 32; ++i) {
    XmsBlock handle = 0;
    ASSERT_EQ(xms_alloc(1, &handle), 1) << i;
    handles.push_back(handle);
  }
  XmsBlock extra = 0;
  EXPECT_EQ(xms_alloc(1, &extra), 0);
  // A block of 0 KB needs no memory, so its refusal can come from the missing handle alone.
  EXPECT_EQ(xms_alloc(0, &extra), 0);
  uint16_t largest = 0, total = 0;
  xms_query_free(&largest, &total);
  EXPECT_EQ(total, 15360 - 32);

  ASSERT_EQ(xms_free(handles[5]), 1);
  EXPECT_EQ(xms_alloc(1, &extra), 1);
}

TEST_F(XmsClient, HandleInfoOnAHandleNotAllocatedLeavesThePlaces) {
  test::TestMachine t(with_xms(true));
  ASSERT_EQ(xms_detect(), 1);
  XmsBlock freed = 0, kept = 0;
  ASSERT_EQ(xms_alloc(100, &freed), 1);
  ASSERT_EQ(xms_alloc(100, &kept), 1);
  ASSERT_EQ(xms_free(freed), 1);
  // Handle 0 stands for conventional memory in a move record, `freed` was valid until a moment
  // ago, and 33 is one more than the 32 handles configured.
  for (XmsBlock handle : {XmsBlock{0}, freed, XmsBlock{33}, XmsBlock{0xFFFF}}) {
    SCOPED_TRACE(handle);
    uint8_t lock = 0xA1, free_handles = 0xB2;
    uint16_t size = 0xC3D4;
    EXPECT_EQ(xms_handle_info(handle, &lock, &free_handles, &size), 0);
    EXPECT_EQ(lock, 0xA1);
    EXPECT_EQ(free_handles, 0xB2);
    EXPECT_EQ(size, 0xC3D4);
  }
}

// A stale handle must be refused by information, free, put and get alike. Nothing is allocated
// after the first free, so the handle stays stale throughout.
TEST_F(XmsClient, FreeThenInfoAndFreeAgainFail) {
  test::TestMachine t(with_xms(true));
  ASSERT_EQ(xms_detect(), 1);
  XmsBlock handle = 0;
  ASSERT_EQ(xms_alloc(500, &handle), 1);
  EXPECT_EQ(xms_free(handle), 1);
  uint8_t lock = 9, free_handles = 9;
  uint16_t size = 9;
  EXPECT_EQ(xms_handle_info(handle, &lock, &free_handles, &size), 0);
  EXPECT_EQ(size, 9);
  EXPECT_EQ(xms_free(handle), 0);
  auto* buffer = far_copy(pattern(64, 2));
  EXPECT_EQ(xms_put(handle, 0, buffer, 64), 0);
  EXPECT_EQ(xms_get(buffer, handle, 0, 64), 0);
}

TEST_F(XmsClient, AnimationSlotsRoundTrip) {
  test::TestMachine t(with_xms(true));
  ASSERT_EQ(xms_detect(), 1);
  XmsBlock anim = 0;
  ASSERT_EQ(xms_alloc(6400, &anim), 1);
  // The first and last of 100 slots. A slot is 64000 image bytes plus 768 palette bytes, 64768 in
  // all, so slot 99 starts at 6412032, inside the block's 6553600 bytes.
  for (uint32_t slot : {0u, 99u}) {
    SCOPED_TRACE(slot);
    const uint32_t at = slot * 64768u;
    const std::vector<uint8_t> image = pattern(64000, static_cast<uint8_t>(slot));
    // The high bit in the seed keeps the palette different from the image of the same slot: for
    // slot 99 the seeds are 0x63 and 0xE3.
    const std::vector<uint8_t> palette = pattern(768, static_cast<uint8_t>(0x80 + slot));
    uint8_t* work = far_copy(image);
    uint8_t* pal = far_copy(palette);
    EXPECT_EQ(xms_put(anim, at, work, 64000), 1);
    EXPECT_EQ(xms_put(anim, at + 64000, pal, 768), 1);
    farfree(pal);
    farfree(work);

    EXPECT_EQ(fetch(anim, at, 64000), image);
    EXPECT_EQ(fetch(anim, at + 64000, 768), palette);
    // The image's last word and the palette's first lie side by side.
    EXPECT_EQ(fetch(anim, at + 63998, 4), (std::vector<uint8_t>{image[63998], image[63999], palette[0], palette[1]}));
  }
  // Frame 99's palette ends at 6476800; the block's unused tail is untouched.
  EXPECT_EQ(fetch(anim, 6476800, 768), std::vector<uint8_t>(768, 0));
  EXPECT_EQ(fetch(anim, 64768, 64000), std::vector<uint8_t>(64000, 0)) << "slot 1 was never written";
}

TEST_F(XmsClient, MovesPastTheEndOrOfOddLengthCopyNothing) {
  test::TestMachine t(with_xms(true));
  ASSERT_EQ(xms_detect(), 1);
  XmsBlock city = 0;
  ASSERT_EQ(xms_alloc(500, &city), 1);  // 512000 bytes
  const std::vector<uint8_t> tail = pattern(64000, 7);
  uint8_t* source = far_copy(tail);
  ASSERT_EQ(xms_put(city, 512000 - 64000, source, 64000), 1);

  // Different from `tail`, so a refused put that copied something after all would show in the
  // block.
  const std::vector<uint8_t> other = pattern(64000, 99);
  uint8_t* other_source = far_copy(other);
  auto* dest = static_cast<uint8_t*>(farmalloc(64000));
  ASSERT_NE(dest, nullptr);
  std::memset(dest, 0xCD, 64000);

  struct Case {
    const char* what;
    uint32_t offset, length;
  };
  // The first case ends at 448002 + 64000 = 512002. The wrapping one adds up to 0x100 in 32 bits,
  // which would look in range if the sum were cut. The odd lengths lie wholly inside the block, so
  // oddness alone must refuse them.
  const std::vector<Case> cases = {
      {"two bytes past the end", 512000 - 63998, 64000},
      {"starting at the end", 512000, 2},
      {"offset wrapping 32 bits", 0xFFFFFF00u, 0x200},
      {"odd length", 512000 - 64000, 63999},
      {"odd palette length", 0, 767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(xms_put(city, c.offset, other_source, c.length), 0);
    EXPECT_EQ(xms_get(dest, city, c.offset, c.length), 0);
    EXPECT_EQ(bytes_at(dest, 64000), std::vector<uint8_t>(64000, 0xCD));
    EXPECT_EQ(fetch(city, 512000 - 64000, 64000), tail);
    // A wrapped offset would land at the start of the block, so that part is checked as well as
    // the tail.
    EXPECT_EQ(fetch(city, 0, 768), std::vector<uint8_t>(768, 0));
  }
}

TEST_F(XmsClient, FreeingAMiddleBlockFragmentsFreeMemory) {
  test::TestMachine t(with_xms(true));
  ASSERT_EQ(xms_detect(), 1);
  XmsBlock low = 0, middle = 0, high = 0;
  ASSERT_EQ(xms_alloc(4000, &low), 1);
  ASSERT_EQ(xms_alloc(6000, &middle), 1);
  ASSERT_EQ(xms_alloc(4000, &high), 1);  // 1360 KB left above
  uint16_t largest = 0, total = 0;
  xms_query_free(&largest, &total);
  EXPECT_EQ(largest, 1360);
  EXPECT_EQ(total, 1360);

  ASSERT_EQ(xms_free(middle), 1);
  xms_query_free(&largest, &total);
  // The freed 6000 KB are now larger than the 1360 KB at the top. The total is their sum, 7360,
  // but the two pieces are separated by `high`.
  EXPECT_EQ(largest, 6000);
  EXPECT_EQ(total, 7360);
  XmsBlock handle = 0;
  EXPECT_EQ(xms_alloc(6001, &handle), 0) << "7360 KB are free, but not in one piece";

  ASSERT_EQ(xms_free(high), 1);  // the hole, high's space and the top merge
  xms_query_free(&largest, &total);
  // 6000 + 4000 + 1360 = 11360; `low` still holds the other 4000.
  EXPECT_EQ(largest, 11360);
  EXPECT_EQ(total, 11360);
}

TEST_F(XmsClient, TheMoveRecordSitsInTheStackAreaForTheCallOnly) {
  test::TestMachine t(with_xms(true));
  ASSERT_EQ(xms_detect(), 1);
  XmsBlock handle = 0;
  ASSERT_EQ(xms_alloc(64, &handle), 1);
  uint8_t* buffer = far_copy(pattern(256, 3));

  // Many more moves than 16-byte records fit in the stack area.
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(xms_put(handle, (i % 256) * 256, buffer, 256), 1) << i;

  // The last record is still there, in the driver's byte order.
  ASSERT_EQ(xms_put(handle, 0x12344, buffer, 0x1000), 0) << "past the 64 KB block";
  // Reserving 16 bytes again yields the place the last record had, with its contents intact,
  // provided that the move released it. It is released again before the whole area is reserved
  // below.
  auto* record = static_cast<const uint8_t*>(dos_stack_reserve(16));
  ASSERT_NE(record, nullptr);
  const uint16_t seg = FP_SEG(buffer), off = FP_OFF(buffer);
  const std::vector<uint8_t> expected = {
      0x00, 0x10, 0x00, 0x00,                                                  // length
      0x00, 0x00,                                                              // source handle 0
      static_cast<uint8_t>(off), static_cast<uint8_t>(off >> 8),               // source offset:
      static_cast<uint8_t>(seg), static_cast<uint8_t>(seg >> 8),               //   seg:off
      static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8),         // dest handle
      0x44, 0x23, 0x01, 0x00,                                                  // dest offset
  };
  EXPECT_EQ(bytes_at(record, 16), expected);
  dos_stack_release(16);

  // A full stack area: the move is refused before the driver is called.
  ASSERT_NE(dos_stack_reserve(4096), nullptr);
  EXPECT_EQ(xms_put(handle, 0, far_copy(pattern(256, 200)), 256), 0);
  dos_stack_release(4096);
  // Seed 3 from the loop must still be there, not seed 200 from the refused put.
  EXPECT_EQ(fetch(handle, 0, 256), pattern(256, 3));
}

TEST_F(XmsClient, BuffersOutsideConventionalMemoryAreRefused) {
  test::TestMachine t(with_xms(true));
  ASSERT_EQ(xms_detect(), 1);
  XmsBlock handle = 0;
  ASSERT_EQ(xms_alloc(64, &handle), 1);
  uint8_t* held = far_copy(pattern(512, 4));
  // A valid put first, so that the refusals below are due to the buffers and not to the handle or
  // the length.
  ASSERT_EQ(xms_put(handle, 0, held, 512), 1);

  // 0000:0000 is where a null far pointer would point: the interrupt table.
  auto* bottom = static_cast<uint8_t*>(MK_FP(0, 0));
  // If null were turned into 0000:0000, xms_get would overwrite interrupt vectors; this copy would
  // reveal it.
  const std::vector<uint8_t> bottom_before = bytes_at(bottom, 512);
  // Memory of the test process itself, which has no segment and offset in the emulated machine.
  std::vector<uint8_t> host(512, 0x5C);
  EXPECT_EQ(xms_get(host.data(), handle, 0, 512), 0);
  EXPECT_EQ(xms_get(nullptr, handle, 0, 512), 0);
  EXPECT_EQ(xms_put(handle, 0, host.data(), 512), 0);
  EXPECT_EQ(xms_put(handle, 0, nullptr, 512), 0);
  EXPECT_EQ(host, std::vector<uint8_t>(512, 0x5C));
  EXPECT_EQ(bytes_at(bottom, 512), bottom_before);
  EXPECT_EQ(fetch(handle, 0, 512), pattern(512, 4));
}

}  // namespace
