// ffmpeg_pipe.h - a recording encoded by the ffmpeg command: raw RGB frames
// go to its standard input, and it writes a hidden temporary file beside
// the final name, renamed onto it once ffmpeg has finished well.
//
//   .mkv  lossless: FFV1 (RGB kept as it is)
//   .mp4  H.264, 4:2:0, CRF 16 (small, near-lossless; for sharing)
#pragma once

#include <sys/types.h>

#include "host/video_sink.h"

namespace host {

class FfmpegPipe : public VideoSink {
 public:
  ~FfmpegPipe() override { abandon(); }
  // Where the ffmpeg command is ("" when it is not on the PATH).
  static std::string find_ffmpeg();
  bool open(const std::string& path, int width, int height, FrameRate rate, std::string* error);
  bool write_frame(const pc::Image& frame) override;
  bool failed() const override { return !error_.empty(); }
  const std::string& error() const override { return error_; }
  bool close(std::string* error) override;
  void abandon() override;

 private:
  bool wait_child(std::string* why);

  std::string path_, temp_;
  int fd_ = -1;
  pid_t pid_ = -1;
  int width_ = 0, height_ = 0;
  std::string error_;
};

}  // namespace host
