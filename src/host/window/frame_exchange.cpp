/*
 * Moves pictures between two threads by swapping slot indices through one atomic byte, so no pixel
 * is copied at the handover. The writer calls fill_back() and then publish(), which trades the
 * back slot for the middle one; take() trades the reader's front slot for the middle one when the
 * fresh flag is set. Each slot has its own list of missing blocks, because a slot coming back to
 * the writer may be several frames behind.
 */
#include "host/window/frame_exchange.h"

#include <algorithm>
#include <cstring>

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
    // Differing sizes mean the previous frame's changes are unknown or of another height, so the
    // list stays empty. Otherwise the two are merged: marks 1 and then 2 in a row give 3.
    if (last_changed_.size() == unpublished_.size()) {
      frame.changed_since_two = last_changed_;
      add_marks(frame.changed_since_two, unpublished_);
    }
    last_changed_ = unpublished_;
    // Zeroed, not cleared: an empty list would make the next add_marks() mark everything.
    std::fill(unpublished_.begin(), unpublished_.end(), uint64_t{0});
  } else {
    frame.changed.clear();
    frame.changed_since_two.clear();
    unpublished_.clear();  // the next fill_back() marks everything
    last_changed_.clear();
  }
  back_filled_ = false;
  last_ = back_;
  // With back_ 0 and middle_ 1, this stores 4 (slot 0, fresh) and gets 1 back: slot 1 becomes the
  // back slot, and the missing flag makes the result true.
  const uint8_t previous = middle_.exchange(static_cast<uint8_t>(back_ | kFresh), std::memory_order_acq_rel);
  back_ = static_cast<uint8_t>(previous & 3);
  return (previous & kFresh) == 0;
}

std::vector<uint64_t>& FrameExchange::note_changes(const std::vector<uint64_t>& changes) {
  // Every slot now lacks these blocks, even the one the reader holds; these lists belong to the
  // writer, so touching them does not race.
  for (std::vector<uint64_t>& stale : stale_) add_marks(stale, changes);
  add_marks(unpublished_, changes);
  back_filled_ = true;
  return stale_[back_];
}

void FrameExchange::fill_back(const pc::Image& screen, const std::vector<uint64_t>& changes) {
  std::vector<uint64_t>& stale = note_changes(changes);
  Frame& frame = slots_[back_];
  pc::Image& picture = frame.picture;
  // A slot holding the other kind of picture or another size has nothing to patch, so it is copied
  // whole.
  if (frame.is_indexed || picture.width != screen.width || picture.height != screen.height ||
      picture.rgb.size() != screen.rgb.size()) {
    picture = screen;
  } else {
    copy_marked(screen, picture, stale, pc::Vga::kChangeBlock);
    picture.aspect_w = screen.aspect_w;
    picture.aspect_h = screen.aspect_h;
  }
  frame.is_indexed = false;
  frame.rgb_made = false;
  frame.indexed.pixels.clear();  // behind now: a later indexed fill copies it whole
  std::fill(stale.begin(), stale.end(), uint64_t{0});
}

void FrameExchange::fill_back(const pc::IndexedImage& screen, const std::vector<uint64_t>& changes) {
  std::vector<uint64_t>& stale = note_changes(changes);
  Frame& frame = slots_[back_];
  pc::IndexedImage& picture = frame.indexed;
  if (!frame.is_indexed || picture.width != screen.width || picture.height != screen.height ||
      picture.pixels.size() != screen.pixels.size()) {
    picture = screen;
  } else {
    copy_marked(screen, picture, stale, pc::Vga::kChangeBlock);
    // copy_marked() moves pixels only, so the palette is copied on every fill.
    picture.colours = screen.colours;
    picture.aspect_w = screen.aspect_w;
    picture.aspect_h = screen.aspect_h;
  }
  frame.is_indexed = true;
  frame.rgb_made = false;
  frame.picture.width = frame.picture.height = 0;
  frame.picture.rgb.clear();  // its buffer kept for front_picture()
  std::fill(stale.begin(), stale.end(), uint64_t{0});
}

const pc::Image* FrameExchange::front_picture() {
  if (!has_front_) return nullptr;
  Frame& frame = slots_[front_];
  // Writing to the slot is allowed here because it is the reader's own until the next take();
  // rgb_made keeps a second call from converting again.
  if (frame.is_indexed && !frame.rgb_made) {
    apply_palette(frame.indexed, frame.picture);
    frame.rgb_made = true;
  }
  return &frame.picture;
}

void apply_palette(const pc::IndexedImage& in, pc::Image& out) {
  const size_t n = std::min(in.pixels.size(), static_cast<size_t>(std::max(in.width, 0)) *
                                                  static_cast<size_t>(std::max(in.height, 0)));
  out.width = in.width;
  out.height = in.height;
  out.aspect_w = in.aspect_w;
  out.aspect_h = in.aspect_h;
  out.rgb.resize(static_cast<size_t>(std::max(in.width, 0)) * static_cast<size_t>(std::max(in.height, 0)) * 3);
  uint8_t* to = out.rgb.data();
  for (size_t i = 0; i < n; ++i, to += 3) std::memcpy(to, &in.colours[in.pixels[i]], 3);
}

const Frame* FrameExchange::take() {
  // Relaxed is enough for this look: only this thread clears the flag, and the exchange below does
  // the acquiring. A frame published in between is simply the one received.
  if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return nullptr;
  const uint8_t previous = middle_.exchange(front_, std::memory_order_acq_rel);
  front_ = static_cast<uint8_t>(previous & 3);
  has_front_ = true;
  return &slots_[front_];
}

}  // namespace host::window
