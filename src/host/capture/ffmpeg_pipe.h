// ffmpeg_pipe.h - a recording encoded by the ffmpeg command: the frames go
// to its standard input, and it writes a hidden temporary file beside the
// final name, renamed onto it once ffmpeg has finished well.
//
//   .mkv  lossless: raw BGR0 frames (4 bytes a pixel) in, H.264 in RGB at
//         quantiser 0 out (decodes to the very bytes sent)
//   .mp4  a Y4M 4:2:0 stream in, made by moonvale (y4m_writer.h: BT.709 at
//         HD sizes, BT.601 below, limited range), so ffmpeg converts
//         nothing; H.264 out at the --video-quality preset
//         (video_quality.h), tagged with its matrix, BT.709 primaries and
//         transfer, limited range and centred chroma, so that players show
//         the colours sent
//
// Given the recording's WAV, close() also puts the sound into the file: a
// second ffmpeg run copies the encoded pictures as they are and adds the
// finished WAV (FLAC, lossless, in .mkv; AAC in .mp4), under a second
// temporary name, before the rename. Nothing is fed to ffmpeg from two
// pipes at once, so the two can never wait on each other.
#pragma once

#include <sys/types.h>

#include "host/capture/hidden_temp.h"
#include "host/capture/video_quality.h"
#include "host/capture/video_sink.h"
#include "host/capture/ycbcr_matrix.h"

namespace host {

class FfmpegPipe : public VideoSink {
 public:
  ~FfmpegPipe() override { abandon(); }
  // Where the ffmpeg command is ("" when it is not on the PATH).
  static std::string find_ffmpeg();
  struct Settings {
    int width = 1440;
    int height = 1080;
    FrameRate rate;
    std::string wav_path;  // may be empty: the recording's sound, complete by close()
    VideoQuality quality = VideoQuality::kStandard;  // .mp4
  };
  bool open(const std::string& path, const Settings& settings, std::string* error);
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
  const YcbcrMatrix* matrix_ = &kBt709;  // .mp4
  std::string error_;
};

}  // namespace host
