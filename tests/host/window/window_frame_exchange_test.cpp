// The triple buffer between the machine's thread and the window's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "host/window/frame_exchange.h"

namespace {

using host::window::Frame;
using host::window::FrameExchange;

void fill(Frame& f, uint8_t value) {
  f.picture.resize(8, 4);
  std::fill(f.picture.rgb.begin(), f.picture.rgb.end(), value);
}

TEST(WindowFrameExchange, ReaderGetsTheNewestFrameOnce) {
  FrameExchange x;
  EXPECT_EQ(x.take(), nullptr);
  EXPECT_EQ(x.front(), nullptr);
  EXPECT_EQ(x.last_published(), nullptr);

  fill(x.back(), 1);
  EXPECT_TRUE(x.publish());  // nothing was pending: worth waking the reader
  const Frame* f = x.take();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->serial, 1u);
  EXPECT_EQ(f->picture.rgb[0], 1);
  EXPECT_EQ(x.take(), nullptr);  // nothing newer
  EXPECT_EQ(x.front(), f);       // still the reader's

  // Three frames while the reader is busy: it gets the last, intact.
  for (uint8_t v = 2; v <= 4; ++v) {
    fill(x.back(), v);
    EXPECT_EQ(x.publish(), v == 2);  // only the first finds the reader idle
  }
  f = x.take();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->serial, 4u);
  EXPECT_TRUE(std::all_of(f->picture.rgb.begin(), f->picture.rgb.end(), [](uint8_t b) { return b == 4; }));
}

TEST(WindowFrameExchange, WriterNeverWritesWhatIsPublishedOrShown) {
  FrameExchange x;
  // A fixed interleaving of publishes (p) and takes (t).
  const char* steps = "pppttptpptttpptpppptptpt";
  uint64_t published = 0;
  for (const char* s = steps; *s; ++s) {
    if (*s == 'p') {
      fill(x.back(), static_cast<uint8_t>(++published));
      x.publish();
      ASSERT_EQ(x.last_published()->serial, published);
    } else if (const Frame* f = x.take()) {
      EXPECT_EQ(f->serial, published);  // always the newest
    }
    EXPECT_NE(&x.back(), x.last_published());
    EXPECT_NE(&x.back(), x.front());
  }
}

TEST(WindowFrameExchange, FramesCrossThreadsWhole) {
  FrameExchange x;
  constexpr uint64_t kFrames = 20000;
  std::thread writer([&] {
    for (uint64_t i = 1; i <= kFrames; ++i) {
      Frame& f = x.back();
      f.picture.resize(16, 16);
      std::fill(f.picture.rgb.begin(), f.picture.rgb.end(), static_cast<uint8_t>(i));
      f.frame_index = i;
      x.publish();
    }
  });
  uint64_t last = 0;
  uint64_t torn = 0;
  while (last < kFrames) {
    const Frame* f = x.take();
    if (!f) {
      std::this_thread::yield();
      continue;
    }
    EXPECT_GT(f->serial, last);
    EXPECT_EQ(f->frame_index, f->serial);
    const uint8_t want = static_cast<uint8_t>(f->serial);
    torn += static_cast<uint64_t>(
        std::count_if(f->picture.rgb.begin(), f->picture.rgb.end(), [&](uint8_t b) { return b != want; }));
    last = f->serial;
  }
  writer.join();
  EXPECT_EQ(last, kFrames);
  EXPECT_EQ(torn, 0u);
}

}  // namespace
