// The fuzz harnesses' reused buffers (fuzz/entries.h, ExactBuffer): under the
// address sanitizer exactly the bytes asked for are addressable, whatever
// size was asked for before, so a loader's byte past them is still caught.

#include <gtest/gtest.h>

#include <cstddef>

#include "../../fuzz/entries.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define MOONVALE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOONVALE_TEST_ASAN 1
#endif
#endif

TEST(ExactBuffer, OnlyTheBytesAskedForAreAddressable) {
#ifndef MOONVALE_TEST_ASAN
  GTEST_SKIP() << "needs the address sanitizer";
#else
  fuzz::ExactBuffer buffer;
  // Growing, shrinking (one byte short of a granule boundary, on one, none
  // at all) and growing again past every earlier size.
  for (const size_t n : {size_t{100}, size_t{7}, size_t{64}, size_t{0}, size_t{65535}, size_t{13}}) {
    SCOPED_TRACE(n);
    const uint8_t* p = buffer.take(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(__asan_region_is_poisoned(const_cast<uint8_t*>(p), n), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(p + n));
  }
#endif
}

}  // namespace
