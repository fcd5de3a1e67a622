// wav_read.h - reads back the canonical 16-bit PCM WAV files the writers
// make, for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace test {

struct WavFile {
  bool ok = false;  // a 44-byte header whose sizes match the file
  uint32_t rate_hz = 0;
  uint16_t channels = 0;
  std::vector<int16_t> samples;  // interleaved

  size_t frames() const { return channels ? samples.size() / channels : 0; }
};

inline WavFile read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
  WavFile w;
  if (b.size() < 44) return w;
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | (b[at + 1] << 8)); };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  const uint32_t data_bytes = u32(40);
  if (u32(4) != 36 + data_bytes || b.size() != 44 + static_cast<size_t>(data_bytes) || u16(20) != 1 ||
      u16(34) != 16) {
    return w;
  }
  w.rate_hz = u32(24);
  w.channels = static_cast<uint16_t>(u16(22));
  w.samples.resize(data_bytes / 2);
  for (size_t i = 0; i < w.samples.size(); ++i) w.samples[i] = static_cast<int16_t>(u16(44 + 2 * i));
  w.ok = true;
  return w;
}

}  // namespace test
