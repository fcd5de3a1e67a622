#include "pc/opl2_synth.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "pc/opl2_tables.h"

namespace {

using pc::Opl2Synth;

constexpr int kOneSecond = 49716;

// Register offset of channel ch's modulator (op 0) or carrier (op 1).
constexpr uint8_t op_offset(int ch, int op) {
  return static_cast<uint8_t>(8 * (ch / 3) + ch % 3 + 3 * op);
}

struct OpSetup {
  uint8_t reg20 = 0;
  uint8_t reg40 = 0;
  uint8_t reg60 = 0;
  uint8_t reg80 = 0;
  uint8_t wave = 0;
};

void set_op(Opl2Synth& s, uint8_t offset, const OpSetup& o) {
  s.write(static_cast<uint8_t>(0x20 + offset), o.reg20);
  s.write(static_cast<uint8_t>(0x40 + offset), o.reg40);
  s.write(static_cast<uint8_t>(0x60 + offset), o.reg60);
  s.write(static_cast<uint8_t>(0x80 + offset), o.reg80);
  s.write(static_cast<uint8_t>(0xE0 + offset), o.wave);
}

// Full level at once and held: AR 15, TL 0, EG-type set, SL 0.
OpSetup loud(uint8_t mult, uint8_t wave = 0) {
  return {static_cast<uint8_t>(0x20 | mult), 0x00, 0xF0, 0x00, wave};
}
// Never sounds and never goes negative: attack rate 0 keeps the envelope at
// the bottom, and the half sine's second half is +0 rather than -1.
OpSetup mute() {
  return {0x00, 0x3F, 0x00, 0x00, 1};
}

void key_on(Opl2Synth& s, int ch, int fnum, int block) {
  s.write(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnum & 0xFF));
  s.write(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x20 | (block << 2) | (fnum >> 8)));
}

void key_off(Opl2Synth& s, int ch, int fnum, int block) {
  s.write(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>((block << 2) | (fnum >> 8)));
}

// A chip with waveform selection on and channel ch sounding its carrier
// alone (additive, modulator mute).
void carrier_only(Opl2Synth& s, int ch, const OpSetup& carrier) {
  s.write(0x01, 0x20);
  s.write(static_cast<uint8_t>(0xC0 + ch), 0x01);
  set_op(s, op_offset(ch, 0), mute());
  set_op(s, op_offset(ch, 1), carrier);
}

std::vector<int16_t> render(Opl2Synth& s, size_t n) {
  std::vector<int16_t> out(n);
  s.generate(out.data(), n);
  return out;
}

// The crest of a sine at an attenuation of `levels` x 0.1875 dB, from the
// chip's exponent rule: A = 8 x levels, ((exp[~A & 255] + 1024) x 2) >> (A >> 8).
int crest_at(int levels) {
  const int a = 8 * levels;
  return ((pc::opl2::kExp[static_cast<size_t>(255 - (a & 255))] + 1024) * 2) >> (a >> 8);
}

int upward_crossings(const std::vector<int16_t>& x) {
  int n = 0;
  for (size_t i = 1; i < x.size(); ++i) n += x[i - 1] < 0 && x[i] >= 0;
  return n;
}

// The crest of every group of four samples: a tone one quarter of a cycle
// per sample sits at its crest once in every four.
std::vector<int> crests_of_4(const std::vector<int16_t>& x) {
  std::vector<int> c;
  for (size_t i = 0; i + 4 <= x.size(); i += 4)
    c.push_back(*std::max_element(x.begin() + static_cast<long>(i), x.begin() + static_cast<long>(i + 4)));
  return c;
}

// Carrier step 2^17 (fnum 512, block 6, MULT 8): phase 0, 256, 512, 768.
constexpr int kQuarterFnum = 512;
constexpr int kQuarterBlock = 6;
constexpr uint8_t kQuarterMult = 8;

// Power at a frequency (cycles per sample) over the whole signal.
double power_at(const std::vector<int16_t>& x, double cycles_per_sample) {
  std::complex<double> acc = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    acc += static_cast<double>(x[i]) *
           std::polar(1.0, -2 * std::numbers::pi * cycles_per_sample * static_cast<double>(i));
  }
  return std::norm(acc);
}

