// scene_fixture.h - a machine with the start-up buffers of the tunnel,
// terminal and dissolve scenes, for their tests.
//
// The buffers come from the machine's conventional memory (farmalloc), as
// start-up allocates them, so that the display copies and the XMS moves can
// reach them. Every picture, palette and buffer is surrounded by guard bytes
// holding kGuard: a store or a fetch outside a buffer shows up there (or, for
// a read, as a guard value in the result). Pictures and palettes hold known
// patterns (the *_byte functions below), xms_anim is allocated and frames are
// put into it on request; frames never put read as zeros.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "driver/scene_chain.h"
#include "driver/scene_clock.h"
#include "gfx/screens.h"
#include "driver/startup.h"
#include "gfx/display.h"
#include "gfx/wave_tables.h"
#include "music/music.h"
#include "pc/dos.h"
#include "pc/vga.h"
#include "scenes/dissolve.h"
#include "scenes/tunnel.h"
#include "support/test_machine.h"
#include "xms/xms.h"

namespace scene_test {

inline constexpr uint32_t kScreenBytes = 64000;
inline constexpr uint32_t kTextBytes = 32000;
inline constexpr uint32_t kUpscrollBytes = 49664;
inline constexpr uint32_t kPaletteBytes = 768;
inline constexpr uint32_t kAnimSlot = 64768;
inline constexpr uint32_t kGuardBytes = 64;
inline constexpr uint8_t kGuard = 0xC8;  // 200: negative as a signed byte

// Known contents. Each has zeros and bytes of both signs.
inline uint8_t title_byte(uint32_t i) { return static_cast<uint8_t>((i * 37u + (i / 320u) * 11u) >> 1); }
inline uint8_t f00_byte(uint32_t i) { return i % 3u == 0 ? 0 : static_cast<uint8_t>(i * 13u + 5u); }
inline uint8_t upscroll_byte(uint32_t i) { return static_cast<uint8_t>(i * 29u + (i / 160u) * 3u); }
inline uint8_t palette_byte(uint32_t seed, uint32_t n) { return static_cast<uint8_t>(n * 7u + seed * 31u); }
// Animation frame f: its image and its palette (components 0..63).
inline uint8_t anim_byte(uint32_t f, uint32_t i) {
  return static_cast<uint8_t>(i * 3u + (i / 320u) * 5u + f * 17u + 1u);
}
inline uint8_t anim_palette_byte(uint32_t f, uint32_t n) { return static_cast<uint8_t>((n * 5u + f * 3u + 1u) & 63u); }

// One fade step as the palette effect defines it, on entries 1..254.
inline std::vector<uint8_t> faded(const uint8_t* palette) {
  std::vector<uint8_t> out(palette, palette + kPaletteBytes);
  for (uint32_t i = 3; i < 765; ++i) {
    const int8_t lowered = static_cast<int8_t>(static_cast<uint8_t>(out[i] - 1));
    out[i] = lowered <= 0 ? 0 : static_cast<uint8_t>(lowered);
  }
  return out;
}

class SceneFixture : public ::testing::Test {
 protected:
  SceneFixture() {
    build_wave_tables();
    dos_srand(1);

    text_buffer = guarded(kTextBytes, 0);
    vga_buffer = guarded(kScreenBytes, 0);
    scratch_image = guarded(kScreenBytes, 0);
    f00_image = guarded(kScreenBytes, 0);
    title_image = guarded(kScreenBytes, 0);
    upscroll_image = guarded(kUpscrollBytes, 0);
    for (uint32_t i = 0; i < kScreenBytes; ++i) {
      f00_image[i] = f00_byte(i);
      title_image[i] = title_byte(i);
    }
    for (uint32_t i = 0; i < kUpscrollBytes; ++i) upscroll_image[i] = upscroll_byte(i);

    uint8_t** palettes[] = {&f00_palette,    &title_palette,  &upscroll_palette, &citybg_palette, &cityfa_palette,
                            &cityne_palette, &cityfg_palette, &tower_palette,    &anim_palette};
    uint32_t seed = 1;
    for (uint8_t** palette : palettes) {
      *palette = guarded(kPaletteBytes, 0);
      for (uint32_t n = 0; n < kPaletteBytes; ++n) (*palette)[n] = palette_byte(seed, n);
      ++seed;
    }

    EXPECT_EQ(1, xms_detect());
    EXPECT_EQ(1, xms_alloc(6400, &xms_anim));

    scene_switch_pending = 0;  // the scene under test is set up
  }

