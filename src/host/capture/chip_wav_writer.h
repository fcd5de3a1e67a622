// chip_wav_writer.h - the sound chip's output into a WAV file.
//
// Takes the chip's samples as pc::Opl2Audio makes them (mono, 49,715.92 Hz
// of machine time) and writes them either as they are - 16-bit mono, the
// header saying 49,716 Hz, nothing done to them - or resampled to 48 kHz
// 16-bit stereo, exactly round(chip samples x 48,000 / 49,715.92) frames
// long. Through host::WavWriter: a temporary name, renamed when complete.
//
//   host::ChipWavWriter wav;
//   if (!wav.open("music.wav", host::ChipWavWriter::Form::kStereo48k, &error)) ...
//   machine host's audio(samples, n):  if (!wav.add(samples, n)) ... wav.error()
//   if (!wav.close(&error)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/capture/resampler.h"
#include "host/capture/wav_writer.h"

namespace host {

class ChipWavWriter {
 public:
  enum class Form {
    kNative,     // 16-bit mono at the chip's rate
    kStereo48k,  // 16-bit stereo at 48 kHz
  };
  static constexpr uint32_t kNativeRateHz = 49716;
  static constexpr uint32_t kRateHz = 48000;

  // Starts `path`; false with a one-line `error`.
  bool open(const std::string& path, Form form, std::string* error);
  // The next chip samples, in order. False once a write has failed (disk
  // full, a size limit): error() says which file and why, and close() gives
  // the file up.
  bool add(const int16_t* samples, size_t n);
  bool failed() const { return wav_.failed(); }
  const std::string& error() const { return wav_.error(); }
  // Flushes the converter, fixes the length and finishes the file; false
  // with the first failure (then no file is left under `path`).
  bool close(std::string* error);

  uint64_t chip_samples() const { return chip_samples_; }
  // The most chip samples a file of `form` can hold.
  static uint64_t max_chip_samples(Form form);

 private:
  bool put(const std::vector<int16_t>& frames, uint64_t limit);

  WavWriter wav_;
  Resampler resampler_;
  Form form_ = Form::kStereo48k;
  uint64_t chip_samples_ = 0;
  uint64_t frames_put_ = 0;
  std::vector<int16_t> frames_;
};

}  // namespace host
