// placeholders.cpp - stand-ins for the model and the song, linked weakly:
// the real make_model() and make_music() replace them wherever they are
// linked in.
#include <string>

#include "assetgen.h"

namespace assetgen {

__attribute__((weak)) std::vector<AssetFile> make_model() {
  const std::string obj =
      "# stand-in model: one triangle\n"
      "mtllib vazuzor.mtl\n"
      "g placeholder\n"
      "usemtl plain\n"
      "v -1.0 0.0 0.0\n"
      "v 1.0 0.0 0.0\n"
      "v 0.0 1.5 0.0\n"
      "f 1 2 3\n";
  const std::string mtl =
      "newmtl plain\n"
      "Kd 0.8 0.8 0.8\n";
  return {{"vazuzor.obj", std::vector<uint8_t>(obj.begin(), obj.end())},
          {"vazuzor.mtl", std::vector<uint8_t>(mtl.begin(), mtl.end())}};
}

__attribute__((weak)) std::vector<uint8_t> make_music(MusicLayout layout) {
  // A few notes on channel 0: a plain organ voice, then C E G C with rests.
  struct Write {
    uint8_t reg, value;
    uint16_t delay;  // in 1/560 s
  };
  std::vector<Write> writes = {
      {0x01, 0x20, 0}, {0x20, 0x01, 0}, {0x23, 0x01, 0}, {0x40, 0x10, 0}, {0x43, 0x00, 0},
      {0x60, 0xF2, 0}, {0x63, 0xF2, 0}, {0x80, 0x54, 0}, {0x83, 0x54, 0}, {0xC0, 0x01, 0},
  };
  const uint16_t notes[4][2] = {{0x158, 4}, {0x1B1, 4}, {0x204, 4}, {0x158, 5}};  // f-number, block
  for (const auto& n : notes) {
    writes.push_back({0xA0, static_cast<uint8_t>(n[0] & 0xFF), 0});
    writes.push_back({0xB0, static_cast<uint8_t>(0x20 | (n[1] << 2) | (n[0] >> 8)), 140});
    writes.push_back({0xB0, static_cast<uint8_t>((n[1] << 2) | (n[0] >> 8)), 40});
  }

  std::vector<uint8_t> out;
  if (layout == MusicLayout::kImf0 || layout == MusicLayout::kImf1) {
    // Type 1 starts with the length of its records; type 0 is told apart by
    // a first record that writes 0 to register 0.
    out.resize(layout == MusicLayout::kImf1 ? 2 : 4, 0);
    for (const Write& w : writes) {
      out.push_back(w.reg);
      out.push_back(w.value);
      out.push_back(static_cast<uint8_t>(w.delay & 0xFF));
      out.push_back(static_cast<uint8_t>(w.delay >> 8));
    }
    if (layout == MusicLayout::kImf1) {
      const size_t length = out.size() - 2;
      out[0] = static_cast<uint8_t>(length & 0xFF);
      out[1] = static_cast<uint8_t>(length >> 8);
    }
    return out;
  }
  // DRO: delays in milliseconds.
  auto ms = [](uint16_t ticks) { return static_cast<uint32_t>(ticks) * 1000u / 560u; };
  auto put32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  static const uint8_t kSignature[8] = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
  out.assign(kSignature, kSignature + 8);
  if (layout == MusicLayout::kDro1) {
    std::vector<uint8_t> data;
    uint32_t total = 0;
    for (const Write& w : writes) {
      if (w.reg <= 0x04) data.push_back(0x04);
      data.push_back(w.reg);
      data.push_back(w.value);
      for (uint32_t d = ms(w.delay); d > 0;) {
        const uint32_t step = d > 256 ? 256 : d;
        data.push_back(0x00);
        data.push_back(static_cast<uint8_t>(step - 1));
        d -= step;
        total += step;
      }
    }
    out.insert(out.end(), {0x00, 0x00, 0x01, 0x00});
    put32(total);
    put32(static_cast<uint32_t>(data.size()));
    put32(0);  // hardware type: OPL2
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
  // DRO 2.0: a codemap of the registers used, then (index, value) pairs.
  std::vector<uint8_t> codemap;
  std::vector<uint8_t> data;
  uint32_t total = 0;
  for (const Write& w : writes) {
    size_t index = 0;
    while (index < codemap.size() && codemap[index] != w.reg) ++index;
    if (index == codemap.size()) codemap.push_back(w.reg);
    data.push_back(static_cast<uint8_t>(index));
    data.push_back(w.value);
    for (uint32_t d = ms(w.delay); d > 0;) {
      const uint32_t step = d > 256 ? 256 : d;
      data.push_back(0x7E);  // short delay code
      data.push_back(static_cast<uint8_t>(step - 1));
      d -= step;
      total += step;
    }
  }
  out.insert(out.end(), {0x02, 0x00, 0x00, 0x00});
  put32(static_cast<uint32_t>(data.size() / 2));
  put32(total);
  out.push_back(0);     // hardware type
  out.push_back(0);     // format
  out.push_back(0);     // compression
  out.push_back(0x7E);  // short delay code
  out.push_back(0x7F);  // long delay code
  out.push_back(static_cast<uint8_t>(codemap.size()));
  out.insert(out.end(), codemap.begin(), codemap.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace assetgen
