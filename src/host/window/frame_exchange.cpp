#include "host/window/frame_exchange.h"

#include <algorithm>

#include "host/window/changed_blocks.h"
#include "pc/vga.h"

namespace host::window {

// Release on publish and acquire on take: the picture written into a slot is
// visible to the reader that receives its index.
bool FrameExchange::publish() {
  Frame& frame = slots_[back_];
  frame.serial = ++serial_;
  if (back_filled_) {
    frame.changed = unpublished_;
    frame.changed_since_two.clear();
    if (last_changed_.size() == unpublished_.size()) {
      frame.changed_since_two = last_changed_;
      add_marks(frame.changed_since_two, unpublished_);
    }
    last_changed_ = unpublished_;
    std::fill(unpublished_.begin(), unpublished_.end(), uint64_t{0});
  } else {
    frame.changed.clear();
    frame.changed_since_two.clear();
    unpublished_.clear();  // the next fill_back() marks everything
    last_changed_.clear();
  }
  back_filled_ = false;
  last_ = back_;
  const uint8_t previous = middle_.exchange(static_cast<uint8_t>(back_ | kFresh), std::memory_order_acq_rel);
  back_ = static_cast<uint8_t>(previous & 3);
  return (previous & kFresh) == 0;
}

void FrameExchange::fill_back(const pc::Image& screen, const std::vector<uint64_t>& changes) {
  for (std::vector<uint64_t>& stale : stale_) add_marks(stale, changes);
  add_marks(unpublished_, changes);
  pc::Image& picture = slots_[back_].picture;
  std::vector<uint64_t>& stale = stale_[back_];
  if (picture.width != screen.width || picture.height != screen.height || picture.rgb.size() != screen.rgb.size()) {
    picture = screen;
  } else {
    copy_marked(screen, picture, stale, pc::Vga::kChangeBlock);
    picture.aspect_w = screen.aspect_w;
    picture.aspect_h = screen.aspect_h;
  }
  std::fill(stale.begin(), stale.end(), uint64_t{0});
  back_filled_ = true;
}

const Frame* FrameExchange::take() {
  if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return nullptr;
  const uint8_t previous = middle_.exchange(front_, std::memory_order_acq_rel);
  front_ = static_cast<uint8_t>(previous & 3);
  has_front_ = true;
  return &slots_[front_];
}

}  // namespace host::window
