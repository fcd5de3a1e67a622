// The software scaler's separable passes against the arithmetic it had
// before them (each output row's two source rows blended first, then the
// columns), pixel for pixel over random pictures, sizes, modes and pixel
// formats, whole and after changes in a few blocks; a picture of colour
// numbers and its palette against the RGB picture; and the AVX2 and SSE2
// passes against the plain loops other targets run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/window/scaling.h"
#include "host/window/software_scaler.h"
#include "host/window/software_scaler_passes.h"
#include "pc/image.h"

#include "support/noise_image.h"

namespace {

using host::window::AxisTap;
using host::window::axis_taps;
using host::window::layout_picture;
using host::window::PictureLayout;
using host::window::PixelFormat32;
using host::window::Rect;
using host::window::ScaleMode;
using host::window::SoftwareScaler;
namespace passes = host::window::passes;

struct Random {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

// The picture as the scaler drew it before it was separable: the vertical
// blend of the two source rows (16 bits a channel), then the horizontal one
// rounded from 24 bits; a row of one source row filtered and rounded from
// 16 bits.
std::vector<uint32_t> earlier_scaler(const pc::Image& picture, const PictureLayout& layout, const PixelFormat32& f) {
  const std::vector<AxisTap> cols = axis_taps(picture.width, layout.prescale_x, layout.dest.w, layout.smooth);
  const std::vector<AxisTap> rows = axis_taps(picture.height, layout.prescale_y, layout.dest.h, layout.smooth);
  std::vector<uint32_t> out(cols.size() * rows.size());
  auto at = [&](int x, int y, int c) -> uint32_t {
    return picture.rgb[(static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) * 3 +
                       static_cast<size_t>(c)];
  };
  const int shifts[3] = {f.red_shift, f.green_shift, f.blue_shift};
  for (size_t y = 0; y < rows.size(); ++y) {
    const AxisTap& r = rows[y];
    for (size_t x = 0; x < cols.size(); ++x) {
      const AxisTap& c = cols[x];
      uint32_t p = f.fixed_bits;
      for (int k = 0; k < 3; ++k) {
        uint32_t v = 0;
        if (r.weight == 0) {
          v = (at(c.first, r.first, k) * (256 - c.weight) + at(c.second, r.first, k) * c.weight + 128) >> 8;
        } else {
          const uint32_t b0 = at(c.first, r.first, k) * (256 - r.weight) + at(c.first, r.second, k) * r.weight;
          const uint32_t b1 = at(c.second, r.first, k) * (256 - r.weight) + at(c.second, r.second, k) * r.weight;
          v = (b0 * (256 - c.weight) + b1 * c.weight + 32768) >> 16;
        }
        p |= v << shifts[k];
      }
      out[y * cols.size() + x] = p;
    }
  }
  return out;
}

std::string first_difference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int w) {
  for (size_t i = 0; i < want.size(); ++i) {
    if (got[i] != want[i]) {
      return "at " + std::to_string(i % static_cast<size_t>(w)) + "," + std::to_string(i / static_cast<size_t>(w)) +
             ": " + std::to_string(got[i]) + " against " + std::to_string(want[i]);
    }
  }
  return "";
}

const PixelFormat32 kFormats[] = {
    {16, 8, 0, 0},            // the scaler's default
    {0, 8, 16, 0xFF000000u},  // bytes R G B A
    {24, 16, 8, 0xFFu},       // alpha in the low byte
    {20, 10, 0, 0xC0000000u}, // not whole bytes: channels moved into place
};

struct Size {
  int w, h;
};

// A table of cases: each source size in a window size (the fixed ones, then
// `randoms` random pairs, sources up to `max_w` wide), the scale modes and
// pixel formats in turn.
struct ScaleCase {
  Size src;
  Size win;
  ScaleMode mode;
  const PixelFormat32* format;
  uint32_t index;
  std::string name;
};
std::vector<ScaleCase> scale_cases(Random& rnd, std::vector<Size> sources, std::vector<Size> windows, int randoms,
                                   int max_w) {
  for (int i = 0; i < randoms; ++i) {
    sources.push_back({rnd.in(1, max_w), rnd.in(1, 200)});
    windows.push_back({rnd.in(1, 900), rnd.in(1, 700)});
  }
  const ScaleMode modes[] = {ScaleMode::kSharp, ScaleMode::kNearest, ScaleMode::kLinear};
  std::vector<ScaleCase> cases;
  for (size_t i = 0; i < sources.size(); ++i) {
    ScaleCase c{sources[i], windows[i % windows.size()], modes[i % 3], &kFormats[i % 4], static_cast<uint32_t>(i), ""};
    c.name = std::to_string(c.src.w) + "x" + std::to_string(c.src.h) + " in " + std::to_string(c.win.w) + "x" +
             std::to_string(c.win.h) + ", " + host::window::scale_mode_name(c.mode) + ", format " +
             std::to_string(i % 4);
    cases.push_back(c);
  }
  return cases;
}

TEST(SoftwareScalerSeparable, DrawsTheEarlierScalersPicture) {
  Random rnd{2026};
  for (const ScaleCase& c : scale_cases(rnd, {{320, 200}, {720, 400}, {1024, 768}, {1, 1}, {3, 2}},
                                        {{960, 720}, {1600, 1200}, {1, 1}, {7, 5}}, 12, 300)) {
    SCOPED_TRACE(c.name);
    const Size src = c.src;
    const Size win = c.win;
    const ScaleMode mode = c.mode;
    const PixelFormat32& format = *c.format;
    pc::Image picture = test::noise_image(src.w, src.h, c.index);
    // Solid runs as well as noise: the blends of equal neighbours.
    for (size_t b = 0; b + 24 <= picture.rgb.size(); b += 97) std::fill_n(picture.rgb.begin() + b, 24, uint8_t{255});
    const PictureLayout layout = layout_picture({src.w, src.h, 4, 3}, win.w, win.h, mode);
    if (layout.dest.empty()) continue;
    const int w = layout.dest.w;
    SoftwareScaler scaler;
    scaler.plan(src.w, src.h, layout);
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(layout.dest.h), 0x12345678u);
    scaler.scale(picture.rgb.data(), {}, out.data(), w, format);
    ASSERT_EQ(first_difference(out, earlier_scaler(picture, layout, format), w), "");

    // A few changed blocks, marked: the redrawn picture is the new one's.
    const int block = host::window::column_block_width(src.w);
    std::vector<uint64_t> changed(static_cast<size_t>(src.h), 0);
    for (int k = 0; k < 6; ++k) {
      const int x = rnd.in(0, src.w - 1);
      const int y = rnd.in(0, src.h - 1);
      const int n = std::min(rnd.in(1, 40), src.w - x);
      for (int j = 0; j < n * 3; ++j) picture.rgb[(static_cast<size_t>(y) * src.w + x) * 3 + j] ^= 0x5A;
      for (int j = x / block; j <= (x + n - 1) / block; ++j) changed[static_cast<size_t>(y)] |= uint64_t{1} << j;
    }
    scaler.scale(picture.rgb.data(), changed, out.data(), w, format);
    ASSERT_EQ(first_difference(out, earlier_scaler(picture, layout, format), w), "") << "after changes";
  }
}

