// sample_hash.h - a hash of the chip's first samples, to compare the sound
// of two builds of the machine: 64-bit FNV-1a over each sample's two bytes,
// low byte first, of the first `limit` samples since power-on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host::web {

class SampleHash {
 public:
  explicit SampleHash(uint64_t limit = 0) : limit_(limit) {}

  void add(const int16_t* samples, size_t n) {
    for (size_t i = 0; i < n && count_ < limit_; ++i, ++count_) {
      const auto v = static_cast<uint16_t>(samples[i]);
      hash_ = (hash_ ^ (v & 0xFFu)) * kPrime;
      hash_ = (hash_ ^ (v >> 8)) * kPrime;
    }
  }
  uint64_t count() const { return count_; }
  uint64_t limit() const { return limit_; }
  bool complete() const { return count_ >= limit_; }
  uint64_t value() const { return hash_; }
  // "COUNT:HASH", the hash in 16 hexadecimal digits.
  std::string text() const {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash_));
    return std::to_string(count_) + ":" + hex;
  }

 private:
  static constexpr uint64_t kPrime = 0x100000001b3ull;
  uint64_t limit_ = 0;
  uint64_t count_ = 0;
  uint64_t hash_ = 0xcbf29ce484222325ull;
};

}  // namespace host::web
