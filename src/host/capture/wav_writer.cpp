// wav_writer.cpp - a RIFF/WAVE stream through a temporary file and a rename.
#include "host/capture/wav_writer.h"

#include "host/capture/hidden_temp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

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

WavWriter::~WavWriter() { abandon(); }

bool WavWriter::open(const std::string& path, uint32_t rate_hz, uint16_t channels, std::string* error) {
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
  if (static_cast<uint64_t>(rate_hz) * 2u * channels > 0xFFFFFFFFull) return fail_open("the rate is too high");
  std::error_code ec;
  const std::filesystem::path final_path(path);
  const auto status = std::filesystem::status(final_path, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return fail_open("it exists and is not a regular file");
  }
  std::string temp;
  std::string why;
  std::FILE* file = open_hidden_temp(path, &temp, &why);
  if (file == nullptr) return fail_open(why);
  const auto h = header(rate_hz, channels, 0);
  if (std::fwrite(h.data(), 1, h.size(), file) != h.size()) {
    const int e = errno;
    std::fclose(file);
    std::remove(temp.c_str());
    return fail_open(std::strerror(e));
  }
  file_ = file;
  path_ = path;
  temp_path_ = temp;
  rate_hz_ = rate_hz;
  channels_ = channels;
  frames_ = 0;
  error_.clear();
  return true;
}

void WavWriter::fail(const std::string& why) {
  if (error_.empty()) error_ = why;
}

bool WavWriter::write(const int16_t* samples, size_t frames) {
  if (!file_ || !error_.empty()) return false;
  const uint64_t frame_bytes = 2u * channels_;
  if ((frames_ + frames) * frame_bytes > kMaxDataBytes) {
    fail("more sample data than a WAV file can hold (4 GiB)");
    return false;
  }
  std::array<uint8_t, kChunkFrames * 2> bytes{};
  size_t values = frames * channels_;
  while (values > 0) {
    const size_t n = std::min(values, bytes.size() / 2);
    for (size_t i = 0; i < n; ++i) put16(bytes.data() + 2 * i, static_cast<uint16_t>(samples[i]));
    if (std::fwrite(bytes.data(), 2, n, file_) != n) {
      fail(std::strerror(errno));
      return false;
    }
    samples += n;
    values -= n;
  }
  frames_ += frames;
  return true;
}

bool WavWriter::close(std::string* error) {
  if (!file_) {
    if (error) *error = "no WAV file is open";
    return false;
  }
  std::FILE* file = file_;
  file_ = nullptr;
  const uint32_t data_bytes = static_cast<uint32_t>(frames_ * 2u * channels_);
  if (error_.empty()) {
    const auto h = header(rate_hz_, channels_, data_bytes);
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fwrite(h.data(), 1, h.size(), file) != h.size() || std::fflush(file) != 0 || std::ferror(file)) {
      fail(std::strerror(errno));
    }
  }
  if (std::fclose(file) != 0) fail(std::strerror(errno));
  if (error_.empty()) {
    std::string why;
    if (!publish_hidden_temp(temp_path_, path_, false, &why)) fail(why);
  }
  if (!error_.empty()) {
    std::remove(temp_path_.c_str());
    if (error) *error = "cannot write " + path_ + ": " + error_;
    return false;
  }
  return true;
}

void WavWriter::abandon() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  std::remove(temp_path_.c_str());
}

}  // namespace host
