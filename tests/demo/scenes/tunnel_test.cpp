// Tests of the tunnel scene (scene 2).
#include "scenes/tunnel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "demo/scenes/scene_fixture.h"

namespace scene_test {
namespace {

constexpr uint8_t kSentinel = 0x5A;

// One computed point, worked out here from the effect's formula.
struct TunnelPoint {
  int32_t offset1;  // the q x v byte
  uint8_t value1;
  int32_t offset2;  // the 0 / 128 byte
  uint8_t value2;
  int32_t depth;
};

TunnelPoint expected_point(int32_t st, int row_base, int x, int y) {
  const int p4 = st % 4;
  const int p2 = st % 2;
  const int t4 = st >> 2;
  const int r = (y - p2 - 1) / 2;
  const int k = (x - p4 - 1) / 4;
  const int w = wave_sin[(y + st) % 256] % 32;  // C remainder: sign of the entry

  const float a = static_cast<float>(std::atan2(static_cast<double>(x - 160 + p4), static_cast<double>(x + y + p4)));
  const int angle = static_cast<int>(a * 320.0f / 3.14159274f) & 255;

  int s = static_cast<int16_t>((y - 100) * (y - 100) + (x - 160) * (x - 160 + w + p4));
  s = std::abs(s);
  const double root = std::sqrt(static_cast<double>(s));
  const int depth = root == 0.0 ? 0 : static_cast<int>(4.0 * st / root) & 255;

  const uint8_t texel = upscroll_byte(static_cast<uint32_t>(160 * ((row_base + r) / 2) + 2 * k));
  const uint8_t v = static_cast<uint8_t>((3 - texel) | (w >> 1));
  const int q = ((angle + t4) ^ (depth + t4)) & 0xFFFF;
  return {320 * y + x + p2 + 1, static_cast<uint8_t>(q * v), 320 * y + x + p4 + 2, static_cast<uint8_t>((v - 2) & 0x80),
          depth};
}

// The computed points of a frame: every other row from p2 + 1, every fourth
// column from p4 + 1.
std::vector<std::pair<int, int>> computed_points(int32_t st) {
  std::vector<std::pair<int, int>> points;
  for (int y = st % 2 + 1; y <= 199; y += 2) {
    for (int x = st % 4 + 1; x <= 319; x += 4) points.push_back({x, y});
  }
  return points;
}

std::vector<uint8_t> expected_frame(int32_t st, int row_base, uint8_t fill) {
  std::vector<uint8_t> out(kScreenBytes, fill);
  for (auto [x, y] : computed_points(st)) {
    const TunnelPoint p = expected_point(st, row_base, x, y);
    if (p.offset1 < 64000) out[static_cast<uint32_t>(p.offset1)] = p.value1;
    if (p.offset2 < 64000) out[static_cast<uint32_t>(p.offset2)] = p.value2;
  }
  return out;
}

std::vector<uint8_t> gradient() {
  std::vector<uint8_t> g(kPaletteBytes);
  auto set = [&](int n, int r, int gr, int b) {
    g[static_cast<uint32_t>(3 * n)] = static_cast<uint8_t>(r);
    g[static_cast<uint32_t>(3 * n + 1)] = static_cast<uint8_t>(gr);
    g[static_cast<uint32_t>(3 * n + 2)] = static_cast<uint8_t>(b);
  };
  for (int k = 0; k < 64; ++k) {
    set(k, k, 0, 0);
    set(64 + k, 63 - k, k, 0);
    set(128 + k, 255, 63, k);
    set(192 + k, 255, 63 - k, 63 - k);
  }
  return g;
}

class TunnelTest : public SceneFixture {
 protected:
  TunnelTest() {
    set_video_mode(0x13);
    for (uint32_t i = 0; i < kScreenBytes; ++i) vga_buffer[i] = kSentinel;
  }

