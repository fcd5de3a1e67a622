// The triple buffer between the machine's thread and the window's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "host/window/changed_blocks.h"
#include "host/window/frame_exchange.h"
#include "pc/vga.h"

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

// A writer that changes a few blocks of its picture at a time and fills the
// back slot in place; a reader that takes at random and, when it took the
// frame before, updates its own copy from the marks alone. Both always hold
// the very picture the writer published.
TEST(WindowFrameExchange, InPlaceFillsAndMarksGiveWholePictures) {
  constexpr int kBlock = pc::Vga::kChangeBlock;
  FrameExchange x;
  std::mt19937 random(3);
  pc::Image screen;
  std::vector<uint64_t> changes;
  std::map<uint64_t, pc::Image> published;  // serial -> the picture
  pc::Image copy;                           // the reader's
  uint64_t copied = 0;                      // serial of the reader's copy
  int from_marks = 0;
  for (int step = 0; step < 400; ++step) {
    // Every 100 steps another size, as a mode set gives.
    const int width = step / 100 % 2 == 0 ? 64 : 40;
    const int height = step / 100 % 2 == 0 ? 6 : 9;
    if (screen.width != width || screen.height != height) {
      screen.resize(width, height);
      changes.assign(static_cast<size_t>(height), ~uint64_t{0});
    } else {
      changes.assign(static_cast<size_t>(height), 0);
      for (int n = static_cast<int>(random() % 4); n > 0; --n) {
        const int y = static_cast<int>(random() % static_cast<unsigned>(height));
        const int k = static_cast<int>(random() % static_cast<unsigned>((width + kBlock - 1) / kBlock));
        const int x0 = k * kBlock;
        for (int px = x0; px < std::min(width, x0 + kBlock); ++px) {
          screen.rgb[static_cast<size_t>(y * width + px) * 3] = static_cast<uint8_t>(random());
        }
        changes[static_cast<size_t>(y)] |= uint64_t{1} << k;
      }
    }
    x.fill_back(screen, changes);
    ASSERT_EQ(x.back().picture.rgb, screen.rgb) << step;
    x.publish();
    published[x.last_published()->serial] = screen;
    if (random() % 3 != 0) continue;
    const Frame* f = x.take();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->picture.rgb, published[f->serial].rgb);
    const std::vector<uint64_t>* marks = nullptr;
    if (copied != 0 && f->serial == copied + 1) marks = &f->changed;
    if (copied != 0 && f->serial == copied + 2) marks = &f->changed_since_two;
    const bool follows = marks != nullptr && copy.width == f->picture.width && copy.height == f->picture.height &&
                         marks->size() == static_cast<size_t>(copy.height);
    if (follows) {
      host::window::copy_marked(f->picture, copy, *marks, kBlock);
      ++from_marks;
    } else {
      copy = f->picture;
    }
    copied = f->serial;
    ASSERT_EQ(copy.rgb, f->picture.rgb) << "step " << step << (follows ? " from the marks" : "");
  }
  EXPECT_GT(from_marks, 20);
  // A frame filled without fill_back() carries no marks.
  fill(x.back(), 9);
  x.publish();
  EXPECT_TRUE(x.last_published()->changed.empty());
}

// A writer that hands over colour numbers and palette for a while, then RGB,
// then colour numbers again, each time with marks of only the few blocks it
// changed: every slot still holds the very picture published (a slot filled
// in the other form last is filled whole), and the reader's RGB picture of
// it is the palette applied.
TEST(WindowFrameExchange, ColourNumbersAndRgbFramesMix) {
  constexpr int kWidth = 48;
  constexpr int kHeight = 5;
  FrameExchange x;
  std::mt19937 random(11);
  pc::IndexedImage screen;
  screen.width = kWidth;
  screen.height = kHeight;
  screen.pixels.assign(kWidth * kHeight, 0);
  for (uint32_t& c : screen.colours) c = random() & 0xFFFFFFu;
  std::map<uint64_t, pc::Image> published;
  for (int step = 0; step < 300; ++step) {
    std::vector<uint64_t> changes(kHeight, 0);
    const int y = static_cast<int>(random() % kHeight);
    const int k = static_cast<int>(random() % 3);
    screen.pixels[static_cast<size_t>(y * kWidth + k * pc::Vga::kChangeBlock)] = static_cast<uint8_t>(random());
    changes[static_cast<size_t>(y)] = uint64_t{1} << k;
    const bool indexed = step < 100 || step >= 200;
    // A colour turned, unmarked: the palette goes whole with colour numbers
    // (an RGB writer marks where colours changed).
    if (indexed) screen.colours[random() % 256] = random() & 0xFFFFFFu;
    pc::Image rgb;
    host::window::apply_palette(screen, rgb);
    if (indexed) {
      x.fill_back(screen, changes);
      ASSERT_TRUE(x.back().is_indexed);
      ASSERT_EQ(x.back().indexed.pixels, screen.pixels) << step;
    } else {
      x.fill_back(rgb, changes);
      ASSERT_FALSE(x.back().is_indexed);
      ASSERT_EQ(x.back().picture.rgb, rgb.rgb) << step;
    }
    x.publish();
    published[x.last_published()->serial] = rgb;
    if (random() % 3 != 0) continue;
    const Frame* f = x.take();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->width(), kWidth);
    ASSERT_EQ(f->height(), kHeight);
    const pc::Image* picture = x.front_picture();
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->rgb, published[f->serial].rgb) << step;
    ASSERT_EQ(x.front_picture(), picture);  // converted once, kept
  }
}

}  // namespace
