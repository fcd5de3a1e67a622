// assetgen.h - the built-in asset set, made by our own code from fixed seeds.
//
// Every function is deterministic: the same bytes on every run and host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

// One file of the set, named as the demo opens it ("a/a00.pcx", lower case,
// '/' between folders).
struct AssetFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The 112 pictures as standard 256-colour PCX files.
std::vector<AssetFile> make_pictures();

// vazuzor.obj and the MTL library it names.
std::vector<AssetFile> make_model();

// The song as the demo's music.dat in one of the four layouts.
enum class MusicLayout { kImf0, kImf1, kDro1, kDro2 };
std::vector<uint8_t> make_music(MusicLayout layout);

// The whole set: pictures, model and music.dat (IMF type 1).
std::vector<AssetFile> make_asset_set();

}  // namespace assetgen
