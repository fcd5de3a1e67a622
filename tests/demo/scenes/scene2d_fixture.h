// scene2d_fixture.h - a bound machine with everything start-up leaves behind
// for the city, tower and high-resolution scenes: the palettes, pictures,
// scratch and screen buffers in conventional memory, the three XMS blocks
// allocated and filled with known patterns, the wave tables built.
//
// vga_buffer sits between two guard zones of one larger block, so a test can
// tell that nothing was written outside its 64000 bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/scene_chain.h"
#include "driver/scene_clock.h"
#include "gfx/screens.h"
#include "driver/startup.h"
#include "gfx/display.h"
#include "gfx/palettes.h"
#include "gfx/wave_tables.h"
#include "music/music.h"
#include "pc/dos.h"
#include "scenes/dissolve.h"
#include "support/test_machine.h"
#include "xms/xms.h"

namespace scene2d {

constexpr uint32_t kScreenBytes = 64000;
constexpr uint32_t kGuardBytes = 8192;
constexpr uint8_t kGuardValue = 0xA5;

// The animation frames in xms_anim: pixel o of frame i, and its palette.
inline uint8_t anim_pixel(int frame, uint32_t o) { return static_cast<uint8_t>(frame * 37 + o * 7 + o / 320); }
inline uint8_t anim_palette_byte(int frame, int n) { return static_cast<uint8_t>((frame + n) & 63); }
// Byte i of xms_tower (the strip and the rest of the block).
inline uint8_t tower_byte(uint32_t i) { return static_cast<uint8_t>(i * 13 + i / 320 * 5 + i / 65536); }

// A picture as start-up stores it in an XMS slot: width x height bytes, rows
// of width bytes, the rest of the 64000 bytes whatever (here `rest`).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kScreenBytes, 0);

  Picture(int w, int h, uint8_t fill, uint8_t rest = 0) : width(w), height(h) {
    for (uint32_t i = 0; i < kScreenBytes; ++i) bytes[i] = i < static_cast<uint32_t>(w * h) ? fill : rest;
  }
  void set(int x, int y, uint8_t v) { bytes[static_cast<size_t>(y * width + x)] = v; }
};

class Scene2dTest : public ::testing::Test {
 protected:
  Scene2dTest() {
    // The tests drive tick_count themselves; no interrupt handler adds to it.
    _disable();
    auto alloc = [](uint32_t n) {
      auto* p = static_cast<uint8_t*>(farmalloc(n));
      EXPECT_NE(p, nullptr);
      return p;
    };
    uint8_t** palettes[] = {&f00_palette,    &title_palette,  &upscroll_palette, &citybg_palette, &cityfa_palette,
                            &cityne_palette, &cityfg_palette, &tower_palette,    &anim_palette};
    int n = 0;
    for (uint8_t** p : palettes) {
      *p = alloc(768);
      for (int i = 0; i < 768; ++i) (*p)[i] = static_cast<uint8_t>((i * (n + 3) + n) & 0xFF);
      ++n;
    }
    f00_image = alloc(kScreenBytes);
    title_image = alloc(kScreenBytes);
    upscroll_image = alloc(49664);
    scratch_image = alloc(kScreenBytes);
    text_buffer = alloc(32000);
    std::memset(f00_image, 0, kScreenBytes);
    std::memset(title_image, 0, kScreenBytes);
    std::memset(upscroll_image, 0, 49664);
    std::memset(scratch_image, 0, kScreenBytes);
    std::memset(text_buffer, 0, 32000);
    vga_block = alloc(kGuardBytes + kScreenBytes + kGuardBytes);
    std::memset(vga_block, kGuardValue, kGuardBytes + kScreenBytes + kGuardBytes);
    vga_buffer = vga_block + kGuardBytes;
    std::memset(vga_buffer, 0, kScreenBytes);
    bounce = alloc(kScreenBytes);

    build_wave_tables();

    EXPECT_EQ(xms_detect(), 1);
    EXPECT_EQ(xms_alloc(6400, &xms_anim), 1);
    EXPECT_EQ(xms_alloc(500, &xms_city), 1);
    EXPECT_EQ(xms_alloc(500, &xms_tower), 1);
    std::vector<uint8_t> bytes(kScreenBytes);
    for (int i = 0; i < 100; ++i) {
      for (uint32_t o = 0; o < kScreenBytes; ++o) bytes[o] = anim_pixel(i, o);
      xms_store(xms_anim, static_cast<uint32_t>(i) * 64768, bytes);
      std::vector<uint8_t> pal(768);
      for (int k = 0; k < 768; ++k) pal[static_cast<size_t>(k)] = anim_palette_byte(i, k);
      xms_store(xms_anim, static_cast<uint32_t>(i) * 64768 + 64000, pal);
    }
    for (uint32_t at = 0; at < 500 * 1024; at += kScreenBytes) {
      const uint32_t n_bytes = std::min(kScreenBytes, 500 * 1024 - at);
      bytes.resize(n_bytes);
      for (uint32_t o = 0; o < n_bytes; ++o) bytes[o] = tower_byte(at + o);
      xms_store(xms_tower, at, bytes);
    }
    // The city: a background pattern and three fully transparent layers.
    Picture background(272, 160, 0);
    for (uint32_t o = 0; o < kScreenBytes; ++o) background.bytes[o] = static_cast<uint8_t>(o * 3 + o / 320 + 1);
    put_city(0, background);
    put_city(64000, Picture(213, 142, 0));
    put_city(128000, Picture(272, 150, 0));
    put_city(192000, Picture(272, 104, 16));

    scene = 3;
    scene_switch_pending = 0;

    set_video_mode(0x13);
    tm.machine.set_port_observer([this](uint16_t port, uint8_t value) { outs.push_back({port, value}); });
  }

