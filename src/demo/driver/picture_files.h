// picture_files.h - the pictures start-up loads: each file's name and the
// size it asks the loader for, and where each goes. moonvale-tool's `assets
// check` judges a data folder by this very list.
#pragma once

#include <cstdint>

// A picture file: its name on the drive and the size the loader is asked
// for.
struct PictureFile {
  const char* name;
  int16_t width;
  int16_t height;
};
enum { ANIM_FRAME_COUNT = 100, CITY_LAYER_COUNT = 4, TOWER_STRIP_COUNT = 5 };
// The pictures of f00_image, title_image and upscroll_image (of the
// 160-wide upscroll picture the buffer keeps only the first 49664 bytes).
extern const PictureFile f00_file;
extern const PictureFile title_file;
extern const PictureFile upscroll_file;
// The animation frames 0 .. ANIM_FRAME_COUNT - 1, one slot each in
// xms_anim: the name is a pattern of the frame number.
extern const PictureFile anim_frame_file;
// The city layers, each moved to its offset in xms_city as a whole
// SCREEN_BYTES work buffer, their palettes kept apart.
struct CityLayerFile {
  PictureFile picture;
  uint32_t offset;
};
extern const CityLayerFile city_layer_files[CITY_LAYER_COUNT];
// The tower strips, 320 wide, laid end to end in xms_tower: one picture of
// 834 rows.
struct TowerStripFile {
  PictureFile picture;
  uint32_t offset;
};
extern const TowerStripFile tower_strip_files[TOWER_STRIP_COUNT];
