// The recording's scaler and Y'CbCr conversion against a plain per-pixel
// implementation of the arithmetic docs/RECORDING.md gives, and the video
// pipeline's threads against encoding every frame in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/frame_scaler.h"
#include "host/capture/video_pipeline.h"
#include "host/capture/y4m_writer.h"

#include "support/noise_image.h"

namespace {

using test::noise_image;

// One axis: the taps of output pixel i of an n_src -> n_dst scale, weights
// in 1/16384: the overlap (in 1/n_dst source pixels) rounded down, the rest
// to the first tap, or to the first later tap whose overlap exceeds the
// weight of the one picked before it.
std::vector<std::pair<int, uint32_t>> taps(int i, int n_src, int n_dst) {
  std::vector<std::pair<int, uint32_t>> t;
  // Both ranges are counted in 1/n_dst source pixels, so they stay whole numbers: output pixel i
  // covers lo to hi, which is n_src units, and source pixel s covers s * n_dst to (s + 1) * n_dst.
  // From 3 pixels to 2, output pixel 0 covers 0 to 3, overlapping source 0 by 2 and source 1 by 1.
  const int64_t lo = int64_t{i} * n_src, hi = lo + n_src;
  uint32_t sum = 0;
  size_t pick = 0;
  for (int s = static_cast<int>(lo / n_dst); int64_t{s} * n_dst < hi; ++s) {
    const int64_t overlap = std::min(hi, int64_t{s + 1} * n_dst) - std::max(lo, int64_t{s} * n_dst);
    if (!t.empty() && overlap > int64_t{t[pick].second}) pick = t.size();
    t.push_back({s, static_cast<uint32_t>((overlap << 14) / n_src)});
    sum += t.back().second;
  }
  // The overlaps add up to n_src and each weight is rounded down, so the sum cannot pass 16384 and
  // the unsigned subtraction cannot wrap. For 3 to 2 the weights are 10922 and 5461, and the
  // missing 1 makes the first 10923. With a full 16384 on each axis a flat area keeps its exact
  // value.
  t[pick].second += 16384 - sum;
  return t;
}

// Scales across, then down, for each output pixel on its own. Only the rectangle from plan_scale
// is written, so the bars hold whatever resize put there.
pc::Image reference_scale(const pc::Image& src, int out_w, int out_h) {
  pc::Image out;
  out.resize(out_w, out_h);
  const host::ScaleGeometry g = host::plan_scale(out_w, out_h, src.aspect_w, src.aspect_h);
  for (int y = 0; y < g.height; ++y) {
    const auto ty = taps(y, src.height, g.height);
    for (int x = 0; x < g.width; ++x) {
      const auto tx = taps(x, src.width, g.width);
      for (int c = 0; c < 3; ++c) {
        uint32_t v = 0;
        for (const auto& [sy, wy] : ty) {
          uint32_t h = 0;
          for (const auto& [sx, wx] : tx) h += wx * src.rgb[(static_cast<size_t>(sy) * src.width + sx) * 3 + c];
          // The row sum is rounded to 16 bits before the vertical pass, and this point of rounding
          // is part of the arithmetic: rounding once at the end could change a byte. White gives
          // 255 * 16384, which is 65280 after the shift by 6; times 16384 that still fits 32 bits,
          // and the final shift by 22 gives 255 again.
          v += wy * ((h + 32) >> 6);
        }
        out.rgb[(static_cast<size_t>(g.y + y) * out_w + g.x + x) * 3 + c] = static_cast<uint8_t>((v + (1u << 21)) >> 22);
      }
    }
  }
  return out;
}

// Builds one Y4M frame: the marker, the whole Y plane, then the two chroma planes. The factors are
// BT.709 at limited range in 1/65536, so callers must compare it with kBt709 output. White gives
// 14352420, plus half and shifted 219, so Y is 235.
std::vector<uint8_t> reference_y4m(const pc::Image& f, bool c420) {
  const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
  std::vector<uint8_t> out = {'F', 'R', 'A', 'M', 'E', '\n'};
  auto px = [&](size_t x, size_t y, int c) { return int{f.rgb[(y * w + x) * 3 + static_cast<size_t>(c)]}; };
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      out.push_back(static_cast<uint8_t>(16 + ((11966 * px(x, y, 0) + 40254 * px(x, y, 1) + 4064 * px(x, y, 2) + 32768) >> 16)));
    }
  }
  // Each row adds up to zero, which keeps greys at exactly 128. Pure blue in the first row gives
  // 28785 * 255, rounded to 112, so the byte is 240.
  const int k[2][3] = {{-6596, -22189, 28785}, {28785, -26145, -2640}};
  for (const auto& kc : k) {
    for (size_t y = 0; y < (c420 ? h / 2 : h); ++y) {
      for (size_t x = 0; x < (c420 ? w / 2 : w); ++x) {
        int v = 0;
        if (c420) {
          // The four pixels of a 2x2 block are summed unrounded, so the divisor grows from 1 << 16
          // to 1 << 18 and the rounding half with it. Averaging the pixels first would round twice
          // and could differ by one level.
          for (int c = 0; c < 3; ++c) {
            v += kc[c] * (px(2 * x, 2 * y, c) + px(2 * x + 1, 2 * y, c) + px(2 * x, 2 * y + 1, c) + px(2 * x + 1, 2 * y + 1, c));
          }
          out.push_back(static_cast<uint8_t>(128 + ((v + (1 << 17)) >> 18)));
        } else {
          for (int c = 0; c < 3; ++c) v += kc[c] * px(x, y, c);
          out.push_back(static_cast<uint8_t>(128 + ((v + (1 << 15)) >> 16)));
        }
      }
    }
  }
  return out;
}

