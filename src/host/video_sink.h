// video_sink.h - where a recording's pictures go: a Y4M file, a folder of
// PNG files or the ffmpeg command. Frames come in order, each an RGB
// picture of the size the sink was opened with (or, for a native PNG
// sequence, each at its own size).
#pragma once

#include <cstdint>
#include <string>

#include "pc/image.h"

namespace host {

struct FrameRate {
  uint64_t num = 25'175'000;  // frames per second as num / den
  uint64_t den = 359'200;
};

class VideoSink {
 public:
  virtual ~VideoSink() = default;
  // False with a one-line error; failures after the first are ignored.
  virtual bool write_frame(const pc::Image& frame) = 0;
  virtual bool failed() const = 0;
  virtual const std::string& error() const = 0;
  // Completes the recording under its final name; false with the first
  // failure (then nothing is left under that name).
  virtual bool close(std::string* error) = 0;
  // Gives the recording up: nothing is left under the final name.
  virtual void abandon() = 0;
};

}  // namespace host