// The share of the signal's power (mean removed) in one frequency: 1 for a
// pure sine of that frequency over whole cycles.
double share_at(const std::vector<int16_t>& x, double cycles_per_sample) {
  double mean = 0;
  for (int16_t v : x) mean += v;
  mean /= static_cast<double>(x.size());
  double p = 0;
  for (int16_t v : x) p += (v - mean) * (v - mean);
  return 2 * power_at(x, cycles_per_sample) / (p * static_cast<double>(x.size()));
}

// Spectral flatness (geometric over arithmetic mean of the power spectrum,
// DC left out): near 0 for a tone and its harmonics, well above for noise.
double spectral_flatness(const std::vector<int16_t>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> twiddle(n);
  for (size_t i = 0; i < n; ++i)
    twiddle[i] = std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
  double log_sum = 0;
  double sum = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    std::complex<double> acc = 0;
    for (size_t i = 0; i < n; ++i) acc += static_cast<double>(x[i]) * twiddle[k * i % n];
    const double p = std::norm(acc) + 1e-9;
    log_sum += std::log(p);
    sum += p;
  }
  const double bins = static_cast<double>(n / 2 - 1);
  return std::exp(log_sum / bins) / (sum / bins);
}

// One sine operator by the published rule: the quarter log-sine read
// forwards then backwards, A = logsin + 8 x levels, the exponent ROM read
// at the complement of A's low byte, NOT on the negative half.
int sine_operator(uint32_t phase10, int levels) {
  phase10 &= 0x3FF;
  const uint32_t i = (phase10 & 0x100) ? 255 - (phase10 & 0xFF) : (phase10 & 0xFF);
  const int a = pc::opl2::kLogSin[i] + 8 * levels;
  const int magnitude =
      a >= 4096 ? 0 : ((pc::opl2::kExp[static_cast<size_t>(255 - (a & 255))] + 1024) * 2) >> (a >> 8);
  return (phase10 & 0x200) ? ~magnitude : magnitude;
}

TEST(Opl2Synth, TablesMatchTheirFormulas) {
  EXPECT_EQ(pc::opl2::kLogSin[0], 2137);
  EXPECT_EQ(pc::opl2::kLogSin[255], 0);
  EXPECT_EQ(pc::opl2::kExp[0], 0);
  EXPECT_EQ(pc::opl2::kExp[255], 1018);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pc::opl2::kLogSin[static_cast<size_t>(i)],
              std::lround(-std::log2(std::sin((i + 0.5) * std::numbers::pi / 512)) * 256));
    EXPECT_EQ(pc::opl2::kExp[static_cast<size_t>(i)], std::lround((std::exp2(i / 256.0) - 1) * 1024));
  }
}

TEST(Opl2Synth, FullLevelCarrierPeaksAt4085) {
  Opl2Synth s;
  carrier_only(s, 0, loud(1));
  key_on(s, 0, 64, 1);  // slow: every phase step is visited
  const std::vector<int16_t> x = render(s, 20000);
  EXPECT_EQ(*std::max_element(x.begin(), x.end()), 4084);
  EXPECT_EQ(*std::min_element(x.begin(), x.end()), -4085);
}

TEST(Opl2Synth, SineFrequencyFollowsFnumBlockAndMultiple) {
  struct Case {
    int fnum, block;
    uint8_t mult;
    double hz;
  };
  const Case cases[] = {
      {577, 4, 1, 437.71},  {345, 3, 2, 261.72},  {1023, 0, 0, 24.18},  // MULT 0 is a half
      {300, 2, 15, 853.43},                                             // MULT 15 is 15
      {300, 2, 11, 568.95},                                             // MULT 11 is 10
      {100, 7, 1, 606.88},  {686, 5, 3, 3122.42}, {1, 0, 1, 0.0},       // the step truncates to nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "fnum " << c.fnum << " block " << c.block << " mult " << int{c.mult});
    Opl2Synth s;
    carrier_only(s, 4, loud(c.mult));
    key_on(s, 4, c.fnum, c.block);
    EXPECT_NEAR(upward_crossings(render(s, kOneSecond)), c.hz, 1.0);
  }
}