  ~Scene2dTest() override { tm.machine.set_port_observer(nullptr); }

  // Stores bytes in a block through a conventional buffer, as start-up does.
  void xms_store(XmsBlock block, uint32_t offset, const std::vector<uint8_t>& bytes) {
    ASSERT_LE(bytes.size(), kScreenBytes);
    std::memcpy(bounce, bytes.data(), bytes.size());
    ASSERT_EQ(xms_put(block, offset, bounce, static_cast<uint32_t>(bytes.size())), 1);
  }
  void put_city(uint32_t slot, const Picture& picture) { xms_store(xms_city, slot, picture.bytes); }

  // Sets the clock and calls `frame` from frame_divider 0 until its drawing
  // pass, checking that the passes before it only counted. Returns the
  // number of calls made.
  int draw(void (*frame)(), int divisor, int32_t tick, int32_t start) {
    tick_count = tick;
    scene_start_tick = start;
    frame_divider = 0;
    int calls = 0;
    for (; calls < divisor; ++calls) {
      const size_t outs_before = outs.size();
      frame();
      if (frame_divider == 0) return calls + 1;
      EXPECT_EQ(frame_divider, calls + 1);
      EXPECT_EQ(outs.size(), outs_before) << "a counting pass touched a port";
    }
    ADD_FAILURE() << "no drawing pass within " << divisor << " calls";
    return calls;
  }
  // A drawing pass at a scene time in units of 2^shift ticks, started at tick 0.
  void draw_at(void (*frame)(), int divisor, int shift, int32_t time) {
    outs.clear();
    draw(frame, divisor, time << shift, 0);
  }

  // Mode 13h screen byte.
  uint8_t screen(uint32_t i) { return tm.machine.vga().read_mem(0xA0000 + i); }
  std::vector<uint8_t> screen_copy() {
    std::vector<uint8_t> s(kScreenBytes);
    for (uint32_t i = 0; i < kScreenBytes; ++i) s[i] = screen(i);
    return s;
  }
  std::vector<uint8_t> buffer_copy() const { return std::vector<uint8_t>(vga_buffer, vga_buffer + kScreenBytes); }

  bool guards_intact() const {
    for (uint32_t i = 0; i < kGuardBytes; ++i) {
      if (vga_block[i] != kGuardValue) return false;
      if (vga_block[kGuardBytes + kScreenBytes + i] != kGuardValue) return false;
    }
    return true;
  }

  int count_outs(uint16_t port) const {
    int n = 0;
    for (const auto& o : outs) n += o.first == port ? 1 : 0;
    return n;
  }
  // Palette uploads: set_palette starts each one with index 0 to 0x3C8.
  int uploads() const {
    int n = 0;
    for (const auto& o : outs) n += (o.first == 0x3C8 && o.second == 0) ? 1 : 0;
    return n;
  }
  // The DAC as it would be after uploading `palette` (six bits a component).
  static std::array<uint8_t, 768> dac_of(const uint8_t* palette) {
    std::array<uint8_t, 768> d{};
    for (int i = 0; i < 768; ++i) d[static_cast<size_t>(i)] = static_cast<uint8_t>(palette[i] & 63);
    return d;
  }
  const std::array<uint8_t, 768>& dac() const { return tm.machine.vga().dac(); }

  // ---- the ET4000's 1 MB, for mode 38h ----
  // Reads all 16 banks through the read bank of 0x3CD, then puts the
  // segment select back to what the program set.
  std::vector<uint8_t> et_memory() {
    pc::Vga& vga = tm.machine.vga();
    const uint8_t write_bank = vga.write_bank();
    const uint8_t read_bank = vga.read_bank();
    std::vector<uint8_t> m(1u << 20);
    for (uint32_t bank = 0; bank < 16; ++bank) {
      vga.write_port(0x3CD, static_cast<uint8_t>(bank << 4 | write_bank));
      for (uint32_t o = 0; o < 65536; ++o) m[bank * 65536 + o] = vga.read_mem(0xA0000 + o);
    }
    vga.write_port(0x3CD, static_cast<uint8_t>(read_bank << 4 | write_bank));
    return m;
  }
  // Fills all of the ET4000's memory with one value, keeping the bank.
  void et_fill(uint8_t value) {
    pc::Vga& vga = tm.machine.vga();
    const uint8_t select = static_cast<uint8_t>(vga.read_bank() << 4 | vga.write_bank());
    std::vector<uint8_t> bank_bytes(65536, value);
    for (uint32_t bank = 0; bank < 16; ++bank) {
      vga.write_port(0x3CD, static_cast<uint8_t>(bank));
      vga.write_mem_block(0xA0000, bank_bytes.data(), bank_bytes.size());
    }
    vga.write_port(0x3CD, select);
  }

  test::TestMachine tm;
  uint8_t* vga_block = nullptr;
  uint8_t* bounce = nullptr;
  std::vector<std::pair<uint16_t, uint8_t>> outs;
};

}  // namespace scene2d
