// startup.cpp - everything before the screens: extended memory, the model,
// the 112 pictures, the random seed and the wave tables, each step reported
// on the console.
#include "driver/startup.h"

#include <cstdio>

#include "gfx/pcx.h"
#include "gfx/wave_tables.h"
#include "obj/model.h"
#include "pc/dos.h"

uint8_t* f00_palette = nullptr;
uint8_t* title_palette = nullptr;
uint8_t* upscroll_palette = nullptr;
uint8_t* citybg_palette = nullptr;
uint8_t* cityfa_palette = nullptr;
uint8_t* cityne_palette = nullptr;
uint8_t* cityfg_palette = nullptr;
uint8_t* tower_palette = nullptr;
uint8_t* anim_palette = nullptr;

uint8_t* f00_image = nullptr;
uint8_t* title_image = nullptr;
uint8_t* upscroll_image = nullptr;
uint8_t* scratch_image = nullptr;

XmsBlock xms_anim = 0;
XmsBlock xms_city = 0;
XmsBlock xms_tower = 0;

float bmin[3] = {0.0f, 0.0f, 0.0f};
float bmax[3] = {0.0f, 0.0f, 0.0f};

static const uint32_t ANIM_SLOT_BYTES = 64768;

struct CityLayerFile {
  const char* name;
  int16_t width;
  int16_t height;
  uint8_t** palette;
  uint32_t offset;
};

// The four layers, each moved as a whole 64000-byte work buffer.
static const CityLayerFile city_layer_files[4] = {
    {"citybg.pcx", 272, 160, &citybg_palette, 0},
    {"cityfa.pcx", 213, 142, &cityfa_palette, 64000},
    {"cityne.pcx", 272, 150, &cityne_palette, 128000},
    {"cityfg.pcx", 272, 104, &cityfg_palette, 192000},
};

struct TowerStripFile {
  const char* name;
  int16_t height;
  uint32_t offset;
};

// Five 320-wide strips laid end to end: one picture of 834 rows.
static const TowerStripFile tower_strip_files[5] = {
    {"toti0.pcx", 167, 0},      {"toti1.pcx", 167, 53440},  {"toti2.pcx", 166, 106880},
    {"toti3.pcx", 167, 160000}, {"toti4.pcx", 167, 213440},
};

// Blocks allocated so far, so that an early exit can hand them back: a block
// left allocated would stay lost to every later program until a reboot.
static int16_t blocks_allocated = 0;

static void print_free_memory() {
  uint16_t largest_kb = 0;
  uint16_t total_kb = 0;
  xms_query_free(&largest_kb, &total_kb);
  cprintf("Free memory: max=%u KB, total=%u KB.\n", static_cast<unsigned>(largest_kb),
          static_cast<unsigned>(total_kb));
  cprintf("\n");
}

// A failed query leaves the places as they were: zero.
static void print_block_info(const char* label, XmsBlock handle) {
  uint8_t lock_count = 0;
  uint8_t free_handles = 0;
  uint16_t size_kb = 0;
  xms_handle_info(handle, &lock_count, &free_handles, &size_kb);
  cprintf("%s", label);
  cprintf("lock counter=%u, ", static_cast<unsigned>(lock_count));
  cprintf("available handle=%u, ", static_cast<unsigned>(free_handles));
  cprintf("size=%u KB.\n", static_cast<unsigned>(size_kb));
}

static void free_blocks() {
  if (blocks_allocated >= 1) xms_free(xms_anim);
  if (blocks_allocated >= 2) xms_free(xms_city);
  if (blocks_allocated >= 3) xms_free(xms_tower);
  blocks_allocated = 0;
}

static int16_t allocate_block(uint16_t size_kb, XmsBlock* handle) {
  if (xms_alloc(size_kb, handle) == 0) {
    cprintf("xms alloc failed!\n");
    free_blocks();
    return 0;
  }
  blocks_allocated = static_cast<int16_t>(blocks_allocated + 1);
  return 1;
}

// The picture buffers are the program's to check: without them every scene
// would write through a null pointer.
static uint8_t* allocate_buffer(uint32_t bytes, int16_t* ok) {
  uint8_t* buffer = static_cast<uint8_t*>(farmalloc(bytes));
  if (buffer == nullptr) *ok = 0;
  return buffer;
}

