#include "host/capture/chip_wav_writer.h"

#include <algorithm>
#include <cmath>

#include "pc/opl2_audio.h"

namespace host {

namespace {

double output_ratio() { return ChipWavWriter::kRateHz / pc::Opl2Audio::kSampleRateHz; }

// Frames the file gets for `chip_samples`.
uint64_t frames_for(uint64_t chip_samples) {
  return static_cast<uint64_t>(std::llround(static_cast<double>(chip_samples) * output_ratio()));
}

}  // namespace

uint64_t ChipWavWriter::max_chip_samples(Form form) {
  if (form == Form::kNative) return WavWriter::kMaxDataBytes / 2;
  return static_cast<uint64_t>(static_cast<double>(WavWriter::kMaxDataBytes / 4) / output_ratio()) - 1;
}

bool ChipWavWriter::open(const std::string& path, Form form, std::string* error) {
  form_ = form;
  chip_samples_ = 0;
  frames_put_ = 0;
  if (form == Form::kNative) return wav_.open(path, kNativeRateHz, 1, error);
  // Medium quality: its 121 dB stop band is already beyond 16 bits.
  if (!resampler_.open(pc::Opl2Audio::kSampleRateHz, kRateHz, 2, error, Resampler::Quality::kMedium)) return false;
  return wav_.open(path, kRateHz, 2, error);
}

bool ChipWavWriter::add(const int16_t* samples, size_t n) {
  if (wav_.failed()) return false;
  chip_samples_ += n;
  if (form_ == Form::kNative) return wav_.write(samples, n);
  frames_.clear();
  resampler_.process({samples, n}, frames_);
  return put(frames_, frames_for(chip_samples_));
}

// Writes frames up to `limit` in all.
bool ChipWavWriter::put(const std::vector<int16_t>& frames, uint64_t limit) {
  const uint64_t room = limit > frames_put_ ? limit - frames_put_ : 0;
  const uint64_t n = std::min<uint64_t>(frames.size() / 2, room);
  frames_put_ += n;
  return n == 0 || wav_.write(frames.data(), static_cast<size_t>(n));
}

bool ChipWavWriter::close(std::string* error) {
  if (form_ == Form::kStereo48k && wav_.is_open() && !wav_.failed()) {
    const uint64_t wanted = frames_for(chip_samples_);
    frames_.clear();
    resampler_.finish(frames_);
    put(frames_, wanted);
    // The filter's tail may fall a frame or two short of the exact length.
    if (frames_put_ < wanted) {
      frames_.assign(static_cast<size_t>(wanted - frames_put_) * 2, 0);
      put(frames_, wanted);
    }
  }
  return wav_.close(error);
}

}  // namespace host
