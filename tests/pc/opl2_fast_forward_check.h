// opl2_fast_forward_check.h - whether Opl2Synth::skip() is exact on a
// register stream: one synthesiser makes every sample, another plays the
// same writes but skips over stretches of the stream (cut at random
// lengths, at the writes and the samples just after them, where a write is
// still on its way to the slots), and after every stretch the two must be in
// the same state, and every stretch the second makes must be the first's
// sample for sample.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pc/opl2_synth.h"

namespace opl2_fast_forward {

struct Write {
  uint64_t sample;  // lands before this sample is made
  uint8_t reg;
  uint8_t value;
};

struct Result {
  std::string mismatch;  // empty when exact
  size_t skips = 0;      // stretches skipped
  uint64_t skipped = 0;  // samples in them
};

// `writes` in the order they land (samples not decreasing); the stream is
// `samples` long.
inline Result check(const std::vector<Write>& writes, uint64_t samples, uint32_t seed) {
  std::mt19937 random(seed);
  const auto below = [&random](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  std::vector<uint64_t> cuts;
  for (const Write& w : writes) {
    if (below(3) == 0) cuts.push_back(w.sample + below(4));
  }
  for (uint64_t at = 0; at < samples;) {
    // Short stretches (inside a write's way to the slots, a stage change),
    // runs' worth and long ones.
    const uint64_t scale[] = {4, 200, std::clamp<uint64_t>(samples / 16, 200, 30000)};
    at += 1 + below(scale[below(3)]);
    cuts.push_back(at);
  }
  for (const Write& w : writes) cuts.push_back(w.sample);
  cuts.push_back(samples);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  pc::Opl2Synth played;
  pc::Opl2Synth skipping;
  std::vector<int16_t> want;
  std::vector<int16_t> got;
  Result r;
  size_t next = 0;
  uint64_t now = 0;
  for (uint64_t cut : cuts) {
    if (cut > samples) break;
    for (; next < writes.size() && writes[next].sample <= now; ++next) {
      played.write(writes[next].reg, writes[next].value);
      skipping.write(writes[next].reg, writes[next].value);
    }
    const size_t n = static_cast<size_t>(cut - now);
    if (n == 0) continue;
    want.resize(n);
    played.generate(want.data(), n);
    const bool skip = below(5) < 3;
    if (skip) {
      skipping.skip(n);
      ++r.skips;
      r.skipped += n;
    } else {
      got.resize(n);
      skipping.generate(got.data(), n);
      const auto diff = std::mismatch(want.begin(), want.end(), got.begin());
      if (diff.first != want.end()) {
        r.mismatch = "sample " + std::to_string(now + static_cast<uint64_t>(diff.first - want.begin())) +
                     " after a skip: got " + std::to_string(*diff.second) + ", played through " +
                     std::to_string(*diff.first);
        return r;
      }
    }
    if (!(played == skipping)) {
      r.mismatch = "the state after " + std::string(skip ? "skipping" : "making") + " samples " +
                   std::to_string(now) + "-" + std::to_string(cut - 1) + " differs";
      return r;
    }
    now = cut;
  }
  return r;
}

}  // namespace opl2_fast_forward
