// resampler.cpp - libsamplerate's sinc converters over one mono channel;
// the channel copies are made on the way out.
#include "host/capture/resampler.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace host {

namespace {

// Input is converted in pieces of this many samples.
constexpr size_t kPiece = 4096;

SRC_STATE* as_state(void* p) { return static_cast<SRC_STATE*>(p); }

int16_t to_pcm(float x) {
  const float scaled = std::floor(x * 32768.0f + 0.5f);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

Resampler::~Resampler() {
  if (state_) src_delete(as_state(state_));
}

bool Resampler::open(double in_rate_hz, double out_rate_hz, int channels, std::string* error,
                     Quality quality) {
  if (state_) {
    src_delete(as_state(state_));
    state_ = nullptr;
  }
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  if (channels < 1 || channels > 8) return fail("resampler: " + std::to_string(channels) + " channels (1 to 8 work)");
  if (!(in_rate_hz > 0) || !(out_rate_hz > 0) || !std::isfinite(in_rate_hz) || !std::isfinite(out_rate_hz)) {
    return fail("resampler: rates must be above 0 Hz");
  }
  const double ratio = out_rate_hz / in_rate_hz;
  if (!src_is_valid_ratio(ratio)) return fail("resampler: cannot convert by a factor of " + std::to_string(ratio));
  int err = 0;
  SRC_STATE* state = src_new(quality == Quality::kBest ? SRC_SINC_BEST_QUALITY : SRC_SINC_MEDIUM_QUALITY, 1, &err);
  if (state == nullptr) return fail(std::string("resampler: ") + src_strerror(err));
  state_ = state;
  channels_ = channels;
  ratio_ = ratio;
  frames_in_ = 0;
  frames_out_ = 0;
  in_buffer_.assign(kPiece, 0.0f);
  out_buffer_.assign(2 * kPiece, 0.0f);
  return true;
}

bool Resampler::set_ratio(double ratio) {
  if (!src_is_valid_ratio(ratio)) return false;
  ratio_ = ratio;
  return true;
}

void Resampler::process(std::span<const int16_t> in, std::vector<int16_t>& out) {
  if (!state_) return;
  while (!in.empty()) {
    const size_t n = std::min(in.size(), kPiece);
    for (size_t i = 0; i < n; ++i) in_buffer_[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
    run(in_buffer_.data(), n, false, out);
    frames_in_ += n;
    in = in.subspan(n);
  }
}

void Resampler::finish(std::vector<int16_t>& out) {
  if (!state_) return;
  // The converter ignores an end-of-input call without an input pointer,
  // even with no input frames.
  run(in_buffer_.data(), 0, true, out);
  src_reset(as_state(state_));
}

void Resampler::reset() {
  if (state_) src_reset(as_state(state_));
}

void Resampler::run(const float* in, size_t n, bool last, std::vector<int16_t>& out) {
  // The converter takes what fits its output and keeps some input back; go
  // on until it has taken all of `in` and (at the end) has nothing more to
  // give.
  for (;;) {
    SRC_DATA data{};
    data.data_in = in;
    data.input_frames = static_cast<long>(n);
    data.data_out = out_buffer_.data();
    data.output_frames = static_cast<long>(out_buffer_.size());
    data.end_of_input = last ? 1 : 0;
    data.src_ratio = ratio_;
    if (src_process(as_state(state_), &data) != 0) return;
    const size_t made = static_cast<size_t>(data.output_frames_gen);
    const size_t used = static_cast<size_t>(data.input_frames_used);
    out.reserve(out.size() + made * static_cast<size_t>(channels_));
    for (size_t i = 0; i < made; ++i) {
      const int16_t v = to_pcm(out_buffer_[i]);
      for (int c = 0; c < channels_; ++c) out.push_back(v);
    }
    frames_out_ += made;
    in += used;
    n -= used;
    if (n == 0 && (!last || made == 0)) return;
    if (made == 0 && used == 0) return;  // no progress: nothing more to come
  }
}

}  // namespace host
