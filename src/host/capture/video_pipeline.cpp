/*
 * Passes pictures through a ring of slots: write_frame() fills the slot at next_push_, work()
 * encodes from next_encode_, and write() sends the bytes to the sink from next_write_. A slot's
 * state, changed under mutex_, says which thread may use its contents, so copying, encoding and
 * writing run unlocked. Closing lets the threads drain the ring, while abandoning makes them leave
 * waiting frames; both join the threads before they complete or give up the sink. With no workers
 * there is no ring, and write_frame() encodes and writes by itself.
 */
#include "host/capture/video_pipeline.h"

#include <algorithm>
#include <csignal>

#include <pthread.h>

namespace host {

namespace {

bool same_picture(const pc::Image& a, const pc::Image& b) {
  return a.width == b.width && a.height == b.height && a.aspect_w == b.aspect_w && a.aspect_h == b.aspect_h &&
         a.rgb == b.rgb;
}

}  // namespace

// hardware_concurrency() may return 0 when the count is unknown, which gives 1 here; 4 cores give
// 2 and 16 give 4.
int VideoPipeline::default_workers() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 2, 1, 4);
}

VideoPipeline::VideoPipeline(std::unique_ptr<VideoSink> sink, int workers) : sink_(std::move(sink)) {
  if (workers <= 0) return;
  slots_.resize(static_cast<size_t>(workers) + 3);
  // SIGINT and SIGTERM stay with the machine's thread (the threads inherit
  // the mask they are started with).
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
  writer_ = std::thread([this] { write(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

VideoPipeline::~VideoPipeline() { abandon(); }

// The caller holds mutex_, unless no pipeline thread is running. The first failure's text is kept
// and later ones are dropped.
void VideoPipeline::fail_locked(const std::string& why) {
  if (!failed_) error_ = why;
  failed_ = true;
}

bool VideoPipeline::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

std::string VideoPipeline::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

bool VideoPipeline::write_frame(const pc::Image& picture) {
  if (finished_) return false;
  const bool repeat = have_previous_ && same_picture(picture, previous_);
  if (!repeat) {
    previous_ = picture;
    have_previous_ = true;
  }
  repeat ? ++repeated_ : ++encoded_;
  if (workers_.empty()) {
    if (failed_) return false;
    std::string why;
    if (!repeat && !sink_->encode(picture, scaler_, last_bytes_, &why)) {
      fail_locked(why);
      return false;
    }
    if (!sink_->write_encoded(last_bytes_.data(), last_bytes_.size())) {
      fail_locked(sink_->failed() ? sink_->error() : "a frame could not be written");
      return false;
    }
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [&] { return failed_ || slot(next_push_).state == State::kFree; });
  if (failed_) return false;
  Slot& s = slot(next_push_);
  // Only this thread moves a free slot on, so it is filled unlocked.
  lock.unlock();
  if (!repeat) s.picture = picture;
  s.repeat = repeat;
  s.error.clear();
  lock.lock();
  // A repeat has nothing to encode and goes straight to the writer, which uses last_bytes_.
  s.state = repeat ? State::kDone : State::kQueued;
  ++next_push_;
  lock.unlock();
  if (repeat) {
    done_.notify_all();
  } else {
    work_ready_.notify_one();
  }
  return true;
}

void VideoPipeline::work() {
  FrameScaler scaler;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Frames already written (repeats the writer went past) need nothing.
    next_encode_ = std::max(next_encode_, next_write_);
    while (next_encode_ < next_push_ && slot(next_encode_).repeat) ++next_encode_;
    if (discard_) return;
    if (next_encode_ == next_push_) {
      if (closing_) return;
      work_ready_.wait(lock);
      continue;
    }
    // Claimed under the lock, so no two workers get the same frame; the slow encoding then runs
    // unlocked.
    Slot& s = slot(next_encode_++);
    s.state = State::kEncoding;
    lock.unlock();
    std::string why;
    const bool ok = sink_->encode(s.picture, scaler, s.bytes, &why);
    lock.lock();
    if (!ok) s.error = why.empty() ? "a frame could not be encoded" : why;
    // Set after a failed encode too, or the writer would wait for this frame for ever.
    s.state = State::kDone;
    done_.notify_all();
  }
}

void VideoPipeline::write() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Frame order is kept here: with frame 5 done and frame 4 still encoding, the writer sleeps on
    // until 4 is done.
    done_.wait(lock, [&] {
      return discard_ || (next_write_ < next_push_ && slot(next_write_).state == State::kDone) ||
             (closing_ && next_write_ == next_push_);
    });
    if (discard_ || next_write_ == next_push_) return;
    Slot& s = slot(next_write_);
    const bool skip = failed_;  // after a failure the frames are only let go
    lock.unlock();
    std::string why;
    if (!skip) {
      if (!s.repeat && !s.error.empty()) {
        why = s.error;
      } else {
        const std::vector<uint8_t>& bytes = s.repeat ? last_bytes_ : s.bytes;
        if (!sink_->write_encoded(bytes.data(), bytes.size())) {
          why = sink_->failed() ? sink_->error() : "a frame could not be written";
        } else if (!s.repeat) {
          // Swapping keeps these bytes for a following repeat without a copy and leaves the old
          // buffer in the slot for reuse. For pictures A, A, B, the second A writes last_bytes_
          // again and B then replaces them.
          std::swap(s.bytes, last_bytes_);
        }
      }
    }
    lock.lock();
    if (!why.empty()) fail_locked(why);
    s.state = State::kFree;
    s.repeat = false;
    ++next_write_;
    freed_.notify_all();
  }
}

void VideoPipeline::stop_threads(bool discard) {
  {
    // Set under the mutex, so that a thread about to sleep cannot miss both the flag and the
    // notification.
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    if (discard) discard_ = true;
  }
  work_ready_.notify_all();
  done_.notify_all();
  freed_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  if (writer_.joinable()) writer_.join();
}

bool VideoPipeline::close(std::string* error) {
  if (finished_) {
    if (error) *error = error_.empty() ? "no recording is open" : error_;
    return false;
  }
  stop_threads(false);
  finished_ = true;
  // The threads have been joined, so the shared fields are read without the lock.
  if (failed_) {
    sink_->abandon();
    if (error) *error = error_;
    return false;
  }
  std::string why;
  if (!sink_->close(&why)) {
    fail_locked(why);
    if (error) *error = why;
    return false;
  }
  return true;
}

void VideoPipeline::abandon() {
  if (finished_) return;
  stop_threads(true);
  finished_ = true;
  sink_->abandon();
}

}  // namespace host
