// The built-in pictures as the demo's loader and scenes see them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assetgen/assetgen.h"
#include "app/builtin_assets.h"
#include "gfx/pcx.h"
#include "moonvale_tool/assets_check.h"
#include "support/test_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The pictures the demo loads, as its start-up lists them, and whether the
// loader ends on the palette at the end of the file.
using Spec = tool::assets_check::PictureSpec;
std::vector<Spec> specs() { return tool::assets_check::picture_specs(); }

const pc::EmbeddedFile* builtin(const std::string& name) {
  for (size_t i = 0; i < assets::builtin_file_count(); ++i) {
    if (name == assets::builtin_files()[i].name) return &assets::builtin_files()[i];
  }
  return nullptr;
}

struct Loaded {
  Bytes pixels, palette;
  bool all_pixels = false, all_palette = false;
};

// Runs the demo's loader twice over different fillings: a byte it did not
// write differs between the two.
Loaded load(const std::string& name, int width, int height) {
  test::TestMachine tm;
  tm.machine.drive().set_embedded(assets::builtin_files(), assets::builtin_file_count());
  const size_t count = (static_cast<uint32_t>(width) * static_cast<uint32_t>(height)) & 0xFFFFu;
  Bytes a(count, 0x00), b(count, 0xFF), pa(768, 0x00), pb(768, 0xFF);
  load_pcx(name.c_str(), a.data(), static_cast<int16_t>(width), static_cast<int16_t>(height), pa.data());
  load_pcx(name.c_str(), b.data(), static_cast<int16_t>(width), static_cast<int16_t>(height), pb.data());
  return {a, pa, a == b, pa == pb};
}

Loaded load(const Spec& s) { return load(s.name, s.width, s.height); }

int le16(const pc::EmbeddedFile* f, size_t at) { return f->data[at] | (f->data[at + 1] << 8); }

TEST(AssetsPictures, EveryPictureDecodesThroughTheLoaderToItsSize) {
  // Three stills, 100 animation frames, four city layers, five tower strips;
  // only in upscroll.pcx and cityfa.pcx does the loader stop short of the
  // file's palette.
  ASSERT_EQ(specs().size(), 112u);
  for (const Spec& s : specs()) EXPECT_EQ(s.file_palette, s.name != "upscroll.pcx" && s.name != "cityfa.pcx") << s.name;
  for (const Spec& s : specs()) {
    SCOPED_TRACE(s.name);
    const pc::EmbeddedFile* f = builtin(s.name);
    ASSERT_NE(f, nullptr);
    // A standard 256-colour PCX of the demo's size, small enough for the
    // loader's 16-bit file size.
    ASSERT_GT(f->size, 128u + 769u);
    EXPECT_LT(f->size, 65536u);
    EXPECT_EQ(f->data[0], 10);
    EXPECT_EQ(f->data[1], 5);
    EXPECT_EQ(f->data[2], 1);
    EXPECT_EQ(f->data[3], 8);
    EXPECT_EQ(f->data[65], 1);
    EXPECT_EQ(le16(f, 8) + 1, s.width);
    EXPECT_EQ(le16(f, 10) + 1, s.height);
    EXPECT_EQ(le16(f, 66) % 2, 0);
    EXPECT_GE(le16(f, 66), s.width);
    EXPECT_EQ(f->data[f->size - 769], 0x0C);

    const Loaded l = load(s);
    EXPECT_TRUE(l.all_pixels);
    EXPECT_TRUE(l.all_palette);
    if (s.file_palette) {
      Bytes file_palette(768);
      for (size_t i = 0; i < 768; ++i) file_palette[i] = static_cast<uint8_t>(f->data[f->size - 768 + i] >> 2);
      EXPECT_EQ(l.palette, file_palette);
    }
  }
}

// The tunnel reads texel c as the multiplier (3 - c) OR (W >> 1) of its
// pattern: 4 gives 0xFF whatever the wave (the rings), 3 gives the wave
// itself (the letters' shimmer). It samples every other column and shows a
// picture row four screen rows tall; rows 50..299 scroll onto the screen
// after the first 50, which it shows at once.
TEST(AssetsPictures, UpscrollIsRingsAndHeavyLettersWhereTheTunnelReads) {
  const Loaded l = load("upscroll.pcx", 160, 720);
  ASSERT_EQ(l.pixels.size(), 49664u);
  auto texel = [&](int column, int row) { return l.pixels[static_cast<size_t>(row * 160 + 2 * column)]; };
  int letters = 0;
  for (size_t i = 0; i < l.pixels.size(); ++i) {
    const uint8_t v = l.pixels[i];
    ASSERT_TRUE(v == 3 || v == 4) << i;
    if (v == 3) {
      ++letters;
      const int row = static_cast<int>(i / 160);
      EXPECT_TRUE(row >= 50 && row < 300) << row;
      // The words keep to the walls: the middle 80 screen pixels, where the
      // far end of the tunnel swallows any letter, stay rings.
      const int column = static_cast<int>(i % 160) / 2;
      EXPECT_TRUE(column < 30 || column >= 50) << column;
    }
  }
  EXPECT_GT(letters, 3000);
  // Strokes at least four texels across and four rows down (16 x 16 screen
  // pixels): thinner ones are lost in the shimmer. `is_letter(i)` walks one
  // row or one column of n texels.
  auto strokes_are_heavy = [](int n, auto is_letter) {
    int run = 0;
    for (int i = 0; i <= n; ++i) {
      if (i < n && is_letter(i)) {
        ++run;
        continue;
      }
      if (run != 0 && run < 4) return false;
      run = 0;
    }
    return true;
  };
  for (int row = 0; row < 310; ++row) {
    EXPECT_TRUE(strokes_are_heavy(80, [&](int column) { return texel(column, row) == 3; })) << "row " << row;
  }
  for (int column = 0; column < 80; ++column) {
    EXPECT_TRUE(strokes_are_heavy(310, [&](int row) { return texel(column, row) == 3; })) << "column " << column;
  }
}

