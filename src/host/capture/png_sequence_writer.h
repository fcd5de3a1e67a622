// png_sequence_writer.h - a recording as a folder of PNG files,
// frame_000000.png, frame_000001.png, ...
//
// The files are written into a hidden temporary folder beside the final
// one, which is renamed onto the final name by close(); the final folder
// must not exist yet or be empty. A failure removes the temporary folder.
#pragma once

#include "host/capture/hidden_temp.h"
#include "host/capture/video_sink.h"

namespace host {

class PngSequenceWriter : public VideoSink {
 public:
  ~PngSequenceWriter() override { abandon(); }
  // Frames width x height, or each picture at its own size when both are 0.
  bool open(const std::string& folder, int width, int height, std::string* error);
  bool encode(const pc::Image& source, FrameScaler& scaler, std::vector<uint8_t>& out,
              std::string* error) const override;
  bool write_encoded(const uint8_t* data, size_t n) override;
  bool failed() const override { return !error_.empty(); }
  const std::string& error() const override { return error_; }
  bool close(std::string* error) override;
  void abandon() override;

  static std::string frame_name(uint64_t index);

 private:
  std::string folder_;
  HiddenTemp temp_;  // the folder the frames go into, renamed onto folder_ by close()
  int width_ = 0, height_ = 0;
  uint64_t frames_ = 0;
  std::string error_;
};

}  // namespace host
