// y4m_writer.h - YUV4MPEG2 files: 8-bit Y'CbCr, BT.709 coefficients at
// limited range (16-235 / 16-240), 4:4:4 or 4:2:0 (chroma centred, each
// sample the mean of its 2x2 block), square pixels, progressive.
#pragma once

#include <vector>

#include "host/output_file.h"
#include "host/video_sink.h"

namespace host {

class Y4mWriter : public VideoSink {
 public:
  // 4:2:0 needs an even width and height.
  bool open(const std::string& path, int width, int height, FrameRate rate, bool chroma420, std::string* error);
  bool write_frame(const pc::Image& frame) override;
  bool failed() const override { return file_.failed(); }
  const std::string& error() const override { return file_.error(); }
  bool close(std::string* error) override { return file_.commit(error); }
  void abandon() override { file_.abandon(); }

  // One picture as the frame's bytes ("FRAME\n" and the planes).
  static void encode(const pc::Image& frame, bool chroma420, std::vector<uint8_t>& out);

 private:
  OutputFile file_;
  int width_ = 0, height_ = 0;
  bool chroma420_ = false;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> last_rgb_;
};

}  // namespace host
