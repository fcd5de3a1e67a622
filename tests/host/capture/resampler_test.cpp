// The rate converter: how many frames come out, the same output on every run
// and however the input is cut, a tone keeping its pitch, every channel a
// copy of the one converted.
#include "host/capture/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Not a whole number, about 49715.92, which is why the rates here are doubles; 49716 samples last
// almost exactly one second.
constexpr double kChipHz = 1193182.0 / 24.0;

std::vector<int16_t> sine(double freq_hz, double rate_hz, size_t n, double amplitude = 12000) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) {
    // The phase comes from the index, not a running sum, so rounding does not build up over long
    // tones. The amplitude must stay within 32767 for the cast to hold.
    s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * freq_hz * static_cast<double>(i) / rate_hz)));
  }
  return s;
}

// Converts `in` fed in pieces of `piece` samples, then flushes.
std::vector<int16_t> convert(const std::vector<int16_t>& in, double from, double to, int channels, size_t piece) {
  host::Resampler r;
  std::string error;
  EXPECT_TRUE(r.open(from, to, channels, &error)) << error;
  std::vector<int16_t> out;
  for (size_t at = 0; at < in.size(); at += piece) {
    // The last piece is whatever is left: 49716 samples in pieces of 1000 make 49 full ones and
    // one of 716. `piece` must not be 0, or `at` would never advance.
    const size_t n = std::min(piece, in.size() - at);
    r.process({in.data() + at, n}, out);
  }
  r.finish(out);
  return out;
}

TEST(Resampler, OutputLengthFollowsTheRatio) {
  struct Case {
    double from;
    double to;
    int channels;
    size_t n;
  };
  const Case cases[] = {{kChipHz, 48000, 2, 49716}, {kChipHz, 48000, 1, 123457}, {kChipHz, 44100, 2, 10000},
                        {kChipHz, 96000, 2, 5000},  {kChipHz, 24000, 1, 77777}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.to) + " Hz, " + std::to_string(c.n) + " samples");
    const std::vector<int16_t> out = convert(sine(440, c.from, c.n), c.from, c.to, c.channels, 1000);
    // Checked before the division below, which would silently drop an incomplete frame.
    ASSERT_EQ(out.size() % static_cast<size_t>(c.channels), 0u);
    const double frames = static_cast<double>(out.size() / static_cast<size_t>(c.channels));
    // 10000 samples taken to 44100 Hz give 8870.4, so 8869 to 8872 frames pass.
    EXPECT_NEAR(frames, static_cast<double>(c.n) * c.to / c.from, 2.0);
  }
}

TEST(Resampler, SameOutputOnEveryRunAndHoweverTheInputIsCut) {
  const std::vector<int16_t> in = sine(1234.5, kChipHz, 60000);
  const std::vector<int16_t> reference = convert(in, kChipHz, 48000, 2, 4096);
  EXPECT_EQ(convert(in, kChipHz, 48000, 2, 4096), reference);
  for (size_t piece : {1u, 97u, 710u, 60000u}) {
    EXPECT_EQ(convert(in, kChipHz, 48000, 2, piece), reference) << "pieces of " << piece;
  }
}

TEST(Resampler, AToneKeepsItsPitchInEveryChannel) {
  const std::vector<int16_t> out = convert(sine(1000, kChipHz, 49716 * 2), kChipHz, 48000, 2, 2048);
  const size_t frames = out.size() / 2;
  int crossings = 0;
  for (size_t i = 1; i < frames; ++i) {
    ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "frame " << i;
    // Zero counts as positive, so a sample of exactly 0 between two signs makes one crossing, not
    // two.
    if ((out[2 * (i - 1)] < 0) != (out[2 * i] < 0)) ++crossings;
  }
  // 1000 Hz for two seconds: 4000 sign changes.
  EXPECT_NEAR(crossings, 4000, 2);
  // And its level: the peak of a 12000 sine stays near 12000.
  int16_t peak = 0;
  // Leaves out 1000 frames at each end, where the tone starts and stops. The sum is on the left
  // because the unsigned `frames - 1000` would wrap on a short output.
  for (size_t i = 1000; i + 1000 < frames; ++i) peak = std::max<int16_t>(peak, out[2 * i]);
  EXPECT_NEAR(peak, 12000, 60);
}

TEST(Resampler, RejectsWhatItCannotDo) {
  struct Case {
    double from;
    double to;
    int channels;
  };
  // NAN has its own row because it compares false with every number: a plain `<= 0` test would let
  // it through.
  const Case cases[] = {{kChipHz, 48000, 0}, {0, 48000, 2}, {kChipHz, -1, 2}, {48000, 48000.0 * 300, 2}, {NAN, 48000, 2}};
  for (const Case& c : cases) {
    host::Resampler r;
    std::string error;
    EXPECT_FALSE(r.open(c.from, c.to, c.channels, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(r.is_open());
  }
}

}  // namespace