// A picture of colour numbers scaled with its palette looked up on the way
// against the RGB picture it stands for scaled: the same pixels, over random
// pictures, palettes, sizes, modes and pixel formats, and over a run of
// frames where pixels and colours change and only the marked blocks are
// drawn again.
TEST(SoftwareScalerIndexed, DrawsWhatTheRgbPictureDraws) {
  Random rnd{1993};
  for (const ScaleCase& c : scale_cases(rnd, {{320, 200}, {1024, 768}, {1, 1}, {17, 3}},
                                        {{960, 720}, {1600, 1200}, {5, 4}, {640, 480}}, 8, 400)) {
    SCOPED_TRACE(c.name);
    const Size src = c.src;
    const Size win = c.win;
    const ScaleMode mode = c.mode;
    const PixelFormat32& format = *c.format;
    const PictureLayout layout = layout_picture({src.w, src.h, 4, 3}, win.w, win.h, mode);
    if (layout.dest.empty()) continue;
    std::vector<uint8_t> pixels(static_cast<size_t>(src.w) * static_cast<size_t>(src.h));
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(rnd.next() % 7 == 0 ? 0 : rnd.next());
    std::array<uint32_t, 256> colours{};
    auto recolour = [&](size_t entry) { colours[entry] = rnd.next() & 0xFFFFFFu; };
    for (size_t c = 0; c < 256; ++c) recolour(c);
    colours[1] = 0xFFFFFFu;  // the extremes
    colours[2] = 0;
    const int w = layout.dest.w;
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(layout.dest.h);
    SoftwareScaler fused;
    SoftwareScaler rgb;
    fused.plan(src.w, src.h, layout);
    rgb.plan(src.w, src.h, layout);
    std::vector<uint32_t> fused_out(size, 0x12345678u);
    std::vector<uint32_t> rgb_out(size, 0x12345678u);
    std::vector<uint64_t> changed;  // empty at first: all of it
    const int block = host::window::column_block_width(src.w);
    for (int frame = 0; frame < 4; ++frame) {
      pc::Image picture;
      picture.resize(src.w, src.h);
      for (size_t p = 0; p < pixels.size(); ++p) std::memcpy(&picture.rgb[p * 3], &colours[pixels[p]], 3);
      const Rect a = fused.scale_indexed(pixels.data(), colours, changed, fused_out.data(), w, format);
      const Rect b = rgb.scale(picture.rgb.data(), changed, rgb_out.data(), w, format);
      ASSERT_EQ(first_difference(fused_out, rgb_out, w), "") << "frame " << frame;
      EXPECT_TRUE(a == b);
      // Next: a few pixels moved, a few colours turned; their blocks marked.
      changed.assign(static_cast<size_t>(src.h), 0);
      for (int k = 0; k < 5; ++k) {
        const int x = rnd.in(0, src.w - 1);
        const int y = rnd.in(0, src.h - 1);
        const int n = std::min(rnd.in(1, 30), src.w - x);
        for (int j = 0; j < n; ++j) pixels[static_cast<size_t>(y) * src.w + x + j] ^= 0x33;
        for (int j = x / block; j <= (x + n - 1) / block; ++j) changed[static_cast<size_t>(y)] |= uint64_t{1} << j;
      }
      for (int k = 0; k < 3; ++k) {
        const auto entry = static_cast<uint8_t>(rnd.next());
        recolour(entry);
        for (size_t p = 0; p < pixels.size(); ++p) {
          if (pixels[p] == entry) changed[p / static_cast<size_t>(src.w)] |= uint64_t{1} << (p % src.w / block);
        }
      }
    }
  }
}