static int16_t out_of_memory() {
  cprintf("\nnot enough conventional memory for the pictures\n");
  free_blocks();
  return 0;
}

int16_t startup_load(int* result) {
  if (xms_detect() == 0) {
    cprintf("Unable to find XMS driver.\n");
    *result = 1;
    return 0;
  }
  cprintf("XMS Version: %x\n", static_cast<unsigned>(xms_version()));
  print_free_memory();
  cprintf("allocating xms...\n");

  *result = 1;
  // Whatever ends the program from here on (the model loader's exit, a
  // screen that cannot be allocated, a music file that does not open) hands
  // back the blocks still allocated; after the shutdown's release there are
  // none left and the handler does nothing.
  dos_atexit(free_blocks);
  if (allocate_block(6400, &xms_anim) == 0) return 0;
  print_block_info("Anim Block info: ", xms_anim);
  print_free_memory();
  if (allocate_block(500, &xms_city) == 0) return 0;
  print_block_info("City Block info: ", xms_city);
  print_free_memory();
  if (allocate_block(500, &xms_tower) == 0) return 0;
  print_block_info("Tower Block info: ", xms_tower);
  print_free_memory();

  if (model_load(bmin, bmax, "vazuzor.obj") == 0) {
    cprintf("failed to load & conv 3d model\n");
    free_blocks();
    *result = -1;
    return 0;
  }

  cprintf("allocating mem and loading pcx");
  int16_t ok = 1;
  f00_palette = allocate_buffer(768, &ok);
  title_palette = allocate_buffer(768, &ok);
  upscroll_palette = allocate_buffer(768, &ok);
  citybg_palette = allocate_buffer(768, &ok);
  cityfa_palette = allocate_buffer(768, &ok);
  cityne_palette = allocate_buffer(768, &ok);
  cityfg_palette = allocate_buffer(768, &ok);
  tower_palette = allocate_buffer(768, &ok);
  f00_image = allocate_buffer(64000, &ok);
  title_image = allocate_buffer(64000, &ok);
  upscroll_image = allocate_buffer(49664, &ok);
  if (ok == 0) return out_of_memory();

  load_pcx("f00.pcx", f00_image, 320, 200, f00_palette);
  load_pcx("moonvale.pcx", title_image, 320, 200, title_palette);
  load_pcx("upscroll.pcx", upscroll_image, 160, 720, upscroll_palette);

  anim_palette = allocate_buffer(768, &ok);
  scratch_image = allocate_buffer(64000, &ok);
  if (ok == 0) return out_of_memory();

  char name[16];
  for (int16_t i = 0; i < 100; ++i) {
    uint8_t* work = allocate_buffer(64000, &ok);
    if (ok == 0) return out_of_memory();
    std::snprintf(name, sizeof name, "a\\a%02d.pcx", static_cast<int>(i));
    load_pcx(name, work, 320, 200, anim_palette);
    const uint32_t slot = static_cast<uint32_t>(i) * ANIM_SLOT_BYTES;
    xms_put(xms_anim, slot, work, 64000);
    xms_put(xms_anim, slot + 64000, anim_palette, 768);
    farfree(work);
  }

  uint8_t* work = allocate_buffer(64000, &ok);
  if (ok == 0) return out_of_memory();
  for (int16_t i = 0; i < 4; ++i) {
    const CityLayerFile* layer = &city_layer_files[i];
    load_pcx(layer->name, work, layer->width, layer->height, *layer->palette);
    xms_put(xms_city, layer->offset, work, 64000);
  }
  farfree(work);

  work = allocate_buffer(64000, &ok);
  if (ok == 0) return out_of_memory();
  for (int16_t i = 0; i < 5; ++i) {
    const TowerStripFile* strip = &tower_strip_files[i];
    load_pcx(strip->name, work, 320, strip->height, tower_palette);
    xms_put(xms_tower, strip->offset, work, static_cast<uint32_t>(320 * strip->height));
  }
  farfree(work);

  cprintf("pcxs loaded\n");
  dos_srand(static_cast<unsigned>(dos_time()));
  build_wave_tables();
  *result = 0;
  return 1;
}

void startup_release() {
  xms_free(xms_anim);
  xms_free(xms_city);
  xms_free(xms_tower);
  blocks_allocated = 0;
  farfree(scratch_image);
  scratch_image = nullptr;
}
