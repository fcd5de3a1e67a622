// wav_writer.h - 16-bit PCM WAV files, written as a stream.
//
// Written through an OutputFile (output_file.h, which gives the rules): the
// file grows under a hidden temporary name beside its final one; close()
// writes the sizes into the header and renames it onto the final name, so a
// failure (or a writer destroyed without close) never leaves a half-written
// file under that name. The sizes come last, so a named pipe, which cannot
// seek back, is refused like a device. The layout is the canonical 44-byte one: "RIFF",
// "WAVE", a 16-byte "fmt " chunk (format 1, PCM), "data". Samples are
// little-endian whatever the host.
//
//   host::WavWriter wav;
//   if (!wav.open("out.wav", 48000, 2, &error)) ...
//   wav.write(frames, count);   // interleaved, `channels` values a frame
//   if (!wav.close(&error)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/capture/output_file.h"

namespace host {

class WavWriter {
 public:
  // The most sample data a WAV's 32-bit sizes can describe.
  static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

  WavWriter() = default;
  // An open file is abandoned (by the OutputFile): the temporary is removed.
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Starts `path` (rate 1 Hz .. 4 GHz, 1 to 64 channels). False with a
  // one-line `error` naming the file.
  bool open(const std::string& path, uint32_t rate_hz, uint16_t channels, std::string* error);
  // Appends `frames` interleaved frames. False once anything has failed
  // (disk full, the size limit); close() then reports why.
  bool write(const int16_t* samples, size_t frames);
  // Finishes the file; false with the first failure in `error`, and then
  // neither the temporary nor a new file under `path` is left.
  bool close(std::string* error);
  // Gives the file up without writing it.
  void abandon();

  bool is_open() const { return file_.is_open(); }
  // The first failure ("cannot write PATH: reason"), empty while none.
  bool failed() const { return file_.failed(); }
  const std::string& error() const { return file_.error(); }
  uint64_t frames_written() const { return frames_; }

 private:
  OutputFile file_;
  uint32_t rate_hz_ = 0;
  uint16_t channels_ = 0;
  uint64_t frames_ = 0;
};

}  // namespace host