TEST(Opl2Synth, WaveformsHaveTheirShapes) {
  // Step 512: one phase step per sample, 1024 samples a cycle; the key-on's
  // own sample is heard at the old level, and sample i reads phase i from
  // then on. Quarters: q0 rising, q1 falling, q2 and q3 the second half.
  struct Case {
    uint8_t wave;
    int sign[4];  // +1 positive, 0 exactly zero, -1 negative, per quarter
    bool mirrored_halves;
  };
  const Case cases[] = {
      {1, {+1, +1, 0, 0}, false},
      {2, {+1, +1, +1, +1}, true},
      {3, {+1, 0, +1, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.wave});
    Opl2Synth s;
    carrier_only(s, 2, loud(1, c.wave));
    key_on(s, 2, 256, 2);
    const std::vector<int16_t> x = render(s, 1024);
    EXPECT_EQ(x[0], 0);
    for (int q = 0; q < 4; ++q) {
      for (int i = std::max(1, q * 256); i < (q + 1) * 256; ++i) {
        if (c.sign[q] > 0) {
          ASSERT_GT(x[static_cast<size_t>(i)], 0) << i;
        } else {
          ASSERT_EQ(x[static_cast<size_t>(i)], 0) << i;
        }
      }
    }
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), 4084);
    if (c.mirrored_halves) {
      for (size_t i = 1; i < 512; ++i) ASSERT_EQ(x[i], x[i + 512]) << i;
    }
  }
  // The sine itself for comparison: the second half is the NOT of the first.
  Opl2Synth s;
  carrier_only(s, 2, loud(1, 0));
  key_on(s, 2, 256, 2);
  const std::vector<int16_t> x = render(s, 1024);
  for (size_t i = 1; i < 512; ++i) ASSERT_EQ(x[i + 512], ~x[i]) << i;
}

TEST(Opl2Synth, WaveformWritesNeedTheEnableBit) {
  const auto has_negative = [](Opl2Synth& s) {
    const std::vector<int16_t> x = render(s, 2048);
    return *std::min_element(x.begin(), x.end()) < 0;
  };
  Opl2Synth s;
  carrier_only(s, 0, loud(1));  // leaves 01h bit 5 set
  s.write(0x01, 0x00);
  key_on(s, 0, 256, 2);
  s.write(0xE3, 0x01);  // gated: stays a sine
  EXPECT_TRUE(has_negative(s));
  s.write(0x01, 0x20);
  s.write(0xE3, 0x01);  // half sine
  EXPECT_FALSE(has_negative(s));
  s.write(0x01, 0x00);  // clearing the enable keeps the stored waveform
  EXPECT_FALSE(has_negative(s));
  s.write(0xE3, 0x00);  // and gates this write again
  EXPECT_FALSE(has_negative(s));
}

TEST(Opl2Synth, FeedbackAddsHarmonics) {
  // The modulator sounds alone (additive, carrier mute) at 128 samples a
  // cycle; 64 whole cycles are analysed. FB n feeds back the sum of the last
  // two outputs >> (9 - n): a peak modulation of pi/16 .. 4 pi.
  std::vector<double> fundamental;
  std::vector<double> second;
  std::vector<int> crossings;
  for (int fb = 0; fb < 8; ++fb) {
    Opl2Synth s;
    s.write(0x01, 0x20);
    s.write(0xC0, static_cast<uint8_t>(fb << 1 | 1));
    set_op(s, op_offset(0, 0), loud(1));
    set_op(s, op_offset(0, 1), mute());
    key_on(s, 0, 512, 4);
    render(s, 1024);
    const std::vector<int16_t> x = render(s, 8192);
    fundamental.push_back(share_at(x, 1.0 / 128));
    second.push_back(share_at(x, 2.0 / 128));
    crossings.push_back(upward_crossings(x));
  }
  EXPECT_GT(fundamental[0], 0.9999);
  // Up to FB 4 the pitch stays and each step moves energy into harmonics.
  for (size_t fb = 1; fb <= 4; ++fb) {
    SCOPED_TRACE(fb);
    EXPECT_LT(fundamental[fb], fundamental[fb - 1]);
    EXPECT_GT(second[fb], second[fb - 1]);
    EXPECT_EQ(crossings[fb], 64);
  }
  EXPECT_LT(fundamental[4], 0.8);
  // From FB 5 (a peak modulation of pi) the loop no longer settles: most
  // of the energy leaves the fundamental (FB 6 keeps a third of it over
  // this stretch, the chip's own output for it), and the zero crossings
  // multiply.
  for (size_t fb = 5; fb < 8; ++fb) {
    SCOPED_TRACE(fb);
    EXPECT_LT(fundamental[fb], 0.4);
    EXPECT_GT(crossings[fb], 4 * 64);
  }
}

