#include "host/window/frame_exchange.h"

namespace host::window {

// Release on publish and acquire on take: the picture written into a slot is
// visible to the reader that receives its index.
bool FrameExchange::publish() {
  slots_[back_].serial = ++serial_;
  last_ = back_;
  const uint8_t previous = middle_.exchange(static_cast<uint8_t>(back_ | kFresh), std::memory_order_acq_rel);
  back_ = static_cast<uint8_t>(previous & 3);
  return (previous & kFresh) == 0;
}

const Frame* FrameExchange::take() {
  if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return nullptr;
  const uint8_t previous = middle_.exchange(front_, std::memory_order_acq_rel);
  front_ = static_cast<uint8_t>(previous & 3);
  has_front_ = true;
  return &slots_[front_];
}

}  // namespace host::window
