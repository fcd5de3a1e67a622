// y4m_writer.h - YUV4MPEG2 files: 8-bit Y'CbCr at limited range (16-235 /
// 16-240), BT.709 at HD sizes and BT.601 below (ycbcr_matrix.h: what
// players assume for the size, since the format cannot say), 4:4:4 or
// 4:2:0 (chroma centred, each sample the mean of its 2x2 block), square
// pixels, progressive. The .mp4 recording's pictures are made here too and
// piped to ffmpeg as a Y4M stream.
//
// Per pixel, with coefficients in 1/65536 (docs/RECORDING.md):
//   Y' = 16 + ((Kr r + Kg g + Kb b + 2^15) >> 16)
//   C  = 128 + ((Kr r + Kg g + Kb b + 2^15) >> 16)        4:4:4
//   C  = 128 + ((Kr R + Kg G + Kb B + 2^17) >> 18)        4:2:0, R G B sums of 2x2
#pragma once

#include <string>
#include <vector>

#include "host/capture/frame_scaler.h"
#include "host/capture/output_file.h"
#include "host/capture/video_sink.h"
#include "host/capture/ycbcr_matrix.h"

namespace host {

class Y4mWriter : public VideoSink {
 public:
  // 4:2:0 needs an even width and height (size_error()).
  bool open(const std::string& path, int width, int height, FrameRate rate, bool chroma420, std::string* error);
  bool encode(const pc::Image& source, FrameScaler& scaler, std::vector<uint8_t>& out,
              std::string* error) const override;
  bool write_encoded(const uint8_t* data, size_t n) override;
  bool failed() const override { return file_.failed(); }
  const std::string& error() const override { return file_.error(); }
  bool close(std::string* error) override { return file_.commit(error); }
  void abandon() override { file_.abandon(); }

  // Why a picture of width x height cannot be written, or "" when it can.
  static std::string size_error(int width, int height, bool chroma420);
  // The stream's header line.
  static std::string header(int width, int height, FrameRate rate, bool chroma420);
  // One picture as the frame's bytes ("FRAME\n" and the planes).
  static void encode(const pc::Image& frame, bool chroma420, const YcbcrMatrix& matrix, std::vector<uint8_t>& out);
  // The same bytes for `source` scaled to width x height, converting each
  // distinct row once.
  static void encode_scaled(const pc::Image& source, FrameScaler& scaler, int width, int height, bool chroma420,
                            const YcbcrMatrix& matrix, std::vector<uint8_t>& out);

 private:
  OutputFile file_;
  int width_ = 0, height_ = 0;
  bool chroma420_ = false;
  const YcbcrMatrix* matrix_ = &kBt709;
};

}  // namespace host