// Envelope speed, in 0.1875 dB levels per sample, of an effective rate r
// with hi = min(r / 4, 15), lo = r % 4: (4 + lo) levels every 2^(15 - hi)
// samples (each 4 up doubles the speed), and 4 a sample at hi 15.
double levels_per_sample(int rate) {
  const int hi = std::min(rate / 4, 15);
  if (hi == 15) return 4.0;
  return (4 + rate % 4) * std::exp2(hi - 15);
}

// Samples between successive envelope steps at their sparsest.
double step_gap(int rate) {
  return std::exp2(std::max(15 - rate / 4, 3));
}

// The quarter-cycle tone has block 6 and fnum bit 9 set, bit 8 clear: key
// scale 2 x 6 + 1 = 13 (12 with NTS, which takes bit 8), divided by 4 when
// KSR is clear. Rate = 4 R + that, capped at 63.
struct RateCase {
  int r;
  bool ksr;
  bool nts;
  int rate;
};
const RateCase kRateCases[] = {
    {2, false, false, 11}, {5, false, false, 23},  {3, true, false, 25},   {3, true, true, 24},
    {8, true, false, 45},  {11, false, false, 47}, {12, false, false, 51}, {13, false, false, 55},
    {10, true, false, 53}, {14, false, false, 59}, {13, true, false, 63},
};

void quarter_tone_with_rates(Opl2Synth& s, const RateCase& c, uint8_t reg60, uint8_t reg80) {
  s.write(0x08, c.nts ? 0x40 : 0x00);
  carrier_only(s, 1,
               {static_cast<uint8_t>(0x20 | (c.ksr ? 0x10 : 0) | kQuarterMult), 0x00, reg60, reg80, 0});
  key_on(s, 1, kQuarterFnum, kQuarterBlock);
}

TEST(Opl2Synth, ReleaseTimeFollowsTheRate) {
  for (const RateCase& c : kRateCases) {
    SCOPED_TRACE(::testing::Message() << "RR " << c.r << (c.ksr ? " KSR" : "") << (c.nts ? " NTS" : ""));
    Opl2Synth s;
    quarter_tone_with_rates(s, c, 0xF0, static_cast<uint8_t>(c.r));
    render(s, 100);
    key_off(s, 1, kQuarterFnum, kQuarterBlock);
    const double expected = 352 / levels_per_sample(c.rate);
    const std::vector<int> crest = crests_of_4(render(s, static_cast<size_t>(expected * 1.2) + 2000));
    // 6 dB down (level 32: crest 2042) to silence (level 384: crest 0).
    const auto t32 =
        std::find_if(crest.begin(), crest.end(), [](int v) { return v <= 2042; }) - crest.begin();
    const auto t384 = std::find(crest.begin(), crest.end(), 0) - crest.begin();
    ASSERT_LT(t384, static_cast<long>(crest.size()));
    EXPECT_NEAR(4.0 * static_cast<double>(t384 - t32), expected, step_gap(c.rate) + 8);
    EXPECT_TRUE(std::all_of(crest.begin() + t384, crest.end(), [](int v) { return v == 0; }));
  }
}

TEST(Opl2Synth, AttackTimeFollowsTheRate) {
  // Each attack step adds ~level >> 3 (one step a time below rate 52).
  int steps = 0;
  for (int level = 511; level > 0; ++steps) level += ~level >> 3;
  for (const RateCase& c : kRateCases) {
    if (c.rate >= 52) continue;
    SCOPED_TRACE(::testing::Message() << "AR " << c.r << (c.ksr ? " KSR" : "") << (c.nts ? " NTS" : ""));
    Opl2Synth s;
    quarter_tone_with_rates(s, c, static_cast<uint8_t>(c.r << 4), 0x00);
    const double expected = steps / levels_per_sample(c.rate);
    const std::vector<int> crest = crests_of_4(render(s, static_cast<size_t>(expected * 1.2) + 2000));
    const auto t0 = std::find(crest.begin(), crest.end(), 4084) - crest.begin();
    ASSERT_LT(t0, static_cast<long>(crest.size()));
    EXPECT_NEAR(4.0 * static_cast<double>(t0), expected, step_gap(c.rate) + 8);
    EXPECT_GT(crest[static_cast<size_t>(t0) / 2], 0);  // half way it is already sounding
    EXPECT_LT(crest[static_cast<size_t>(t0) / 2], 4084);
  }
  // AR 15: full level on the first crest after key-on.
  Opl2Synth s;
  carrier_only(s, 1, loud(kQuarterMult));
  key_on(s, 1, kQuarterFnum, kQuarterBlock);
  EXPECT_EQ(render(s, 2)[1], 4084);
}

