// art.h - the drawing kit of the asset generator: host-independent maths,
// seeded randomness, value noise, 6-bit palettes and indexed pictures.
//
// Everything here uses only IEEE-754 basic operations (+ - * / sqrt, floor),
// which give the same bits on every host when no fused multiply-add is
// formed (the build passes -ffp-contract=off). The transcendental functions
// of the C library are not used: their last bits differ between libraries,
// and a single flipped pixel would change the asset set.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

// ---- Maths ------------------------------------------------------------------

namespace dm {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTau = 6.28318530717958647692;

double sin(double x);
double cos(double x);
double atan(double x);
double atan2(double y, double x);
double exp(double x);
double log(double x);  // natural logarithm, x > 0
double pow(double base, double exponent);  // base > 0
double sqrt(double x);
double floor(double x);
double fract(double x);  // x - floor(x)

}  // namespace dm

inline double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }
inline double clampd(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }
inline int clampi(int x, int lo, int hi) { return x < lo ? lo : (x > hi ? hi : x); }
inline double mix(double a, double b, double t) { return a + (b - a) * t; }
double smoothstep(double e0, double e1, double x);
// Floor of a double as an int.
inline int ifloor(double x) { return static_cast<int>(dm::floor(x)); }
// Positive remainder.
inline int imod(int a, int m) {
  const int r = a % m;
  return r < 0 ? r + m : r;
}

// ---- Randomness -------------------------------------------------------------

// SplitMix64: a tiny seeded generator; the same sequence everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next();
  // Uniform in [0, 1).
  double uniform();
  // Uniform integer in [lo, hi].
  int range(int lo, int hi);

 private:
  uint64_t state_;
};

// A 32-bit hash of lattice coordinates and a seed.
uint32_t hash3(int32_t x, int32_t y, uint32_t seed);
// hash3 scaled to [0, 1).
double hash01(int32_t x, int32_t y, uint32_t seed);

// Smoothly interpolated value noise in [0, 1]; `period_x` > 0 makes it tile
// horizontally with that period (in lattice cells).
double value_noise(double x, double y, uint32_t seed, int period_x = 0);
// Sum of `octaves` value-noise layers, each twice the frequency and `gain`
// times the weight of the one before; normalised to [0, 1].
double fbm(double x, double y, uint32_t seed, int octaves, double gain = 0.5, int period_x = 0);

// ---- Colour -----------------------------------------------------------------

// A DAC colour: 6 bits a component (0..63).
struct Rgb6 {
  uint8_t r = 0, g = 0, b = 0;
};

// A colour with components in [0, 1], for designing.
struct Colour {
  double r = 0, g = 0, b = 0;
};

Colour lerp(const Colour& a, const Colour& b, double t);
Colour scale(const Colour& c, double k);
Colour add(const Colour& a, const Colour& b);
// Hex 0xRRGGBB (8 bits a component) as a design colour.
Colour hex(uint32_t rgb);
// Hue in turns (0..1, wraps), saturation and value in [0, 1].
Colour hsv(double hue, double saturation, double value);
Rgb6 to6(const Colour& c);

// A path through colours at given positions in [0, 1]; sampled with
// smooth (linear) blending between stops.
struct Stop {
  double at;
  Colour colour;
};
Colour ramp(const std::vector<Stop>& stops, double t);

using Palette6 = std::array<Rgb6, 256>;

// Fills entries [first, first + count) with the ramp sampled evenly, the
// first entry at t = 0 and the last at t = 1.
void fill_ramp(Palette6& pal, int first, int count, const std::vector<Stop>& stops);

// ---- Pictures ---------------------------------------------------------------

// An indexed picture exactly as the demo's loader leaves it: `width` bytes a
// row, no padding, and the palette the file carries.
struct Picture {
  std::string name;  // "a/a00.pcx"
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  Palette6 palette{};

  Picture() = default;
  Picture(std::string n, int w, int h) : name(std::move(n)), width(w), height(h), pixels(static_cast<size_t>(w * h), 0) {}
  uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y * width + x)]; }
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

}  // namespace assetgen
