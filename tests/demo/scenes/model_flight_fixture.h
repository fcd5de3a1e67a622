// model_flight_fixture.h - a bound machine in mode 13h with what the model
// flight scene reads: vga_buffer (between guard zones) and cityfa_palette in
// conventional memory, the wave tables, and a model the test builds.
//
// The model's triangles live in the fixture; model_tris and model_tri_count
// point at them for the length of a test. Port writes are recorded so that a
// test can count palette uploads and tell that a counting pass touched
// nothing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "driver/scene_chain.h"
#include "driver/scene_clock.h"
#include "gfx/screens.h"
#include "driver/startup.h"
#include "gfx/display.h"
#include "gfx/palettes.h"
#include "gfx/wave_tables.h"
#include "music/music.h"
#include "obj/model.h"
#include "pc/dos.h"
#include "render3d/triangle_list.h"
#include "scenes/dissolve.h"
#include "scenes/model_flight.h"
#include "support/test_machine.h"

namespace model_flight_test {

constexpr uint32_t kScreenBytes = 64000;
constexpr uint32_t kGuardBytes = 4096;
constexpr uint8_t kGuardValue = 0x5C;

// One model triangle by its three positions; normals and colours stay zero
// (the scene reads only the positions).
struct ModelTriangle {
  std::array<float, 3> p0, p1, p2;
};

class ModelFlightFixture : public ::testing::Test {
 protected:
  ModelFlightFixture() {
    // The tests set tick_count themselves; no interrupt handler adds to it.
    _disable();
    block_ = static_cast<uint8_t*>(farmalloc(kGuardBytes + kScreenBytes + kGuardBytes));
    EXPECT_NE(block_, nullptr);
    std::fill(block_, block_ + kGuardBytes + kScreenBytes + kGuardBytes, kGuardValue);
    vga_buffer = block_ + kGuardBytes;
    std::fill(vga_buffer, vga_buffer + kScreenBytes, 0);
    cityfa_palette = static_cast<uint8_t*>(farmalloc(768));
    EXPECT_NE(cityfa_palette, nullptr);
    for (int i = 0; i < 768; ++i) cityfa_palette[i] = static_cast<uint8_t>(i * 11 + 3);

    build_wave_tables();
    set_model({});

    scene = 6;
    scene_switch_pending = 0;

    set_video_mode(0x13);
    tm.machine.set_port_observer([this](uint16_t port, uint8_t value) { outs.push_back({port, value}); });
  }

  ~ModelFlightFixture() override { tm.machine.set_port_observer(nullptr); }

  // Makes `triangles` the loaded model.
  void set_model(const std::vector<ModelTriangle>& triangles) {
    vertices_.assign(3 * triangles.size() + 3, ModelVertex{});  // never empty, so data() is valid
    for (size_t t = 0; t < triangles.size(); ++t) {
      const std::array<float, 3>* corners[3] = {&triangles[t].p0, &triangles[t].p1, &triangles[t].p2};
      for (size_t j = 0; j < 3; ++j) {
        for (size_t k = 0; k < 3; ++k) vertices_[3 * t + j].position[k] = (*corners[j])[k];
      }
    }
    model_tris = vertices_.data();
    model_tri_count = static_cast<int32_t>(triangles.size());
  }

  // Calls model_flight_frame from frame_divider 0 until its drawing pass
  // (the 10th), with the clock at scene time `st` (8 ticks a unit) from a
  // scene start at tick `start`; checks that the calls before only counted.
  void draw_at(int32_t st, int32_t start = 0) {
    tick_count = start + st * 8;
    scene_start_tick = start;
    frame_divider = 0;
    outs.clear();
    const std::vector<uint8_t> before = buffer();
    for (int call = 1; call < 10; ++call) {
      model_flight_frame();
      ASSERT_EQ(frame_divider, call);
      ASSERT_TRUE(outs.empty()) << "a counting pass touched a port";
      ASSERT_EQ(buffer(), before) << "a counting pass drew";
    }
    model_flight_frame();
    ASSERT_EQ(frame_divider, 0);
  }

  std::vector<uint8_t> buffer() const { return std::vector<uint8_t>(vga_buffer, vga_buffer + kScreenBytes); }
  std::vector<uint8_t> screen() const {
    std::vector<uint8_t> s(kScreenBytes);
    for (uint32_t i = 0; i < kScreenBytes; ++i) s[i] = tm.machine.vga().read_mem(0xA0000 + i);
    return s;
  }
  const std::array<uint8_t, 768>& dac() const { return tm.machine.vga().dac(); }
  // Palette uploads: each starts with index 0 written to port 0x3C8.
  int uploads() const {
    int n = 0;
    for (const auto& o : outs) n += (o.first == 0x3C8 && o.second == 0) ? 1 : 0;
    return n;
  }
  bool guards_intact() const {
    for (uint32_t i = 0; i < kGuardBytes; ++i) {
      if (block_[i] != kGuardValue || block_[kGuardBytes + kScreenBytes + i] != kGuardValue) return false;
    }
    return true;
  }

  test::TestMachine tm;
  std::vector<std::pair<uint16_t, uint8_t>> outs;

 private:
  uint8_t* block_ = nullptr;
  std::vector<ModelVertex> vertices_;
};

}  // namespace model_flight_test