TEST(Opl2Synth, SustainLevelHoldsWithEgTypeOnly) {
  struct Case {
    uint8_t sl;
    bool egt;
    int crest;
  };
  const Case cases[] = {
      {0, true, 4084}, {2, true, 2042}, {4, true, 1021}, {6, true, 510},  // 3 dB a step
      {15, true, 0},                                                      // SL 15: 93 dB
      {4, false, 0},                                                      // goes on at RR
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "SL " << int{c.sl} << (c.egt ? " EGT" : ""));
    Opl2Synth s;
    carrier_only(s, 3,
                 {static_cast<uint8_t>((c.egt ? 0x20 : 0) | kQuarterMult), 0x00, 0xFA,
                  static_cast<uint8_t>(c.sl << 4 | 0x0A), 0});
    key_on(s, 3, kQuarterFnum, kQuarterBlock);
    render(s, 30000);
    const std::vector<int> crest = crests_of_4(render(s, 400));
    EXPECT_EQ(*std::min_element(crest.begin(), crest.end()), c.crest);
    EXPECT_EQ(*std::max_element(crest.begin(), crest.end()), c.crest);
  }
}

TEST(Opl2Synth, DecayRunsOnAtTheReleaseRateWithoutEgType) {
  // DR = RR and EG-type clear: the envelope falls at one rate straight
  // through the sustain level, so the sustain level changes nothing.
  const auto crests = [](uint8_t sl) {
    Opl2Synth s;
    carrier_only(s, 1, {kQuarterMult, 0x00, 0xF7, static_cast<uint8_t>(sl << 4 | 7), 0});
    key_on(s, 1, kQuarterFnum, kQuarterBlock);
    return crests_of_4(render(s, 16000));
  };
  const std::vector<int> straight = crests(0);
  EXPECT_EQ(straight.back(), 0);
  for (uint8_t sl : {3, 7, 12}) {
    SCOPED_TRACE(int{sl});
    EXPECT_EQ(crests(sl), straight);
  }
}

TEST(Opl2Synth, KeyScaleLevelAttenuatesPerOctave) {
  // fnum 960 (fnum >> 6 = 15): no attenuation at block 0, then the same
  // number of 0.1875 dB levels more for each octave up. MULT 0 keeps the
  // crest on a visited phase.
  struct Case {
    uint8_t ksl;
    int levels_per_octave;
  };
  const Case cases[] = {{0, 0}, {1, 16}, {2, 8}, {3, 32}};  // 0, 3, 1.5, 6 dB
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.ksl});
    for (int block = 0; block < 8; ++block) {
      SCOPED_TRACE(block);
      Opl2Synth s;
      carrier_only(s, 5, {0x20, static_cast<uint8_t>(c.ksl << 6), 0xF0, 0x00, 0});
      key_on(s, 5, 960, block);
      const std::vector<int16_t> x = render(s, 4096);
      EXPECT_EQ(*std::max_element(x.begin(), x.end()), crest_at(c.levels_per_octave * block));
    }
  }
  // Below the top of the table the attenuation starts later: fnum 64 (the
  // table's 32) at block 7 is 4 * 32 - 32 = 96 levels down at KSL 3.
  Opl2Synth s;
  carrier_only(s, 5, {0x20, 0xC0, 0xF0, 0x00, 0});
  key_on(s, 5, 64, 7);
  const std::vector<int16_t> x = render(s, 4096);
  EXPECT_EQ(*std::max_element(x.begin(), x.end()), crest_at(96));
}

