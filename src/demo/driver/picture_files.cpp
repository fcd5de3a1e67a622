// picture_files.cpp - the names and sizes of the pictures start-up loads,
// and where each goes in extended memory.
#include "driver/picture_files.h"

#include "gfx/screens.h"

const PictureFile f00_file = {"f00.pcx", 320, 200};
const PictureFile title_file = {"moonvale.pcx", 320, 200};
const PictureFile upscroll_file = {"upscroll.pcx", 160, 720};

const PictureFile anim_frame_file = {"a\\a%02d.pcx", 320, 200};

const CityLayerFile city_layer_files[CITY_LAYER_COUNT] = {
    {{"citybg.pcx", 272, 160}, 0 * SCREEN_BYTES},
    {{"cityfa.pcx", 213, 142}, 1 * SCREEN_BYTES},
    {{"cityne.pcx", 272, 150}, 2 * SCREEN_BYTES},
    {{"cityfg.pcx", 272, 104}, 3 * SCREEN_BYTES},
};

const TowerStripFile tower_strip_files[TOWER_STRIP_COUNT] = {
    {{"toti0.pcx", 320, 167}, 0},      {{"toti1.pcx", 320, 167}, 53440},  {{"toti2.pcx", 320, 166}, 106880},
    {{"toti3.pcx", 320, 167}, 160000}, {{"toti4.pcx", 320, 167}, 213440},
};
