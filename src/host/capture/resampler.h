// resampler.h - the chip's mono samples at its own rate to the host's rate.
//
// A streaming band-limited (windowed sinc) converter from a mono 16-bit
// stream at one rate to interleaved 16-bit frames at another, the mono value
// copied to every channel. Feed it in pieces of any size; given the same
// pieces it gives the same output on every run. The filter looks ahead, so
// a piece's output lags its input by a few milliseconds; finish() flushes
// the tail at the end of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

class Resampler {
 public:
  enum class Quality {
    kMedium,  // 121 dB stop band, 90 % of the band kept: the live default
    kBest,    // 145 dB, 97 % of the band; about four times slower
  };

  Resampler() = default;
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Returns false with a one-line `error` for rates whose ratio the filter
  // cannot do (out / in must lie within 1/256 .. 256) or no channels.
  bool open(double in_rate_hz, double out_rate_hz, int channels, std::string* error,
            Quality quality = Quality::kMedium);
  bool is_open() const { return state_ != nullptr; }
  int channels() const { return channels_; }
  // out_rate / in_rate.
  double ratio() const { return ratio_; }
  // Changes the ratio from the next sample on (a live host whose pace
  // changes); false when out of range.
  bool set_ratio(double ratio);

  // Appends the frames `in` produces to `out`, interleaved.
  void process(std::span<const int16_t> in, std::vector<int16_t>& out);
  // The end of the stream: appends what the filter still holds. Afterwards
  // the converter starts afresh.
  void finish(std::vector<int16_t>& out);
  // Forgets everything fed so far (silence history, no tail).
  void reset();

  uint64_t frames_in() const { return frames_in_; }
  uint64_t frames_out() const { return frames_out_; }

 private:
  // One pass of the converter over `in` (end of input when `last`).
  void run(const float* in, size_t n, bool last, std::vector<int16_t>& out);

  void* state_ = nullptr;  // the converter's own state (SRC_STATE)
  int channels_ = 0;
  double ratio_ = 1.0;
  uint64_t frames_in_ = 0;
  uint64_t frames_out_ = 0;
  std::vector<float> in_buffer_;
  std::vector<float> out_buffer_;
};

}  // namespace host