// Channel ch (0 unless given) with both operators sounding: modulator at
// MULT 2, carrier at MULT 1, 512 samples a carrier cycle.
std::vector<int16_t> pair(uint8_t connection, const OpSetup& mod, const OpSetup& car, size_t n, int ch = 0) {
  Opl2Synth s;
  s.write(0x01, 0x20);
  s.write(static_cast<uint8_t>(0xC0 + ch), connection);
  set_op(s, op_offset(ch, 0), mod);
  set_op(s, op_offset(ch, 1), car);
  key_on(s, ch, 512, 2);
  return render(s, n);
}

TEST(Opl2Synth, AdditiveSumsTheOperatorsFmMakesSidebands) {
  const size_t n = 512 * 32;
  const std::vector<int16_t> both = pair(1, loud(2), loud(1), n);
  const std::vector<int16_t> car = pair(1, mute(), loud(1), n);
  const std::vector<int16_t> mod = pair(1, loud(2), mute(), n);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(both[i], car[i] + mod[i]) << i;

  // FM: a carrier at f modulated at 2f has sidebands at the odd harmonics;
  // the additive pair has only f and 2f.
  const double f = 1.0 / 512;
  const std::vector<int16_t> fm = pair(0, {0x22, 0x20, 0xF0, 0x00, 0}, loud(1), n);
  EXPECT_GT(share_at(fm, 3 * f), 0.05);
  EXPECT_GT(share_at(fm, 5 * f), 0.05);
  EXPECT_LT(share_at(fm, 2 * f), 0.001);
  EXPECT_GT(share_at(both, f), 0.3);
  EXPECT_GT(share_at(both, 2 * f), 0.3);
  EXPECT_LT(share_at(both, 3 * f), 0.001);
  EXPECT_LT(share_at(both, 5 * f), 0.001);
}

TEST(Opl2Synth, ModulatorReachesTheOutputOneSampleLate) {
  // The same operator settings as modulator (additive) and as carrier: the
  // modulator's slot (0) takes in the key-on a sample after the carrier's
  // (3), and the sum hears both operators of a sample together.
  const std::vector<int16_t> as_mod = pair(1, loud(1), mute(), 4096);
  const std::vector<int16_t> as_car = pair(1, mute(), loud(1), 4096);
  EXPECT_EQ(as_mod[0], 0);
  for (size_t i = 1; i < as_mod.size(); ++i) ASSERT_EQ(as_mod[i], as_car[i - 1]) << i;
}

TEST(Opl2Synth, CarrierIsModulatedByTheModulatorsOutputOfTheSameSampleOrBefore) {
  // The modulator's own output, heard alone in the additive pair with the
  // carrier mute; the carrier (step 1024: phase 2i from the key-on's next
  // sample on) must be the sine of its phase plus that output of the same
  // sample in channel 0. In channel 6 the carrier's slot (15) takes in the
  // key-on a sample late (phase 2(i - 1)) and, coming before its
  // modulator's slot in the sample, reads the modulator's output of the
  // sample before.
  const size_t n = 4096;
  for (int ch : {0, 6}) {
    SCOPED_TRACE(ch);
    const std::vector<int16_t> mod = pair(1, loud(2), mute(), n, ch);
    const std::vector<int16_t> fm = pair(0, loud(2), loud(1), n, ch);
    const size_t late = ch == 6 ? 1 : 0;
    for (size_t i = 1 + late; i < n; ++i) {
      const size_t phase = 2 * (i - late);
      ASSERT_EQ(fm[i], sine_operator(static_cast<uint32_t>(phase + static_cast<size_t>(mod[i - late] + 0x10000)), 0))
          << i;
    }
  }
}

TEST(Opl2Synth, KeyOnRestartsThePhase) {
  // The key-on's own sample still plays the old phase (at the level the
  // envelope had); from the next one the note is the same as the first.
  Opl2Synth s;
  carrier_only(s, 0, loud(1));  // release rate 0: the key-off keeps the level
  key_on(s, 0, 300, 3);
  const std::vector<int16_t> first = render(s, 1000);
  render(s, 777);
  key_off(s, 0, 300, 3);
  render(s, 55);
  key_on(s, 0, 300, 3);
  const std::vector<int16_t> again = render(s, 1000);
  EXPECT_NE(again[0], first[0]);
  EXPECT_TRUE(std::equal(again.begin() + 1, again.end(), first.begin() + 1));
}

