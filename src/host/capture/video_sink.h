// video_sink.h - where a recording's pictures go: a Y4M file, a folder of
// PNG files or the ffmpeg command.
//
// A sink turns each emulated picture into the bytes of one frame (scaled to
// the size it was opened with, or for a native PNG sequence kept at its
// own size) with encode(), and writes those bytes with write_encoded().
// encode() may run on several threads at once, each with its own scaler:
// it reads only the sink's settings. write_encoded() takes the frames in
// order, from one thread at a time. host::VideoPipeline runs the two on
// worker threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/capture/frame_scaler.h"
#include "pc/image.h"

namespace host {

struct FrameRate {
  uint64_t num = 25'175'000;  // frames per second as num / den
  uint64_t den = 359'200;
};

class VideoSink {
 public:
  virtual ~VideoSink() = default;
  // One frame's bytes for `source`; false with a one-line `error`.
  virtual bool encode(const pc::Image& source, FrameScaler& scaler, std::vector<uint8_t>& out,
                      std::string* error) const = 0;
  // Writes one frame's bytes. False with a one-line error(); failures after
  // the first are ignored.
  virtual bool write_encoded(const uint8_t* data, size_t n) = 0;
  virtual bool failed() const = 0;
  virtual const std::string& error() const = 0;
  // Completes the recording under its final name; false with the first
  // failure (then nothing is left under that name).
  virtual bool close(std::string* error) = 0;
  // Gives the recording up: nothing is left under the final name.
  virtual void abandon() = 0;
  // A video file that also carries the recording's sound, taken from the
  // finished WAV when it is closed (.mkv / .mp4 through ffmpeg).
  virtual bool takes_sound() const { return false; }
};

}  // namespace host