// Palettes where the scenes bring pictures together.
TEST(AssetsPictures, PalettesAgreeWhereTheScenesMeet) {
  const Loaded title = load("moonvale.pcx", 320, 200);
  const Loaded bg = load("citybg.pcx", 272, 160);
  // The title's letters keep their colours when merged over the city.
  EXPECT_TRUE(std::equal(title.palette.begin() + 3 * 128, title.palette.end(), bg.palette.begin() + 3 * 128));
  // The merge takes title colours 0..7 and 128..255 by OR: the title's
  // background stays out of 1..7, so only the letters are merged.
  int letters = 0;
  for (uint8_t v : title.pixels) {
    EXPECT_FALSE(v >= 1 && v <= 7);
    letters += v >= 128;
  }
  EXPECT_GT(letters, 3000);
  // The city layers stay below 128, the lettering's range.
  const Spec layers[] = {{"citybg.pcx", 272, 160, true}, {"cityne.pcx", 272, 150, true}, {"cityfg.pcx", 272, 104, true}};
  for (const Spec& s : layers) {
    for (uint8_t v : load(s).pixels) ASSERT_LT(v, 128) << s.name;
  }
  // The five tower strips carry one palette; entry 0 (never rotated) is black.
  const Bytes tower = load("toti4.pcx", 320, 167).palette;
  const int rows[4] = {167, 167, 166, 167};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(load("toti" + std::to_string(i) + ".pcx", 320, rows[i]).palette, tower);
  EXPECT_EQ(tower[0] | tower[1] | tower[2], 0);
}

// Columns x and x + period are where a scrolling layer meets its own copy.
TEST(AssetsPictures, CityLayersTileAtTheirPeriods) {
  struct Layer {
    const char* name;
    int width, height, period;
    int transparent;  // -1: the layer is a silhouette of its non-zero pixels
    int solid_from;   // rows from here down have no transparent pixel
  } layers[] = {
      {"cityfa.pcx", 213, 142, 193, 0, 142},  // its window holes are meant
      {"cityne.pcx", 272, 150, 272, 0, 95},
      {"cityfg.pcx", 272, 104, 240, 16, 59},
  };
  for (const Layer& layer : layers) {
    SCOPED_TRACE(layer.name);
    const Loaded l = load(layer.name, layer.width, layer.height);
    auto at = [&](int x, int y) { return l.pixels[static_cast<size_t>(y * layer.width + x)]; };
    // Where a column and its copy both lie in the picture they agree.
    for (int x = 0; x + layer.period < layer.width; ++x) {
      for (int y = 0; y < layer.height; ++y) ASSERT_EQ(at(x, y), at(x + layer.period, y)) << x << "," << y;
    }
    // Across the join (column period - 1 next to column 0) the picture
    // changes no more than between any two neighbouring columns inside it.
    auto differ = [&](int a, int b) {
      int n = 0;
      for (int y = 0; y < layer.height; ++y) n += at(a, y) != at(b, y);
      return n;
    };
    int worst = 0;
    for (int x = 0; x + 1 < layer.period; ++x) worst = std::max(worst, differ(x, x + 1));
    EXPECT_LE(differ(layer.period - 1, 0), worst);
    // The lower rows that the scene never clears are covered everywhere.
    for (int y = layer.solid_from; y < layer.height; ++y) {
      for (int x = 0; x < layer.width; ++x) ASSERT_NE(at(x, y), layer.transparent) << x << "," << y;
    }
  }
}