TEST(Opl2Synth, OutputSaturatesAt16Bits) {
  struct Case {
    int channels;
    int max, min;
  };
  const Case cases[] = {{8, 8 * 4084, 8 * -4085}, {9, 32767, -32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    Opl2Synth s;
    for (int ch = 0; ch < c.channels; ++ch) carrier_only(s, ch, loud(1));
    for (int ch = 0; ch < c.channels; ++ch) key_on(s, ch, 64, 1);
    const std::vector<int16_t> x = render(s, 20000);
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), c.max);
    EXPECT_EQ(*std::min_element(x.begin(), x.end()), c.min);
  }
}

TEST(Opl2Synth, TremoloDepth) {
  // 210 steps of 64 samples, 0 to 105 and back, >> 2 or >> 4: 26 or 6
  // levels of 0.1875 dB at the deepest, first reached at step 104 or 96.
  struct Case {
    uint8_t bd;
    int levels;
    int first_low_sample;
  };
  // Position p is heard from sample 64 p - 34 on (the LFO clock ran 99
  // samples before sample 0).
  const Case cases[] = {{0x80, 26, 104 * 64 - 34}, {0x00, 6, 96 * 64 - 34}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.bd});
    Opl2Synth s;
    carrier_only(s, 0, {static_cast<uint8_t>(0xA0 | kQuarterMult), 0x00, 0xF0, 0x00, 0});
    s.write(0xBD, c.bd);
    key_on(s, 0, kQuarterFnum, kQuarterBlock);
    const std::vector<int> crest = crests_of_4(render(s, 13440));
    const auto low = std::min_element(crest.begin(), crest.end());
    EXPECT_EQ(*std::max_element(crest.begin(), crest.end()), 4084);
    EXPECT_EQ(*low, crest_at(c.levels));
    EXPECT_NEAR(4.0 * static_cast<double>(low - crest.begin()), c.first_low_sample, 4);
    // and back up by the end of the cycle
    EXPECT_EQ(crest.back(), crest_at(0));
  }
}

TEST(Opl2Synth, VibratoShiftsThePitch) {
  // fnum 1023 (>> 7 = 7) moves by 7 at steps 2 and 6 of 1024 samples, 3 at
  // steps 1, 3, 5, 7; halved (3 and 1) without the depth bit.
  struct Case {
    uint8_t bd;
    int offset[8];
  };
  const Case cases[] = {{0x40, {0, 3, 7, 3, 0, -3, -7, -3}}, {0x00, {0, 1, 3, 1, 0, -1, -3, -1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.bd});
    Opl2Synth s;
    carrier_only(s, 0, {static_cast<uint8_t>(0x60 | 1), 0x00, 0xF0, 0x00, 0});
    s.write(0xBD, c.bd);
    key_on(s, 0, 1023, 4);
    const std::vector<int16_t> x = render(s, 8 * 1024);
    for (int step = 0; step < 8; ++step) {
      SCOPED_TRACE(step);
      // Cycles per sample from the first and last upward crossings in the
      // step, placed between samples by linear interpolation.
      std::vector<double> at;
      for (size_t i = static_cast<size_t>(step) * 1024 + 1; i < static_cast<size_t>(step + 1) * 1024; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0)
          at.push_back(static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]));
      }
      ASSERT_GE(at.size(), 10u);
      const double measured = static_cast<double>(at.size() - 1) / (at.back() - at.front());
      const double expected = ((1023 + c.offset[step]) << 4 >> 1) / 524288.0;
      EXPECT_NEAR(measured / expected, 1.0, 0.0008);
    }
  }
}

