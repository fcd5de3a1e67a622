// recorder.h - the show recorded as it runs on the virtual clock: the sound
// (WAV), the pictures (Y4M, a PNG folder, or ffmpeg's .mkv / .mp4) and the
// chip's writes (DRO 2.0). Every emulated frame is taken at its refresh, so
// nothing is dropped or doubled whatever the host's load; see
// docs/RECORDING.md.
//
// A recording starts at the first refresh at or after its start cycle (the
// power-on, or the --seek moment) and ends when the program does.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/capture/chip_wav_writer.h"
#include "host/capture/dro_writer.h"
#include "host/capture/video_pipeline.h"
#include "host/capture/video_quality.h"
#include "host/capture/video_sink.h"
#include "pc/image.h"
#include "pc/machine.h"

namespace host {

struct RecordOptions {
  std::string audio_path;  // .wav: 48 kHz 16-bit stereo
  std::string video_path;  // .y4m, .mkv, .mp4, or a folder of PNG files
  std::string opl_path;    // .dro
  int video_width = 1440;  // 0 x 0: each mode's own size (PNG folder only)
  int video_height = 1080;
  int video_fps = 70;      // 70 (the native 70.086) or 60
  bool chroma420 = false;  // Y4M 4:2:0 instead of 4:4:4
  VideoQuality quality = VideoQuality::kStandard;  // .mp4

  bool any() const { return !audio_path.empty() || !video_path.empty() || !opl_path.empty(); }
};

enum class VideoFormat { kY4m, kPngFolder, kFfmpeg };
// What a --record-video name asks for, its extension matched without regard
// to case: .y4m, .mkv / .mp4, a folder for a name that ends in '/' or has
// no extension; nullopt for any other extension.
std::optional<VideoFormat> parse_video_format(const std::string& path);
// The same, a folder for any other extension too.
VideoFormat video_format_for(const std::string& path);
// The rate of the recording's frames.
FrameRate video_rate(int fps);
// Output frame m at 60 frames a second shows emulated frame
// frame_for_60(m) counted from the recording's first.
uint64_t frame_for_60(uint64_t m);

class Recorder {
 public:
  Recorder();
  ~Recorder();

  // Opens every file asked for; false with a one-line error (and nothing
  // left open or written).
  bool open(const RecordOptions& options, std::string* error);
  bool active() const { return open_; }
  bool wants_audio() const { return open_ && !options_.audio_path.empty(); }
  void set_start(uint64_t cycle) { start_cycle_ = cycle; }
  bool started() const { return started_; }

  void event(pc::Machine& machine, const pc::MachineEvent& event);
  void audio(const int16_t* samples, size_t n);
  void refresh(pc::Machine& machine, uint64_t frame_index);

  // The first failure so far (the recording is given up then).
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Completes every file at the machine's present; false with the first
  // failure (nothing is left under any final name then).
  bool close(const pc::Machine& machine, std::string* error);
  void abandon();

  uint64_t frames_written() const { return frames_; }
  uint64_t first_frame() const { return first_frame_; }

 private:
  void begin(pc::Machine& machine, uint64_t frame_index);
  const pc::Image& prepare(pc::Machine& machine, uint64_t frame_index);
  void put(const pc::Image& frame);
  void fail(const std::string& why);

  RecordOptions options_;
  bool open_ = false;
  bool started_ = false;
  uint64_t start_cycle_ = 0;
  uint64_t first_frame_ = 0;
  uint64_t frames_ = 0;
  std::unique_ptr<ChipWavWriter> wav_;
  std::unique_ptr<VideoPipeline> video_;  // scales and encodes on worker threads
  DroWriter dro_;
  bool dro_open_ = false;
  std::array<uint8_t, 256> regs_{};
  std::array<bool, 256> reg_written_{};
  pc::Image picture_;
  pc::Image held_picture_;  // 60 frames a second: the frame due next
  uint64_t held_frame_ = 0;
  bool held_ = false;
  std::string error_;
};

}  // namespace host
