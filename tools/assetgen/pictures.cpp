// pictures.cpp - the built-in set: every picture encoded as PCX, the model
// and the music.
#include <utility>

#include "assetgen.h"
#include "pcx_writer.h"
#include "pictures.h"

namespace assetgen {

std::vector<AssetFile> make_pictures() {
  std::vector<Picture> pictures;
  pictures.push_back(make_f00());
  pictures.push_back(make_title());
  pictures.push_back(make_upscroll());
  // The returned vector lives until its loop ends, so each picture's pixels can be moved out
  // rather than copied.
  for (Picture& p : make_animation()) pictures.push_back(std::move(p));
  for (Picture& p : make_city()) pictures.push_back(std::move(p));
  for (Picture& p : make_tower()) pictures.push_back(std::move(p));

  std::vector<AssetFile> files;
  files.reserve(pictures.size());
  // Files keep the order of the pictures above, each under the name its picture carries.
  for (const Picture& p : pictures) files.push_back({p.name, encode_pcx(p)});
  return files;
}

// Pictures come first, then the model's files, then the song as IMF type 1, whose first two bytes
// hold the length.
std::vector<AssetFile> make_asset_set() {
  std::vector<AssetFile> files = make_pictures();
  for (AssetFile& f : make_model()) files.push_back(std::move(f));
  files.push_back({"music.dat", make_music(MusicLayout::kImf1)});
  return files;
}

}  // namespace assetgen