  // Draws the frame of scene_time st (start tick 0) after a frame that left
  // tunnel_row_base at row_base.
  void draw_at(int32_t st, int16_t row_base) {
    tunnel_row_base = row_base;
    ASSERT_EQ(60, draw(tunnel_frame, st * 8 + 7, 0));  // the low three bits are shifted away
    ASSERT_EQ(st, scene_time);
  }
};

TEST_F(TunnelTest, FirstDrawnFrameFillsOddRowsTwoBytesInFour) {
  draw_at(0, 0);
  // scene_time 0: p4 = p2 = 0, rows 1, 3, ..., 199, points at columns 1, 5,
  // ..., 317 writing columns x + 1 and x + 2; every depth is 0, so the first
  // byte is angle x v.
  for (uint32_t i = 0; i < kScreenBytes; ++i) {
    const int y = static_cast<int>(i / 320);
    const int col = static_cast<int>(i % 320);
    uint8_t want = kSentinel;
    if (y % 2 == 1 && col % 4 == 2) want = expected_point(0, 0, col - 1, y).value1;
    if (y % 2 == 1 && col % 4 == 3) want = expected_point(0, 0, col - 2, y).value2;
    ASSERT_EQ(want, vga_buffer[i]) << "row " << y << " column " << col;
  }
  for (auto [x, y] : computed_points(0)) ASSERT_EQ(0, expected_point(0, 0, x, y).depth);
  EXPECT_EQ(0, tunnel_row_base);
  EXPECT_TRUE(guards_intact());
}

TEST_F(TunnelTest, FramesFollowTheFormula) {
  struct Case {
    int32_t st;
    int16_t row_base;  // left by the previous frame
  };
  // 100: y = 199 reads wave entry 43; 1003: p4 = 3, p2 = 1; 2001: the
  // largest row base of the show, texels up to offset 47998.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{100, 24}, Case{1003, 250}, Case{1802, 450}, Case{2001, 500}}) {
    SCOPED_TRACE(c.st);
    for (uint32_t i = 0; i < kScreenBytes; ++i) vga_buffer[i] = kSentinel;
    draw_at(c.st, c.row_base);
    const std::vector<uint8_t> want = expected_frame(c.st, c.row_base, kSentinel);
    for (uint32_t i = 0; i < kScreenBytes; ++i) ASSERT_EQ(want[i], vga_buffer[i]) << "offset " << i;
    EXPECT_EQ(c.st >> 2, tunnel_row_base);
    EXPECT_TRUE(guards_intact());
  }
}

TEST_F(TunnelTest, HandComputedPoints) {
  draw_at(100, 24);
  // p4 = 0, p2 = 0, t4 = 25. Point (1, 199): wave entry (199 + 100) mod 256
  // = 43, texel row (24 + 99) / 2 = 61, column 0.
  {
    const int w = wave_sin[43] % 32;
    const uint8_t v = static_cast<uint8_t>((3 - upscroll_byte(160 * 61)) | (w >> 1));
    const int angle = static_cast<int>(static_cast<float>(std::atan2(-159.0, 200.0)) * 320.0f / 3.14159274f) & 255;
    const int s = std::abs(static_cast<int16_t>(99 * 99 + (-159) * (-159 + w)));
    const int depth = static_cast<int>(400.0 / std::sqrt(static_cast<double>(s))) & 255;
    EXPECT_EQ(static_cast<uint8_t>(((angle + 25) ^ (depth + 25)) * v), vga_buffer[320 * 199 + 2]);
    EXPECT_EQ(static_cast<uint8_t>((v - 2) & 0x80), vga_buffer[320 * 199 + 3]);
  }
  // Point (317, 199): the 16-bit sum wraps, 9801 + 157 x (157 + w) > 32767
  // for w > 0.
  {
    const int w = wave_sin[43] % 32;
    ASSERT_GT(w, 0);
    const int32_t sum = 99 * 99 + 157 * (157 + w);
    ASSERT_GT(sum, 32767);
    const int s = std::abs(static_cast<int16_t>(sum));
    const uint8_t v = static_cast<uint8_t>((3 - upscroll_byte(160 * 61 + 2 * 79)) | (w >> 1));
    const int angle = static_cast<int>(static_cast<float>(std::atan2(157.0, 516.0)) * 320.0f / 3.14159274f) & 255;
    const int depth = static_cast<int>(400.0 / std::sqrt(static_cast<double>(s))) & 255;
    EXPECT_EQ(static_cast<uint8_t>(((angle + 25) ^ (depth + 25)) * v), vga_buffer[320 * 199 + 318]);
  }
}

TEST_F(TunnelTest, DiagonalAngleIsExactlyMinus80) {
  // scene_time 1: p4 = 1, p2 = 1. The point x = 78, y = 2 has x - 160 + p4
  // = -(x + y + p4) = -81: a = -pi/4, held as a float it is exactly a
  // quarter of the float pi, so the angle is -80 (176 on 8 bits), not the
  // -79 that a double arctangent over the float pi would give.
  draw_at(1, 0);
  const int w = wave_sin[(2 + 1) % 256] % 32;
  const uint8_t v = static_cast<uint8_t>((3 - upscroll_byte(0 + 2 * 19)) | (w >> 1));
  const int s = std::abs(static_cast<int16_t>(98 * 98 + (-82) * (-82 + w + 1)));
  const int depth = static_cast<int>(4.0 / std::sqrt(static_cast<double>(s))) & 255;
  EXPECT_EQ(0, depth);
  EXPECT_EQ(static_cast<uint8_t>(176 * v), vga_buffer[320 * 2 + 78 + 2]);
  ASSERT_NE(0, v);  // so that 176 x v and 177 x v differ
}

TEST_F(TunnelTest, ZeroRootGivesDepthZero) {
  // p4 = 3: the point x = 160, y = 100 is computed, (y - 100)^2 = 0 and
  // x - 160 = 0, so s = 0 and root = 0.
  draw_at(1003, 250);
  const int w = wave_sin[(100 + 1003) % 256] % 32;
  const int r = (100 - 2) / 2;
  const int k = (160 - 4) / 4;
  const uint8_t v = static_cast<uint8_t>((3 - upscroll_byte(160 * ((250 + r) / 2) + 2 * k)) | (w >> 1));
  const int angle = static_cast<int>(static_cast<float>(std::atan2(3.0, 263.0)) * 320.0f / 3.14159274f);
  ASSERT_EQ(1, angle);
  const int t4 = 250;
  EXPECT_EQ(static_cast<uint8_t>(((angle + t4) ^ (0 + t4)) * v), vga_buffer[320 * 100 + 160 + 2]);
  EXPECT_EQ(static_cast<uint8_t>((v - 2) & 0x80), vga_buffer[320 * 100 + 160 + 5]);

  // Other points of the frame whose 16-bit sum is 0 also take depth 0.
  int zero_roots = 0;
  for (auto [x, y] : computed_points(1003)) {
    const int ww = wave_sin[(y + 1003) % 256] % 32;
    if (static_cast<int16_t>((y - 100) * (y - 100) + (x - 160) * (x - 160 + ww + 3)) != 0) continue;
    ++zero_roots;
    const TunnelPoint p = expected_point(1003, 250, x, y);
    EXPECT_EQ(0, p.depth);
    EXPECT_EQ(p.value1, vga_buffer[static_cast<uint32_t>(p.offset1)]) << x << "," << y;
  }
  EXPECT_GE(zero_roots, 1);
}

TEST_F(TunnelTest, WritesPastTheBufferAreSkippedAndColumnsSpillToTheNextRow) {
  // p4 = 2, p2 = 0: the point x = 319, y = 199 writes offsets 64000 and
  // 64003, past the buffer.
  draw_at(2, 0);
  const TunnelPoint last = expected_point(2, 0, 319, 199);
  EXPECT_EQ(64000, last.offset1);
  EXPECT_EQ(64003, last.offset2);
  EXPECT_TRUE(guards_intact());

  // p4 = 3, p2 = 1: the point x = 316 writes its second byte at column 321,
  // which is column 1 of the next (odd, otherwise untouched) row.
  for (uint32_t i = 0; i < kScreenBytes; ++i) vga_buffer[i] = kSentinel;
  draw_at(3, 0);
  for (int y : {2, 100, 198}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(expected_point(3, 0, 316, y).value2, vga_buffer[320 * (y + 1) + 1]);
    for (int col = 0; col < 320; ++col) {
      if (col != 1) {
        ASSERT_EQ(kSentinel, vga_buffer[320 * (y + 1) + col]) << col;
      }
    }
  }
  EXPECT_TRUE(guards_intact());
}

TEST_F(TunnelTest, NegativeSceneTimeStaysInsideTheBuffers) {
  // Only if tick_count ran behind scene_start_tick: p4 = -3, p2 = -1, so
  // the first row is 0 and the first column -2 (offsets below 0), and the
  // row base -3 gives texel offsets that wrap past the picture.
  tunnel_row_base = -3;
  ASSERT_EQ(60, draw(tunnel_frame, 0, 3 * 8));
  EXPECT_EQ(-3, scene_time);
  EXPECT_TRUE(guards_intact());
  EXPECT_EQ(-1, tunnel_row_base);
}

TEST_F(TunnelTest, PaletteIsTheGradientUntil1799ThenFades) {
  struct Case {
    int32_t st;
    bool fades;
  };
  for (const Case c : {Case{0, false}, Case{1799, false}, Case{1800, true}, Case{2001, true}}) {
    SCOPED_TRACE(c.st);
    for (uint32_t n = 0; n < kPaletteBytes; ++n) cityfa_palette[n] = palette_byte(9, n);
    const std::vector<uint8_t> want = c.fades ? faded(cityfa_palette) : gradient();
    draw_at(c.st, static_cast<int16_t>(c.st >> 2));
    for (uint32_t n = 0; n < kPaletteBytes; ++n) ASSERT_EQ(want[n], cityfa_palette[n]) << n;
    EXPECT_TRUE(dac_shows(want.data()));
  }
}

TEST_F(TunnelTest, EndsAfter2000StillPresentingTheFrame) {
  struct Case {
    int32_t st;
    int16_t scene_after;
    int16_t pending_after;
  };
  for (const Case c : {Case{2000, 2, 0}, Case{2001, 0, 1}, Case{2400, 0, 1}}) {
    SCOPED_TRACE(c.st);
    scene = 2;
    scene_switch_pending = 0;
    set_video_mode(0x13);
    draw_at(c.st, 500);
    EXPECT_EQ(c.scene_after, scene);
    EXPECT_EQ(c.pending_after, scene_switch_pending);
    // Presented: the plane left in the map mask shows vga_buffer.
    const uint32_t plane = static_cast<uint32_t>((c.st % 4 + c.st % 2 + 2) % 4);
    for (uint32_t i = plane; i < kScreenBytes; i += 4) ASSERT_EQ(vga_buffer[i], screen(i)) << i;
  }
}

TEST_F(TunnelTest, LastMapMaskStaysInForceWhenPresenting) {
  struct Case {
    int32_t st;
    uint32_t plane;   // (p4 + p2 + 2) mod 4
    int mask_writes;  // one per computed point
  };
  // 100 or 99 rows (p2 = 0 or 1) of 80 points, 79 when p4 = 3 (x = 4..316).
  for (const Case c : {Case{0, 2, 8000}, Case{1, 0, 7920}, Case{2, 0, 8000}, Case{3, 2, 7821}}) {
    SCOPED_TRACE(c.st);
    set_video_mode(0x13);  // clears the screen, mask 0Fh
    for (uint32_t i = 0; i < kScreenBytes; ++i) vga_buffer[i] = 0x77;
    int mask_writes = 0;
    machine().set_port_observer([&](uint16_t port, uint8_t value) {
      if (port == 0x3C4 && value == 2) ++mask_writes;
    });
    draw_at(c.st, 0);
    machine().set_port_observer(nullptr);
    EXPECT_EQ(c.mask_writes, mask_writes);
    EXPECT_EQ(1u << c.plane, machine().vga().map_mask());
    for (uint32_t i = 0; i < kScreenBytes; ++i) {
      ASSERT_EQ(i % 4 == c.plane ? vga_buffer[i] : 0, screen(i)) << i;
    }
  }
}

TEST_F(TunnelTest, PassesBeforeTheSixtiethDrawNothing) {
  tick_count = 800;
  frame_divider = 0;
  for (int call = 1; call < 60; ++call) {
    tunnel_frame();
    ASSERT_EQ(call, frame_divider);
  }
  for (uint32_t i = 0; i < kScreenBytes; ++i) ASSERT_EQ(kSentinel, vga_buffer[i]);
  EXPECT_EQ(0, scene_time);
}

}  // namespace
}  // namespace scene_test
