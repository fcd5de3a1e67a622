// wav_writer.cpp - a RIFF/WAVE stream through an OutputFile.
#include "host/capture/wav_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace host {

namespace {

constexpr size_t kHeaderBytes = 44;
constexpr size_t kChunkFrames = 4096;  // frames converted to bytes at a time

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// The canonical header for `data_bytes` of sample data.
std::array<uint8_t, kHeaderBytes> header(uint32_t rate_hz, uint16_t channels, uint32_t data_bytes) {
  std::array<uint8_t, kHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  // RIFF counts what follows its own 8 bytes: 44 - 8 = 36 header bytes plus the samples.
  // kMaxDataBytes leaves room for those 36, so the sum cannot wrap.
  put32(h.data() + 4, 36 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(h.data() + 16, 16);  // fmt chunk size
  put16(h.data() + 20, 1);   // PCM
  put16(h.data() + 22, channels);
  put32(h.data() + 24, rate_hz);
  put32(h.data() + 28, rate_hz * 2u * channels);  // bytes a second
  put16(h.data() + 32, 2u * channels);            // bytes a frame
  put16(h.data() + 34, 16);                       // bits a sample
  std::memcpy(h.data() + 36, "data", 4);
  put32(h.data() + 40, data_bytes);
  return h;
}

}  // namespace

bool WavWriter::open(const std::string& path, uint32_t rate_hz, uint16_t channels, std::string* error) {
  // A recording still open on this writer is given up first, even when the new arguments are then
  // refused.
  abandon();
  auto fail_open = [&](const std::string& why) {
    if (error) *error = "cannot write " + path + ": " + why;
    return false;
  };
  if (path.empty()) {
    if (error) *error = "cannot write a WAV file without a name";
    return false;
  }
  if (rate_hz == 0) return fail_open("a sample rate of 0 Hz");
  if (channels == 0 || channels > 64) return fail_open(std::to_string(channels) + " channels (1 to 64 work)");
  // The header's bytes-a-second field has 32 bits. 48000 Hz in stereo needs 48000 * 2 * 2 =
  // 192000; the product is taken in 64 bits so that too high a rate is seen rather than wrapped.
  if (static_cast<uint64_t>(rate_hz) * 2u * channels > 0xFFFFFFFFull) return fail_open("the rate is too high");
  OutputFile::Options options;
  options.verb = "write";
  options.seekable = true;
  if (!file_.open(path, options, error)) return false;
  // Sizes of 0 hold the place of the 44 bytes until close() knows the real count.
  const auto h = header(rate_hz, channels, 0);
  if (!file_.write(h.data(), h.size())) {
    if (error) *error = file_.error();
    file_.abandon();
    return false;
  }
  rate_hz_ = rate_hz;
  channels_ = channels;
  frames_ = 0;
  return true;
}

bool WavWriter::write(const int16_t* samples, size_t frames) {
  if (!file_.is_open() || file_.failed()) return false;
  const uint64_t frame_bytes = 2u * channels_;
  // Checked before anything is written, so a call that is too large adds none of its samples. In
  // stereo a frame is 4 bytes and 1073741814 frames fit.
  if ((frames_ + frames) * frame_bytes > kMaxDataBytes) {
    file_.fail("more sample data than a WAV file can hold (4 GiB)");
    return false;
  }
  // Room for 4096 values, which is 2048 stereo frames. A chunk may end inside a frame (with 3
  // channels, say); the next one simply carries on with the following value.
  std::array<uint8_t, kChunkFrames * 2> bytes{};
  size_t values = frames * channels_;
  while (values > 0) {
    const size_t n = std::min(values, bytes.size() / 2);
    for (size_t i = 0; i < n; ++i) put16(bytes.data() + 2 * i, static_cast<uint16_t>(samples[i]));
    if (!file_.write(bytes.data(), 2 * n)) return false;
    samples += n;
    values -= n;
  }
  frames_ += frames;
  return true;
}

bool WavWriter::close(std::string* error) {
  if (!file_.is_open()) {
    if (error) *error = "no WAV file is open";
    return false;
  }
  // write() keeps the total within kMaxDataBytes, so the cast loses nothing.
  const uint32_t data_bytes = static_cast<uint32_t>(frames_ * 2u * channels_);
  const auto h = header(rate_hz_, channels_, data_bytes);
  file_.seek_and_write(0, h.data(), h.size());
  return file_.commit(error);
}

void WavWriter::abandon() { file_.abandon(); }

}  // namespace host
