/*
 * Moves stereo frames between two threads through two counters that only grow: push() alone
 * advances write_, pull() alone advances read_ and owns priming_. Each side stores its counter
 * with release after touching the samples, and the other loads it with acquire. Trimming old
 * frames is therefore left to pull(), while push() can only turn new ones away.
 */
#include "host/window/audio_ring.h"

#include <algorithm>
#include <cstring>

namespace host::window {

// Enforces target <= high_water <= capacity, since priming could never end with a target above the
// capacity. A capacity of 0 becomes 2 and cuts the default 1200 and 2200 to 2.
AudioRing::AudioRing(Config config) : config_(config) {
  config_.capacity = std::max<size_t>(config_.capacity, 2);
  config_.target = std::min(config_.target, config_.capacity);
  config_.high_water = std::clamp(config_.high_water, config_.target, config_.capacity);
  buffer_.assign(config_.capacity * 2, 0);
}

void AudioRing::push(std::span<const int16_t> frames) {
  const size_t write = write_.load(std::memory_order_relaxed);
  const size_t read = read_.load(std::memory_order_acquire);
  // With 8000 of 8192 frames queued, a push of 686 keeps its first 192 and drops 494.
  const size_t room = config_.capacity - available(read, write);
  const size_t count = frames.size() / 2;
  const size_t n = std::min(count, room);
  for (size_t i = 0; i < n; ++i) {
    const size_t slot = (write + i) % config_.capacity;
    buffer_[2 * slot] = frames[2 * i];
    buffer_[2 * slot + 1] = frames[2 * i + 1];
  }
  write_.store(write + n, std::memory_order_release);
  pushed_.fetch_add(n, std::memory_order_relaxed);
  if (n < count) dropped_.fetch_add(count - n, std::memory_order_relaxed);
}

void AudioRing::pull(std::span<int16_t> out) {
  const size_t wanted = out.size() / 2;
  size_t read = read_.load(std::memory_order_relaxed);
  const size_t write = write_.load(std::memory_order_acquire);
  size_t level = available(read, write);

  if (resync_.exchange(false, std::memory_order_acq_rel)) {
    if (level >= config_.target) {
      dropped_.fetch_add(level - config_.target, std::memory_order_relaxed);
      read += level - config_.target;
      level = config_.target;
    } else {
      priming_ = true;
    }
  }
  if (priming_ && level >= config_.target) priming_ = false;
  // Cutting to target rather than high_water leaves slack before the next cut: at 2300 queued,
  // 1100 go and 1200 remain.
  if (!priming_ && level > config_.high_water) {
    dropped_.fetch_add(level - config_.target, std::memory_order_relaxed);
    read += level - config_.target;
    level = config_.target;
  }

  size_t n = 0;
  if (!priming_) {
    n = std::min(level, wanted);
    for (size_t i = 0; i < n; ++i) {
      const size_t slot = (read + i) % config_.capacity;
      out[2 * i] = buffer_[2 * slot];
      out[2 * i + 1] = buffer_[2 * slot + 1];
    }
    read += n;
    // With 100 frames queued and 256 wanted, 100 are played, 156 are silence, and later pulls stay
    // silent until target is reached.
    if (n < wanted) {
      priming_ = true;
      underruns_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (n < wanted) std::memset(out.data() + 2 * n, 0, (wanted - n) * 2 * sizeof(int16_t));
  read_.store(read, std::memory_order_release);
  played_.fetch_add(n, std::memory_order_relaxed);
  silence_.fetch_add(wanted - n, std::memory_order_relaxed);
}

size_t AudioRing::queued() const {
  // read_ is loaded first: write_ only grows, so the unsigned difference cannot wrap below zero.
  const size_t read = read_.load(std::memory_order_acquire);
  const size_t write = write_.load(std::memory_order_acquire);
  return available(read, write);
}

AudioRing::Counters AudioRing::counters() const {
  return {pushed_.load(std::memory_order_relaxed), played_.load(std::memory_order_relaxed),
          silence_.load(std::memory_order_relaxed), underruns_.load(std::memory_order_relaxed),
          dropped_.load(std::memory_order_relaxed)};
}

}  // namespace host::window
