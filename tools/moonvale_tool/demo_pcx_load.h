// demo_pcx_load.h - the demo's own load_pcx run on a virtual PC, read twice
// over different fillings so that bytes the loader never wrote show up.
// `pcx info`, `pcx decode` and `assets check` judge a picture by what it
// leaves.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/pcx.h"
#include "pc/machine.h"
#include "pcx_verdict.h"

namespace tool {

// A machine for the loaders alone: its drive rooted at `data_dir`, no
// extended memory.
inline pc::MachineConfig quiet_config(const std::string& data_dir) {
  pc::MachineConfig config;
  config.data_dir = data_dir;
  config.xms.installed = false;
  config.xms.extended_kb = 0;
  return config;
}

inline uint32_t pixel_count(int width, int height) {
  return (static_cast<uint32_t>(width) * static_cast<uint32_t>(height)) & 0xFFFFu;  // as the loader counts
}

// Pixels and palette as the demo's loader leaves them.
struct Decoded {
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;
  uint32_t pixels_written = 0;
  int palette_written = 0;
  bool ended_program = false;
};

// The positions below n at which a and b hold the same byte: a word at a
// time where the two agree, as they do wherever the loader wrote.
inline uint32_t same_byte_count(const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint32_t same = 0;
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x == y) {
      same += 8;
      continue;
    }
    for (uint32_t j = i; j < i + 8; ++j) same += a[j] == b[j] ? 1u : 0u;
  }
  for (; i < n; ++i) same += a[i] == b[i] ? 1u : 0u;
  return same;
}

inline Decoded decode(pc::Machine& machine, const std::string& name, int width, int height) {
  const uint32_t count = pixel_count(width, height);
  std::vector<uint8_t> a(count + 1, 0x00), b(count + 1, 0xFF), pa(768, 0x00), pb(768, 0xFF);
  const pc::RunResult result = machine.run([&] {
    load_pcx(name.c_str(), a.data(), static_cast<int16_t>(width), static_cast<int16_t>(height), pa.data());
    load_pcx(name.c_str(), b.data(), static_cast<int16_t>(width), static_cast<int16_t>(height), pb.data());
    return 0;
  });
  Decoded d;
  d.ended_program = result.exited;
  a.resize(count);
  b.resize(count);
  d.pixels_written = same_byte_count(a.data(), b.data(), count);
  d.palette_written = static_cast<int>(same_byte_count(pa.data(), pb.data(), 768));
  d.pixels = std::move(a);
  d.palette = std::move(pa);
  return d;
}

// What the loader's run says about `file` (all its bytes) read at `count`
// pixels.
inline pcx_verdict::LoaderOutcome loader_outcome(const Decoded& d, const std::vector<uint8_t>& file, uint32_t count) {
  pcx_verdict::LoaderOutcome o;
  o.pixel_count = count;
  o.pixels_written = d.pixels_written;
  o.palette_written = d.palette_written;
  o.has_marker = file.size() >= pcx_verdict::kHeaderBytes + 769 && file[file.size() - 769] == 0x0C;
  o.file_palette = o.has_marker && d.palette_written == 768;
  if (o.file_palette) {
    const uint8_t* end_palette = file.data() + file.size() - 768;
    for (size_t i = 0; o.file_palette && i < 768; ++i) o.file_palette = d.palette[i] == (end_palette[i] >> 2);
  }
  return o;
}

}  // namespace tool
