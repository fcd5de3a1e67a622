#include "pc/opl2_audio.h"

#include <algorithm>

namespace pc {

void Opl2Audio::set_enabled(bool enabled, uint64_t now_cycles) {
  if (enabled == enabled_) return;
  // The time spent disabled is not made up: the thread must not skip it.
  catch_up_.finish(next_sample_);
  if (!enabled) {
    hand_over();
    enabled_ = false;
    return;
  }
  enabled_ = true;
  next_sample_ = std::max(next_sample_, sample_at(now_cycles));
}

void Opl2Audio::set_fast_forward(bool on) {
  if (on == fast_forward_) return;
  fast_forward_ = on;
  if (on) {
    hand_over();
    // Disabled, there are no samples to carry the chip over.
    if (fast_forward_thread_ && enabled_) catch_up_.start(synth_, next_sample_);
  } else {
    catch_up_.finish(next_sample_);
  }
}

void Opl2Audio::write(uint64_t cycle, uint8_t reg, uint8_t value) {
  if (enabled_) make_until(sample_at(cycle));
  if (catch_up_.running()) {
    catch_up_.write(next_sample_, reg, value);
  } else {
    synth_.write(reg, value);
  }
}

void Opl2Audio::render_until(uint64_t cycle) {
  if (!enabled_) return;
  make_until(sample_at(cycle));
  hand_over();
}

void Opl2Audio::reset() {
  catch_up_.abandon();
  synth_.reset();
  fill_ = 0;
  next_sample_ = 0;
  if (fast_forward_ && fast_forward_thread_ && enabled_) catch_up_.start(synth_, 0);
}

void Opl2Audio::make_until(uint64_t sample) {
  if (fast_forward_ && next_sample_ < sample) {
    if (!catch_up_.running()) synth_.skip(static_cast<size_t>(sample - next_sample_));
    next_sample_ = sample;
    return;
  }
  while (next_sample_ < sample) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sample - next_sample_, kBlockSamples - fill_));
    synth_.generate(block_.data() + fill_, n);
    fill_ += n;
    next_sample_ += n;
    if (fill_ == kBlockSamples) hand_over();
  }
}

// The block is emptied before the sink sees it, so a sink that does not
// return (the program ending from inside a host callback) loses nothing
// twice and leaves no half state behind.
void Opl2Audio::hand_over() {
  const size_t n = fill_;
  fill_ = 0;
  if (n > 0 && sink_) sink_(block_.data(), n);
}

}  // namespace pc
