// frame_exchange.h - hands complete emulated frames from the machine's
// thread to the window's thread without either waiting for the other.
//
// A triple buffer: the writer fills its back slot and publishes it as the
// newest; the reader takes the newest published slot as its front. Neither
// ever sees a slot the other is using, the reader always gets the newest
// complete frame, and frames the reader had no time for are dropped (the
// machine itself never waits for the display).
//
// One writer thread and one reader thread. The slot published last stays
// untouched until a newer one is published, so the writer may compare
// against it (last_published()).
//
// A writer that knows where its picture changed fills the back slot with
// fill_back(): the slot then gets only the blocks it lacks (what changed
// since it was filled last), and each frame published carries the blocks
// that changed since the frame before it and the one before that, for a
// reader that took one of those to update only those.
//
// In the 256-colour modes the writer may hand over the picture before its
// palette is applied (an IndexedImage: a third of the bytes, and no RGB
// conversion on the writer's thread); the reader converts it only when it
// needs the RGB picture itself (front_picture()).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "pc/image.h"

namespace host::window {

struct Frame {
  pc::Image picture;  // empty while `indexed` holds the picture and nobody asked for it
  // The picture as colour numbers and palette, when `is_indexed`.
  pc::IndexedImage indexed;
  bool is_indexed = false;
  bool rgb_made = false;  // `picture` was converted from `indexed`
  uint64_t frame_index = 0;  // the machine's refresh this picture was scanned out at
  uint64_t serial = 0;       // 1 for the first frame published, then counting
  // Where the picture differs from the frame published just before it (the
  // one of serial - 1), as host/window/changed_blocks.h marks it, and from
  // the one before that (serial - 2: a reader that presents less often than
  // frames come skips one now and then). Empty when not known: anything may
  // differ.
  std::vector<uint64_t> changed;
  std::vector<uint64_t> changed_since_two;

  int width() const { return is_indexed ? indexed.width : picture.width; }
  int height() const { return is_indexed ? indexed.height : picture.height; }
};

// The RGB picture the monitor shows for `in`, into `out` (its buffer reused).
void apply_palette(const pc::IndexedImage& in, pc::Image& out);

class FrameExchange {
 public:
  // ---- writer ----
  Frame& back() { return slots_[back_]; }
  // The frame published last (nullptr before the first).
  const Frame* last_published() const { return last_ < 0 ? nullptr : &slots_[static_cast<size_t>(last_)]; }
  // Publishes the back slot as the newest frame and gives the writer another
  // one. Returns true when the reader had taken every earlier frame (so it
  // may be idle and worth waking).
  bool publish();
  // Brings the back slot's picture up to `screen`, whose blocks `changes`
  // (one mask a row, pc::Vga::kChangeBlock pixels a block) differ from the
  // `screen` of the call before. The frame published next carries the
  // changes since the frame published before it.
  void fill_back(const pc::Image& screen, const std::vector<uint64_t>& changes);
  // The same for a picture before its palette is applied.
  void fill_back(const pc::IndexedImage& screen, const std::vector<uint64_t>& changes);
  // True once the reader has taken the frame published last (or before the
  // first publish).
  bool taken() const { return (middle_.load(std::memory_order_acquire) & kFresh) == 0; }

  // ---- reader ----
  // The newest frame published since the last take, now the reader's own
  // until the next take; nullptr when nothing new was published.
  const Frame* take();
  // The reader's current frame (nullptr before the first take).
  const Frame* front() const { return has_front_ ? &slots_[front_] : nullptr; }
  // The current frame's RGB picture, converted once from its colour numbers
  // when it came as those (nullptr before the first take).
  const pc::Image* front_picture();

 private:
  static constexpr uint8_t kFresh = 4;  // flag next to the slot index in middle_

  std::array<Frame, 3> slots_{};
  std::atomic<uint8_t> middle_{1};  // slot between the two, | kFresh when not yet taken
  uint8_t back_ = 0;                // the writer's
  int last_ = -1;                   // the writer's: slot published last
  uint64_t serial_ = 0;             // the writer's
  // The writer's, for fill_back(): the blocks each slot's picture lacks,
  // those changed since the last publish, and whether the back slot was
  // filled that way.
  std::array<std::vector<uint64_t>, 3> stale_{};
  // The marks of a fill_back() into the back slot; the slot's blocks to copy.
  std::vector<uint64_t>& note_changes(const std::vector<uint64_t>& changes);
  std::vector<uint64_t> unpublished_;
  std::vector<uint64_t> last_changed_;  // Frame::changed of the frame published last
  bool back_filled_ = false;
  uint8_t front_ = 2;               // the reader's
  bool has_front_ = false;          // the reader's
};

}  // namespace host::window