TEST(AssetsPictures, AnimationLoopsFromFrameNinetyNineIntoFrameZero) {
  std::vector<Loaded> frames;
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "a/a%02d.pcx", i);
    frames.push_back(load(name, 320, 200));
    ASSERT_TRUE(frames.back().all_pixels) << name;
  }
  auto changed = [&](int a, int b) {
    int n = 0;
    for (size_t i = 0; i < 64000; ++i) n += frames[static_cast<size_t>(a)].pixels[i] != frames[static_cast<size_t>(b)].pixels[i];
    return n;
  };
  auto palette_step = [&](int a, int b) {
    int n = 0;
    for (size_t i = 0; i < 768; ++i) n += std::abs(frames[static_cast<size_t>(a)].palette[i] - frames[static_cast<size_t>(b)].palette[i]);
    return n;
  };
  int least = 64000, most = 0, palette_most = 0;
  for (int i = 0; i + 1 < 100; ++i) {
    least = std::min(least, changed(i, i + 1));
    most = std::max(most, changed(i, i + 1));
    palette_most = std::max(palette_most, palette_step(i, i + 1));
  }
  EXPECT_GT(least, 0);  // every frame moves
  const int loop = changed(99, 0);
  EXPECT_GE(loop, least);
  EXPECT_LE(loop, most);
  EXPECT_LE(palette_step(99, 0), palette_most);
  // Half a loop apart the picture has moved on further than from any frame
  // to the next: it does not repeat within the loop.
  EXPECT_GT(changed(0, 50), most);
}

TEST(AssetsPictures, AnimationHighNibblesDrawACharacterPicture) {
  // The terminal scene samples every fourth pixel and row and uses the high
  // nibble as a signed number: the frame must give it several regions.
  const Loaded l = load("a/a00.pcx", 320, 200);
  int seen[16] = {};
  int edges = 0;
  for (int r = 0; r < 50; ++r) {
    for (int c = 0; c < 80; ++c) {
      const int q = l.pixels[static_cast<size_t>(4 * r * 320 + 4 * c)] >> 4;
      ++seen[q];
      if (c > 0) edges += q != (l.pixels[static_cast<size_t>(4 * r * 320 + 4 * (c - 1))] >> 4);
    }
  }
  int kinds = 0;
  for (int n : seen) kinds += n >= 40;
  EXPECT_GE(kinds, 4);
  EXPECT_GT(edges, 200);   // not a flat fill
  EXPECT_LT(edges, 2400);  // not noise: regions of many cells
}

TEST(AssetsPictures, TowerStripsJoinSeamlessly) {
  const int rows[5] = {167, 167, 166, 167, 167};
  Bytes tall;
  std::vector<int> joins;
  for (int i = 0; i < 5; ++i) {
    const Loaded l = load("toti" + std::to_string(i) + ".pcx", 320, rows[i]);
    if (i > 0) joins.push_back(static_cast<int>(tall.size() / 320));
    tall.insert(tall.end(), l.pixels.begin(), l.pixels.end());
  }
  ASSERT_EQ(tall.size(), 320u * 834u);
  auto differ = [&](int a, int b) {
    int n = 0;
    for (int x = 0; x < 320; ++x) n += tall[static_cast<size_t>(a * 320 + x)] != tall[static_cast<size_t>(b * 320 + x)];
    return n;
  };
  // The structure runs through every join: the tower's rows there change no
  // more than neighbouring rows do within the strips around it.
  for (int j : joins) {
    SCOPED_TRACE(j);
    int worst = 0;
    for (int y = j - 30; y < j + 30; ++y) {
      if (y + 1 != j) worst = std::max(worst, differ(y, y + 1));
    }
    EXPECT_LE(differ(j - 1, j), worst);
    int tower = 0;  // the tower itself crosses the join
    for (int x = 130; x < 190; ++x) tower += tall[static_cast<size_t>(j * 320 + x)] != 0;
    EXPECT_GT(tower, 40);
  }
}

// FNV-1a over names and bytes.
uint64_t hash_files(const std::vector<assetgen::AssetFile>& files) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  for (const assetgen::AssetFile& f : files) {
    for (char c : f.name) mix(static_cast<uint8_t>(c));
    mix(0);
    for (uint8_t b : f.bytes) mix(b);
  }
  return h;
}

TEST(AssetsSet, GeneratorIsDeterministicAndBuiltIn) {
  const std::vector<assetgen::AssetFile> first = assetgen::make_asset_set();
  const std::vector<assetgen::AssetFile> second = assetgen::make_asset_set();
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].name, second[i].name);
    EXPECT_TRUE(first[i].bytes == second[i].bytes) << first[i].name;
  }
  // The program's built-in drive holds exactly what the generator makes.
  ASSERT_EQ(assets::builtin_file_count(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    const pc::EmbeddedFile& e = assets::builtin_files()[i];
    EXPECT_EQ(first[i].name, e.name);
    EXPECT_TRUE(Bytes(e.data, e.data + e.size) == first[i].bytes) << e.name;
  }
  // 112 pictures, the model with its library, the music.
  const std::vector<assetgen::AssetFile> pictures = assetgen::make_pictures();
  EXPECT_EQ(pictures.size(), 112u);
  // The same pictures on every host and compiler: the generator uses no
  // library maths (gcc -O0, gcc -O3 -march=native and clang -O2 agree).
  EXPECT_EQ(hash_files(pictures), 0x2d8333f1914a24f5ull) << std::hex << hash_files(pictures);
}

}  // namespace