TEST(RecordScaler, FastPathEqualsThePerPixelArithmetic) {
  struct Case {
    int src_w, src_h, out_w, out_h;
  };
  const Case cases[] = {
      // every mode's size to the default, and wide with bars
      {320, 200, 1440, 1080}, {720, 400, 1440, 1080}, {1024, 768, 1440, 1080}, {320, 200, 1920, 1080},
      {1024, 768, 1920, 1080},
      // reduced (several taps a pixel), tall with bars, odd sizes
      {1024, 768, 640, 480}, {720, 400, 64, 48}, {320, 200, 1024, 1024}, {320, 200, 333, 251},
      {1024, 768, 1001, 750}, {7, 5, 30, 22}, {3, 2, 2, 2}, {1, 1, 9, 7}, {720, 400, 1002, 750},
  };
  host::FrameScaler scaler;  // one scaler for all: its tables follow the sizes
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.src_w << "x" << c.src_h << " -> " << c.out_w << "x" << c.out_h);
    const pc::Image src = noise_image(c.src_w, c.src_h, seed++);
    const pc::Image expected = reference_scale(src, c.out_w, c.out_h);
    pc::Image out;
    scaler.scale(src, c.out_w, c.out_h, out);
    ASSERT_EQ(out.width, c.out_w);
    ASSERT_EQ(out.height, c.out_h);
    // std::mismatch takes its length from the first range alone, so the size checks above must
    // come first. An offset equal to the size means no difference; otherwise offset 4323 at width
    // 1440 is pixel 1441, reported as 1,1.
    const size_t at = static_cast<size_t>(std::mismatch(out.rgb.begin(), out.rgb.end(), expected.rgb.begin()).first -
                                          out.rgb.begin());
    ASSERT_EQ(at, out.rgb.size()) << "first difference at pixel " << (at / 3) % c.out_w << "," << (at / 3) / c.out_w;
    for (bool c420 : {false, true}) {
      // With an odd size, such as 333x251, the halved chroma planes would leave out the last
      // column or row.
      if (c420 && (c.out_w % 2 || c.out_h % 2)) continue;
      std::vector<uint8_t> fused, plain;
      // The fused path starts from the source and scales as it encodes, while the plain one
      // encodes the reference picture. If plain passes and fused fails, the fault is in the
      // combined path and not in the matrix.
      host::Y4mWriter::encode_scaled(src, scaler, c.out_w, c.out_h, c420, host::kBt709, fused);
      host::Y4mWriter::encode(expected, c420, host::kBt709, plain);
      const std::vector<uint8_t> reference = reference_y4m(expected, c420);
      ASSERT_TRUE(plain == reference) << (c420 ? "4:2:0" : "4:4:4");
      ASSERT_TRUE(fused == reference) << (c420 ? "4:2:0" : "4:4:4");
    }
  }
}

// ---- the pipeline ---------------------------------------------------------------

