// video_pipeline.h - a recording's pictures scaled and encoded on worker
// threads, written in order.
//
// The machine's thread hands over each emulated picture as it is scanned
// out (write_frame); a few worker threads scale and encode consecutive
// frames at the same time (each with its own FrameScaler), and one writer
// thread writes their bytes to the sink in frame order. A picture equal to
// the one before is not encoded again: the writer writes the previous
// frame's bytes once more. The bytes are the same as encoding every frame
// in turn on one thread.
//
// At most a fixed number of frames are in flight (a ring of slots, each a
// picture and its encoded bytes): when all are taken, write_frame waits for
// the writer to free one, so memory stays bounded and the machine never
// runs more than that many frames ahead of the file. A write that fails is
// seen by the next write_frame (or by close()), which then returns false.
// The threads take no SIGINT or SIGTERM: those stay with the machine's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/frame_scaler.h"
#include "host/capture/video_sink.h"
#include "pc/image.h"

namespace host {

class VideoPipeline {
 public:
  // Takes an open sink. With 0 workers everything runs in write_frame.
  VideoPipeline(std::unique_ptr<VideoSink> sink, int workers = default_workers());
  ~VideoPipeline();  // without close(): abandon()
  VideoPipeline(const VideoPipeline&) = delete;
  VideoPipeline& operator=(const VideoPipeline&) = delete;

  // A few, leaving a core for the machine and one for the writer.
  static int default_workers();

  // The next frame's picture, as the monitor shows it. False once the
  // recording has failed.
  bool write_frame(const pc::Image& picture);
  bool failed() const;
  std::string error() const;
  bool takes_sound() const { return sink_->takes_sound(); }
  // Writes every frame handed over, then completes the sink; false with
  // the first failure (nothing is left under the final name then).
  bool close(std::string* error);
  // Stops at once and gives the recording up.
  void abandon();

  uint64_t frames_encoded() const { return encoded_; }
  uint64_t frames_repeated() const { return repeated_; }

 private:
  enum class State { kFree, kQueued, kEncoding, kDone };
  struct Slot {
    pc::Image picture;
    std::vector<uint8_t> bytes;
    std::string error;  // encoding failed
    bool repeat = false;
    State state = State::kFree;
  };

  void work();
  void write();
  void stop_threads(bool discard);
  void fail_locked(const std::string& why);
  Slot& slot(uint64_t seq) { return slots_[seq % slots_.size()]; }

  std::unique_ptr<VideoSink> sink_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::thread writer_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_, done_, freed_;
  uint64_t next_push_ = 0, next_encode_ = 0, next_write_ = 0;
  bool closing_ = false;  // no more frames: the threads end when done
  bool discard_ = false;  // given up: nothing more is written
  bool failed_ = false;
  std::string error_;
  bool finished_ = false;  // closed or abandoned

  pc::Image previous_;  // the last picture handed over
  bool have_previous_ = false;
  std::vector<uint8_t> last_bytes_;  // the writer's last frame
  FrameScaler scaler_;               // with no workers
  uint64_t encoded_ = 0, repeated_ = 0;
};

}  // namespace host
