// art.cpp - maths, randomness, noise and colour helpers of the generator.
#include "art.h"

#include <cmath>

namespace assetgen {

namespace dm {

// Zero and below give 0 instead of NaN, so a difference that rounding leaves just under zero does
// no harm.
double sqrt(double x) { return x <= 0.0 ? 0.0 : std::sqrt(x); }  // IEEE: correctly rounded
double floor(double x) { return std::floor(x); }                    // exact
// Negative input also lands in the range from 0 up: -0.25 gives 0.75. A tiny negative such as
// -1e-20 rounds to exactly 1.0, which hsv has to allow for.
double fract(double x) { return x - std::floor(x); }

namespace {

// sin and cos of r in [-pi/4, pi/4] by their Taylor series (error < 1e-16).
double sin_kernel(double r) {
  const double r2 = r * r;
  double term = r, sum = r;
  for (int n = 1; n <= 10; ++n) {
    // Each term comes from the one before: r, -r^3/6, then r^5/120, dividing by 2*3 and then by
    // 4*5.
    term = -term * r2 / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

double cos_kernel(double r) {
  const double r2 = r * r;
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 10; ++n) {
    term = -term * r2 / static_cast<double>((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

}  // namespace

double sin(double x) {
  // x = k * pi/2 + r with |r| <= pi/4; the quadrant picks the kernel.
  const double k = std::floor(x / (kPi / 2.0) + 0.5);
  const double r = x - k * (kPi / 2.0);
  // Reduced with floor in doubles, so a negative k still gives 0..3 (k = -1 gives 3) and the cast
  // to int sees only small values.
  const int quadrant = static_cast<int>(k - 4.0 * std::floor(k / 4.0));
  switch (quadrant) {
    case 0: return sin_kernel(r);
    case 1: return cos_kernel(r);
    case 2: return -sin_kernel(r);
    default: return -cos_kernel(r);
  }
}

double cos(double x) { return sin(x + kPi / 2.0); }

double atan(double x) {
  // atan is odd, and above 1 the reciprocal is used, so -5 goes to 5 and then to 0.2 before the
  // series runs.
  if (x < 0.0) return -atan(-x);
  if (x > 1.0) return kPi / 2.0 - atan(1.0 / x);
  // Two halvings, atan(x) = 2 atan(x / (1 + sqrt(1 + x^2))), bring x below
  // tan(pi/16); the series then converges fast.
  double y = x;
  // At the upper end, 1 becomes 0.4142 and then 0.1989. Each pass halves the angle, which the
  // factor 4 at the end undoes.
  for (int i = 0; i < 2; ++i) y = y / (1.0 + std::sqrt(1.0 + y * y));
  const double y2 = y * y;
  double term = y, sum = y;
  for (int n = 1; n <= 14; ++n) {
    term = -term * y2;
    sum += term / static_cast<double>(2 * n + 1);
  }
  return 4.0 * sum;
}

double atan2(double y, double x) {
  if (x > 0.0) return atan(y / x);
  // atan alone covers only the right half-plane, so the left is shifted by half a turn: y = 1, x =
  // -1 gives -pi/4 + pi = 3pi/4.
  if (x < 0.0) return y >= 0.0 ? atan(y / x) + kPi : atan(y / x) - kPi;
  if (y > 0.0) return kPi / 2.0;
  if (y < 0.0) return -kPi / 2.0;
  return 0.0;
}

double exp(double x) {
  if (x < -700.0) return 0.0;
  if (x > 700.0) x = 700.0;
  const double ln2 = 0.69314718055994530942;
  // Rounding to the nearest k keeps |r| within ln2 / 2, about 0.35, where 16 terms are plenty. For
  // x = 1, k = 1 and r = 0.307.
  const double k = std::floor(x / ln2 + 0.5);
  const double r = x - k * ln2;
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 16; ++n) {
    term = term * r / static_cast<double>(n);
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));  // exact scaling by 2^k
}

double log(double x) {
  if (x <= 0.0) return -745.0;
  int e = 0;
  const double m = std::frexp(x, &e);  // exact: x = m 2^e, m in [0.5, 1)
  // log(m) = 2 atanh(z), z = (m - 1) / (m + 1), |z| <= 1/3.
  const double z = (m - 1.0) / (m + 1.0);
  const double z2 = z * z;
  double term = z, sum = z;
  for (int n = 1; n <= 24; ++n) {
    term = term * z2;
    sum += term / static_cast<double>(2 * n + 1);
  }
  return 2.0 * sum + static_cast<double>(e) * 0.69314718055994530942;
}

double pow(double base, double exponent) {
  // Holds for any exponent, so 0 to the power 0 is 0 here, unlike std::pow.
  if (base <= 0.0) return 0.0;
  return exp(exponent * log(base));
}

}  // namespace dm

double smoothstep(double e0, double e1, double x) {
  // The edges must differ, or this divides by zero. They may be given in reverse for a falling
  // curve: edges 1 and 0 with x = 0.25 give t = 0.75.
  const double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0 - 2.0 * t);
}

// ---- Randomness -------------------------------------------------------------

uint64_t Rng::next() {
  // Only this addition changes the state; the mixing below works on a copy. Each call moves the
  // sequence on one step, so an extra draw changes the values that later callers get.
  state_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 53 bits, as many as a double holds exactly, times 2^-53: from 0 up to but not including
// 1.
double Rng::uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

int Rng::range(int lo, int hi) {
  // Both ends are included: 3..7 has a span of 5. hi must not be below lo; hi = lo - 1 would make
  // the span 0 and the modulo a division by zero.
  const uint64_t span = static_cast<uint64_t>(hi - lo + 1);
  return lo + static_cast<int>(next() % span);
}

uint32_t hash3(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B1u;
  h ^= static_cast<uint32_t>(x) * 0x85EBCA77u;
  h = (h << 13) | (h >> 19);
  h ^= static_cast<uint32_t>(y) * 0xC2B2AE3Du;
  h *= 0x27D4EB2Fu;
  h ^= h >> 15;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

double hash01(int32_t x, int32_t y, uint32_t seed) { return static_cast<double>(hash3(x, y, seed)) / 4294967296.0; }

double value_noise(double x, double y, uint32_t seed, int period_x) {
  const double fx = dm::floor(x), fy = dm::floor(y);
  int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  const double tx = x - fx, ty = y - fy;
  const double sx = tx * tx * (3.0 - 2.0 * tx), sy = ty * ty * (3.0 - 2.0 * ty);
  int x1 = x0 + 1;
  // Wrapping the lattice columns makes the noise repeat in x: with period 6, the cell from 5 to 6
  // ends on column 0. The fractions were taken before this and stay as they are; y does not wrap.
  if (period_x > 0) {
    x0 = imod(x0, period_x);
    x1 = imod(x1, period_x);
  }
  const double a = hash01(x0, y0, seed), b = hash01(x1, y0, seed);
  const double c = hash01(x0, y0 + 1, seed), d = hash01(x1, y0 + 1, seed);
  return mix(mix(a, b, sx), mix(c, d, sx), sy);
}

double fbm(double x, double y, uint32_t seed, int octaves, double gain, int period_x) {
  double sum = 0.0, weight = 1.0, total = 0.0, freq = 1.0;
  int period = period_x;
  for (int o = 0; o < octaves; ++o) {
    sum += weight * value_noise(x * freq, y * freq, seed + static_cast<uint32_t>(o) * 101u, period);
    total += weight;
    weight *= gain;
    freq *= 2.0;
    // The period doubles with the frequency (6, 12, 24), so each octave repeats over the same
    // width of x. A period of 0 stays 0, which means no repeat.
    period *= 2;
  }
  // Dividing by the sum of the weights, 1.75 for three octaves at gain 0.5, keeps the result in
  // the range of one octave. At least one octave is needed, or this is 0 / 0.
  return sum / total;
}

// ---- Colour -----------------------------------------------------------------

Colour lerp(const Colour& a, const Colour& b, double t) {
  return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)};
}
Colour scale(const Colour& c, double k) { return {c.r * k, c.g * k, c.b * k}; }
Colour add(const Colour& a, const Colour& b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

Colour hex(uint32_t rgb) {
  return {static_cast<double>((rgb >> 16) & 0xFF) / 255.0, static_cast<double>((rgb >> 8) & 0xFF) / 255.0,
          static_cast<double>(rgb & 0xFF) / 255.0};
}

Colour hsv(double hue, double saturation, double value) {
  const double h = dm::fract(hue) * 6.0;
  const int sector = static_cast<int>(dm::floor(h));
  const double f = h - static_cast<double>(sector);
  const double p = value * (1.0 - saturation);
  const double q = value * (1.0 - saturation * f);
  const double t = value * (1.0 - saturation * (1.0 - f));
  // The modulo catches a fract of exactly 1.0, where sector is 6: it wraps to red like hue 0
  // instead of falling to the default case.
  switch (sector % 6) {
    case 0: return {value, t, p};
    case 1: return {q, value, p};
    case 2: return {p, value, t};
    case 3: return {p, q, value};
    case 4: return {t, p, value};
    default: return {value, p, q};
  }
}

Rgb6 to6(const Colour& c) {
  // Clamps first, since scale and add can leave channels above 1, then rounds to the nearest step:
  // 0.5 gives floor(31.5 + 0.5) = 32.
  auto q = [](double v) { return static_cast<uint8_t>(clampi(static_cast<int>(dm::floor(clamp01(v) * 63.0 + 0.5)), 0, 63)); };
  return {q(c.r), q(c.g), q(c.b)};
}

Colour ramp(const std::vector<Stop>& stops, double t) {
  if (t <= stops.front().at) return stops.front().colour;
  for (size_t i = 1; i < stops.size(); ++i) {
    // Stops must be in ascending order and not empty. Where two share a position, t at that
    // position takes the first one's colour and anything beyond starts from the second, which
    // gives a hard edge.
    if (t <= stops[i].at) {
      const double span = stops[i].at - stops[i - 1].at;
      const double u = span > 0.0 ? (t - stops[i - 1].at) / span : 1.0;
      return lerp(stops[i - 1].colour, stops[i].colour, u);
    }
  }
  return stops.back().colour;
}

void fill_ramp(Palette6& pal, int first, int count, const std::vector<Stop>& stops) {
  for (int i = 0; i < count; ++i) {
    // Dividing by count - 1 puts the first and last entries exactly on the ends of the ramp: 5
    // entries get 0, 0.25, 0.5, 0.75 and 1. A single entry takes the start.
    const double t = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0.0;
    pal[static_cast<size_t>(first + i)] = to6(ramp(stops, t));
  }
}

}  // namespace assetgen