// Frames as Y4M bytes of a small size, kept in memory; writes fail from
// frame `fail_at` on.
class MemorySink : public host::VideoSink {
 public:
  // The vector belongs to the test and must outlive the sink; it is how the frames are seen after
  // the pipeline has taken the sink. The default fail_at is never reached.
  explicit MemorySink(std::vector<std::vector<uint8_t>>* frames, size_t fail_at = SIZE_MAX)
      : frames_(frames), fail_at_(fail_at) {}
  // Touches no member: the scaler and the buffer both come from the caller, so calls on different
  // threads share nothing through the sink.
  bool encode(const pc::Image& source, host::FrameScaler& scaler, std::vector<uint8_t>& out,
              std::string*) const override {
    host::Y4mWriter::encode_scaled(source, scaler, 40, 30, false, host::kBt709, out);
    return true;
  }
  bool write_encoded(const uint8_t* data, size_t n) override {
    // The error stays once set, so later writes fail too. With fail_at 10, ten frames are stored
    // and the eleventh call is the first to return false.
    if (frames_->size() >= fail_at_) error_ = "cannot record to memory: full";
    if (failed()) return false;
    frames_->emplace_back(data, data + n);
    return true;
  }
  bool failed() const override { return !error_.empty(); }
  const std::string& error() const override { return error_; }
  bool close(std::string*) override {
    closed_ = true;
    return true;
  }
  // Empties the test's own vector, which makes a dropped recording visible from outside.
  void abandon() override { frames_->clear(); }
  bool closed_ = false;

 private:
  std::vector<std::vector<uint8_t>>* frames_;
  size_t fail_at_;
  std::string error_;
};

// Pictures that change, repeat, and change size, as the show's do.
std::vector<pc::Image> show_like_pictures() {
  std::vector<pc::Image> p;
  for (int i = 0; i < 60; ++i) {
    // True for 1, 4, ... 58, which makes 20 of the 60 pictures exact repeats. The size changes at
    // 30, a new picture and not a repeat.
    if (i % 3 == 1 && !p.empty()) {
      p.push_back(p.back());  // a frame the show did not redraw
    } else {
      p.push_back(i < 30 ? noise_image(32, 20, static_cast<uint32_t>(i)) : noise_image(72, 40, static_cast<uint32_t>(i)));
    }
  }
  return p;
}

TEST(RecordPipeline, WorkersWriteTheSameFramesInOrder) {
  const std::vector<pc::Image> pictures = show_like_pictures();
  std::vector<std::vector<uint8_t>> expected;
  host::FrameScaler scaler;
  for (const pc::Image& p : pictures) {
    expected.emplace_back();
    host::Y4mWriter::encode_scaled(p, scaler, 40, 30, false, host::kBt709, expected.back());
  }
  for (int workers : {0, 1, 3}) {
    // Declared before the pipeline so that it is destroyed after the sink that points to it.
    std::vector<std::vector<uint8_t>> got;
    host::VideoPipeline pipeline(std::make_unique<MemorySink>(&got), workers);
    for (const pc::Image& p : pictures) ASSERT_TRUE(pipeline.write_frame(p));
    std::string error;
    // The frames are compared only after close, since workers may still be busy when the last
    // write_frame returns.
    ASSERT_TRUE(pipeline.close(&error)) << error;
    EXPECT_EQ(got.size(), expected.size()) << workers;
    EXPECT_TRUE(got == expected) << workers << " workers";
    EXPECT_EQ(pipeline.frames_repeated(), 20u);
  }
}

TEST(RecordPipeline, AFailedWriteIsReportedAndTheRecordingGivenUp) {
  const std::vector<pc::Image> pictures = show_like_pictures();
  for (int workers : {0, 3}) {
    std::vector<std::vector<uint8_t>> got;
    host::VideoPipeline pipeline(std::make_unique<MemorySink>(&got, 10), workers);
    size_t accepted = 0;
    for (const pc::Image& p : pictures) {
      if (!pipeline.write_frame(p)) break;
      ++accepted;
    }
    std::string error;
    EXPECT_FALSE(pipeline.close(&error)) << workers;
    EXPECT_EQ(error, "cannot record to memory: full");
    EXPECT_TRUE(got.empty());  // abandoned
    // Without workers the failing write is seen by the very call that caused it, so the count is
    // exact. With workers it may surface some frames later, and only the outcome at close is
    // fixed.
    if (workers == 0) {
      EXPECT_EQ(accepted, 10u);
    }
  }
}

}  // namespace
