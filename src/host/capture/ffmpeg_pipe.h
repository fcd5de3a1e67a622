// ffmpeg_pipe.h - a recording encoded by the ffmpeg command: raw frames
// (BGR0, 4 bytes a pixel) go to its standard input, and it writes a hidden
// temporary file beside the final name, renamed onto it once ffmpeg has
// finished well.
//
//   .mkv  lossless: H.264 in RGB at quantiser 0 (decodes to the very bytes sent)
//   .mp4  H.264, 4:2:0, CRF 16 (small, near-lossless; for sharing)
//
// Given the recording's WAV, close() also puts the sound into the file: a
// second ffmpeg run copies the encoded pictures as they are and adds the
// finished WAV (FLAC, lossless, in .mkv; AAC in .mp4), under a second
// temporary name, before the rename. Nothing is fed to ffmpeg from two
// pipes at once, so the two can never wait on each other.
#pragma once

#include <sys/types.h>

#include "host/capture/hidden_temp.h"
#include "host/capture/video_sink.h"

namespace host {

class FfmpegPipe : public VideoSink {
 public:
  ~FfmpegPipe() override { abandon(); }
  // Where the ffmpeg command is ("" when it is not on the PATH).
  static std::string find_ffmpeg();
  // `wav_path` (may be empty): the recording's sound, complete by close().
  bool open(const std::string& path, int width, int height, FrameRate rate, const std::string& wav_path,
            std::string* error);
  bool encode(const pc::Image& source, FrameScaler& scaler, std::vector<uint8_t>& out,
              std::string* error) const override;
  bool write_encoded(const uint8_t* data, size_t n) override;
  bool failed() const override { return !error_.empty(); }
  const std::string& error() const override { return error_; }
  bool close(std::string* error) override;
  void abandon() override;
  bool takes_sound() const override { return !wav_.empty(); }

 private:
  bool wait_child(std::string* why);
  bool add_sound(std::string* why);

  std::string ffmpeg_;
  std::string path_, wav_;
  HiddenTemp temp_;  // what ffmpeg writes, renamed onto path_ by close()
  bool mp4_ = false;
  int fd_ = -1;
  pid_t pid_ = -1;
  int width_ = 0, height_ = 0;
  std::string error_;
};

}  // namespace host