  // A buffer of `bytes` from conventional memory between two runs of guard
  // bytes, its own bytes set to `fill`.
  uint8_t* guarded(uint32_t bytes, uint8_t fill) {
    auto* block = static_cast<uint8_t*>(farmalloc(bytes + 2 * kGuardBytes));
    EXPECT_NE(nullptr, block);
    for (uint32_t i = 0; i < bytes + 2 * kGuardBytes; ++i) block[i] = kGuard;
    uint8_t* buffer = block + kGuardBytes;
    for (uint32_t i = 0; i < bytes; ++i) buffer[i] = fill;
    guards_.push_back({buffer, bytes});
    return buffer;
  }

  // True when no guard byte of any buffer has changed.
  bool guards_intact() const {
    for (const auto& g : guards_) {
      for (uint32_t i = 1; i <= kGuardBytes; ++i) {
        if (g.buffer[-static_cast<int32_t>(i)] != kGuard || g.buffer[g.bytes + i - 1] != kGuard) return false;
      }
    }
    return true;
  }

  // Stores animation frame f (image and palette, the patterns above) in its
  // slot of xms_anim.
  void put_anim_frame(uint32_t f) {
    uint8_t* work = scratch_image;  // any conventional buffer will do
    std::vector<uint8_t> saved(work, work + kScreenBytes);
    for (uint32_t i = 0; i < kScreenBytes; ++i) work[i] = anim_byte(f, i);
    ASSERT_EQ(1, xms_put(xms_anim, f * kAnimSlot, work, kScreenBytes));
    for (uint32_t n = 0; n < kPaletteBytes; ++n) work[n] = anim_palette_byte(f, n);
    ASSERT_EQ(1, xms_put(xms_anim, f * kAnimSlot + kScreenBytes, work, kPaletteBytes));
    for (uint32_t i = 0; i < kScreenBytes; ++i) work[i] = saved[i];
  }

  // Sets the clock values and calls `frame` until its drawing pass, which is
  // the 60th call from a frame_divider of 0. Returns the number of calls.
  int draw(void (*frame)(), int32_t ticks, int32_t start_ticks) {
    tick_count = ticks;
    scene_start_tick = start_ticks;
    frame_divider = 0;
    for (int call = 1; call <= 60; ++call) {
      frame();
      if (frame_divider == 0) return call;
    }
    return -1;
  }

  pc::Machine& machine() { return tm_.machine; }
  // Vertical retraces begun so far.
  uint64_t refreshes() const { return tm_.host.refreshes; }
  uint8_t screen(uint32_t offset) const { return tm_.machine.vga().read_mem(0xA0000u + offset); }
  uint8_t text_screen(uint32_t offset) const { return tm_.machine.vga().read_mem(0xB8000u + offset); }
  const std::array<uint8_t, 768>& dac() const { return tm_.machine.vga().dac(); }

  // True when the DAC shows `palette` (the DAC keeps six bits a component).
  bool dac_shows(const uint8_t* palette) const {
    for (uint32_t n = 0; n < kPaletteBytes; ++n) {
      if (dac()[n] != (palette[n] & 63)) return false;
    }
    return true;
  }

  // Moves the clock just past the end of the next vertical retrace, into
  // the shown part of a frame.
  void move_into_shown_lines() {
    const uint64_t frame = pc::VgaTiming::frame_index(machine().clock().cycles());
    machine().clock().jump_to(pc::VgaTiming::retrace_end(frame + 1) + 100);
    machine().spend(0);  // announces the refreshes and timer ticks passed over
  }

 private:
  struct Guarded {
    uint8_t* buffer;
    uint32_t bytes;
  };

  // A fast machine: a drawing pass takes well under one refresh.
  static pc::MachineConfig fast_config() {
    pc::MachineConfig config;
    config.speed = 8.0;
    return config;
  }

  test::TestMachine tm_{fast_config()};
  std::vector<Guarded> guards_;
};

}  // namespace scene_test