TEST(Opl2Synth, RhythmHiHatAndSnareAreNoisyBassDrumIsTonal) {
  struct Case {
    const char* name;
    uint8_t bd;
    bool noisy;
  };
  const Case cases[] = {
      {"bass drum", 0x30, false}, {"hi-hat", 0x21, true}, {"snare", 0x28, true}, {"tom-tom", 0x24, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opl2Synth s;
    s.write(0x01, 0x20);
    s.write(0xC6, 0x00);  // bass drum: FM, modulated
    set_op(s, op_offset(6, 0), {0x01, 0x18, 0xF0, 0x00, 0});
    for (int ch = 6; ch < 9; ++ch) set_op(s, op_offset(ch, 1), loud(1));
    for (int ch = 7; ch < 9; ++ch) set_op(s, op_offset(ch, 0), loud(1));
    s.write(0xA6, 0x40);
    s.write(0xB6, 0x09);  // fnum 0x140, block 2
    s.write(0xA7, 0x57);
    s.write(0xB7, 0x0E);  // fnum 0x257, block 3
    s.write(0xA8, 0x80);
    s.write(0xB8, 0x11);  // fnum 0x180, block 4
    s.write(0xBD, c.bd);
    const double flatness = spectral_flatness(render(s, 2048));
    if (c.noisy) {
      EXPECT_GT(flatness, 0.25);  // the same drums without the noise: 0.18 and 0.01
    } else {
      EXPECT_LT(flatness, 0.01);
    }
  }
}

TEST(Opl2Synth, DrumsCountDouble) {
  // The bass drum in additive mode: an unmodulated carrier, the modulator
  // not heard. The cymbal: phase 0x100 or 0x300, the sine's crests. The
  // silent drums add their -1s on negative halves.
  const uint8_t drums[] = {0x30, 0x22};
  for (uint8_t bd : drums) {
    SCOPED_TRACE(int{bd});
    Opl2Synth s;
    s.write(0x01, 0x20);
    s.write(0xC6, 0x01);
    set_op(s, op_offset(6, 0), loud(1));
    set_op(s, op_offset(6, 1), loud(1));
    set_op(s, op_offset(8, 1), loud(1));
    s.write(0xA6, 0x40);
    s.write(0xB6, 0x05);
    s.write(0xA8, 0x57);
    s.write(0xB8, 0x0E);
    s.write(0xBD, bd);
    const std::vector<int16_t> x = render(s, 20000);
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), 2 * 4084);
    EXPECT_LE(*std::min_element(x.begin(), x.end()), 2 * -4085);
    EXPECT_GE(*std::min_element(x.begin(), x.end()), 2 * (-4085 - 4));
  }
}

// Nine channels playing with feedback, vibrato, tremolo, then rhythm mode.
void play_everything(Opl2Synth& s) {
  s.write(0x01, 0x20);
  s.write(0xBD, 0xC0);
  for (int ch = 0; ch < 9; ++ch) {
    s.write(static_cast<uint8_t>(0xC0 + ch), static_cast<uint8_t>((ch % 8) << 1 | (ch & 1)));
    set_op(s, op_offset(ch, 0),
           {static_cast<uint8_t>(0xE0 | (ch + 1)), 0x10, 0xF4, 0x35, static_cast<uint8_t>(ch & 3)});
    set_op(s, op_offset(ch, 1), {0xE1, 0x00, 0xF2, 0x45, static_cast<uint8_t>((ch + 1) & 3)});
    key_on(s, ch, 300 + 60 * ch, 3 + ch % 3);
  }
  render(s, 3000);
  s.write(0xBD, 0xFF);
}

TEST(Opl2Synth, ResetAndZeroedRegistersAreSilent) {
  Opl2Synth s;
  for (int16_t v : render(s, 2000)) ASSERT_EQ(v, 0);
  play_everything(s);
  render(s, 3000);
  s.reset();
  for (int16_t v : render(s, 20000)) ASSERT_EQ(v, 0);

  // Writing 0 to every register in order keys everything off with release
  // rate 0 and stops every phase (fnum 0): each operator freezes where it
  // is, so after the modulators' one-sample delay the output stops
  // changing. A constant level is silence.
  play_everything(s);
  render(s, 3000);
  for (int reg = 0; reg < 256; ++reg) s.write(static_cast<uint8_t>(reg), 0);
  const std::vector<int16_t> x = render(s, 20000);
  for (size_t i = 2; i < x.size(); ++i) ASSERT_EQ(x[i], x[2]) << i;
}

TEST(Opl2Synth, GenerateInPiecesEqualsOneCall) {
  Opl2Synth whole;
  Opl2Synth pieces;
  play_everything(whole);
  play_everything(pieces);
  const size_t sizes[] = {1, 7, 63, 64, 65, 1000, 1, 2, 1023, 1025, 3, 4096};
  std::vector<int16_t> a;
  std::vector<int16_t> b;
  for (size_t n : sizes) {
    const std::vector<int16_t> x = render(pieces, n);
    b.insert(b.end(), x.begin(), x.end());
  }
  a = render(whole, b.size());
  EXPECT_EQ(a, b);
}

}  // namespace
