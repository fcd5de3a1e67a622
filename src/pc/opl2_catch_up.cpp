/*
 * Carries a synthesiser through queued register writes on a worker thread, skipping the samples
 * between them. The owner calls start(), queues writes in sample order, then joins through
 * finish() or abandon(). Until that join the synthesiser is the worker's; the mutex guards the
 * queue and end mark.
 */
#include "pc/opl2_catch_up.h"

#include <system_error>

namespace pc {

bool Opl2CatchUp::start(Opl2Synth& synth, uint64_t at) {
  if (running()) return true;
  synth_ = &synth;
  at_ = at;
  queue_.clear();
  end_ = at;
  ending_ = false;
  abandoned_.store(false);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Opl2CatchUp::write(uint64_t sample, uint8_t reg, uint8_t value) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    was_empty = queue_.empty();
    queue_.push_back({sample, reg, value});
  }
  // A thread with writes still to take in looks at the queue again before it
  // waits.
  if (was_empty) wake_.notify_one();
}

void Opl2CatchUp::finish(uint64_t sample) {
  if (!running()) return;
  {
    std::lock_guard lock(mutex_);
    end_ = sample;
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Opl2CatchUp::abandon() {
  if (!running()) return;
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so the worker cannot test the flag, miss the notify and sleep on.
    abandoned_.store(true);
  }
  wake_.notify_one();
  thread_.join();
}

void Opl2CatchUp::run() {
  std::vector<Write> batch;
  for (;;) {
    bool ending = false;
    uint64_t end = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty() || ending_ || abandoned_.load(); });
      if (abandoned_.load()) return;
      // Taking the whole queue at once lets the slow skipping run without the lock.
      batch.swap(queue_);
      // Every write comes before finish(): once it was called, the batch
      // holds the last of them.
      ending = ending_;
      end = end_;
    }
    for (const Write& w : batch) {
      if (abandoned_.load(std::memory_order_relaxed)) return;
      // With at_ 100, a write at sample 130 skips 30 first; a sample below at_ would wrap the
      // unsigned difference.
      synth_->skip(static_cast<size_t>(w.sample - at_));
      at_ = w.sample;
      synth_->write(w.reg, w.value);
    }
    batch.clear();
    if (ending) {
      if (end > at_) synth_->skip(static_cast<size_t>(end - at_));
      at_ = end;
      return;
    }
  }
}

}  // namespace pc