// The passes in use (AVX2 or SSE2, where built and run), and the SSE2 ones
// besides, against the plain loops, over random lanes with the extremes,
// every weight and runs that start and end anywhere.
TEST(SoftwareScalerPasses, SameAsThePlainLoops) {
  Random rnd{7};
  constexpr int kColumns = 37;
  std::vector<uint8_t> source(50 * 3);
  for (uint8_t& b : source) b = static_cast<uint8_t>(rnd.next());
  std::fill_n(source.begin(), 3, uint8_t{255});
  std::fill_n(source.begin() + 3, 3, uint8_t{0});
  std::vector<uint8_t> numbers(50);
  for (uint8_t& n : numbers) n = static_cast<uint8_t>(rnd.next());
  numbers[0] = 255;
  std::vector<uint64_t> colours(256);
  for (uint64_t& c : colours) c = (rnd.next() & 0xFF) | uint64_t{rnd.next() & 0xFF} << 16 | uint64_t{rnd.next() & 0xFF} << 32;
  colours[255] = 0xFF00FF00FFu;
  std::vector<passes::ColumnTap> taps(kColumns);
  for (int x = 0; x < kColumns; ++x) {
    // A pixel and its right neighbour, or one pixel alone (no weight), the
    // last pixel among them.
    const uint32_t w = x < 3 ? uint32_t{0} : static_cast<uint32_t>(rnd.in(0, 255));
    const auto first = static_cast<uint32_t>(x == 5 ? 49 : rnd.in(0, 48));
    taps[static_cast<size_t>(x)] = {first * 4, (w == 0 ? first : first + 1) * 4, (256 - w) | w << 16};
  }
  std::vector<int16_t> top(kColumns * 4);
  std::vector<int16_t> bottom(kColumns * 4);
  for (size_t i = 0; i < top.size(); ++i) {
    // Lanes as the horizontal pass makes them: a blend (0..65280) less 32768.
    top[i] = static_cast<int16_t>(i < 8 ? 32512 : static_cast<int>(rnd.next() % 65281) - 32768);
    bottom[i] = static_cast<int16_t>(i < 4 ? -32768 : static_cast<int>(rnd.next() % 65281) - 32768);
  }
  struct Passes {
    const char* name;
    void (*widen_pixels)(const uint8_t*, int, int, passes::LaneOrder, int16_t*);
    void (*widen_colours)(const uint8_t*, int, int, const uint64_t*, int16_t*);
    void (*filter_columns)(const int16_t*, const passes::ColumnTap*, int, int, int16_t*);
    void (*round_row)(const int16_t*, int, int, uint32_t, uint32_t*);
    void (*blend_rows)(const int16_t*, const int16_t*, uint32_t, int, int, uint32_t, uint32_t*);
  };
  std::vector<Passes> others = {{"in use", passes::widen_pixels, passes::widen_colours, passes::filter_columns,
                                 passes::round_row, passes::blend_rows}};
#if defined(__SSE2__)
  others.push_back({"SSE2", passes::sse2::widen_pixels, passes::plain::widen_colours, passes::sse2::filter_columns,
                    passes::sse2::round_row, passes::sse2::blend_rows});
#endif
#if defined(__x86_64__) && defined(__SSE2__)
  if (passes::avx2::supported()) {
    others.push_back({"AVX2", passes::sse2::widen_pixels, passes::plain::widen_colours, passes::avx2::filter_columns,
                      passes::avx2::round_row, passes::avx2::blend_rows});
  }
#endif
  for (const Passes& p : others) {
    for (const auto& [begin, end] : {std::pair{0, kColumns}, std::pair{1, 4}, std::pair{3, 36}, std::pair{5, 6},
                                     std::pair{2, 11}}) {
      SCOPED_TRACE(std::string(p.name) + " " + std::to_string(begin) + ".." + std::to_string(end));
      for (const passes::LaneOrder order : {passes::LaneOrder::kRgb, passes::LaneOrder::kBgr}) {
        // Widened over pixels [begin, end + 12], then filtered.
        std::vector<int16_t> wide(51 * 4, 1);
        std::vector<int16_t> plain_wide(51 * 4, 1);
        p.widen_pixels(source.data(), begin, end + 12, order, wide.data());
        passes::plain::widen_pixels(source.data(), begin, end + 12, order, plain_wide.data());
        EXPECT_EQ(wide, plain_wide);
        passes::plain::widen_pixels(source.data(), 0, 49, order, plain_wide.data());
        std::vector<int16_t> lanes(top.size(), 1);
        std::vector<int16_t> plain_lanes(top.size(), 1);
        p.filter_columns(plain_wide.data(), taps.data(), begin, end, lanes.data());
        passes::plain::filter_columns(plain_wide.data(), taps.data(), begin, end, plain_lanes.data());
        EXPECT_EQ(lanes, plain_lanes);
      }
      std::vector<int16_t> wide(51 * 4, 1);
      std::vector<int16_t> plain_wide(51 * 4, 1);
      p.widen_colours(numbers.data(), begin, end + 12, colours.data(), wide.data());
      passes::plain::widen_colours(numbers.data(), begin, end + 12, colours.data(), plain_wide.data());
      EXPECT_EQ(wide, plain_wide);

      std::vector<uint32_t> out(kColumns, 7);
      std::vector<uint32_t> plain_out(kColumns, 7);
      p.round_row(top.data(), begin, end, 0xFF000000u, out.data());
      passes::plain::round_row(top.data(), begin, end, 0xFF000000u, plain_out.data());
      EXPECT_EQ(out, plain_out);
      for (const uint32_t weight : {1u, 128u, 255u, static_cast<uint32_t>(rnd.in(2, 254))}) {
        p.blend_rows(top.data(), bottom.data(), weight, begin, end, 0, out.data());
        passes::plain::blend_rows(top.data(), bottom.data(), weight, begin, end, 0, plain_out.data());
        EXPECT_EQ(out, plain_out) << "weight " << weight;
      }
    }
  }
}

}  // namespace
