// startup.cpp - everything before the screens: extended memory, the model,
// the 112 pictures, the random seed and the wave tables, each step reported
// on the console.
#include "driver/startup.h"

#include <cstdio>

#include "gfx/pcx.h"
#include "gfx/screens.h"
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

// The palette each city layer's file leaves, in city_layer_files' order.
static uint8_t** const city_layer_palettes[CITY_LAYER_COUNT] = {&citybg_palette, &cityfa_palette, &cityne_palette,
                                                                 &cityfg_palette};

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
  f00_image = allocate_buffer(SCREEN_BYTES, &ok);
  title_image = allocate_buffer(SCREEN_BYTES, &ok);
  upscroll_image = allocate_buffer(49664, &ok);
  if (ok == 0) return out_of_memory();

  load_pcx(f00_file.name, f00_image, f00_file.width, f00_file.height, f00_palette);
  load_pcx(title_file.name, title_image, title_file.width, title_file.height, title_palette);
  load_pcx(upscroll_file.name, upscroll_image, upscroll_file.width, upscroll_file.height, upscroll_palette);

  anim_palette = allocate_buffer(768, &ok);
  scratch_image = allocate_buffer(SCREEN_BYTES, &ok);
  if (ok == 0) return out_of_memory();

  char name[16];
  for (int16_t i = 0; i < ANIM_FRAME_COUNT; ++i) {
    uint8_t* work = allocate_buffer(SCREEN_BYTES, &ok);
    if (ok == 0) return out_of_memory();
    std::snprintf(name, sizeof name, anim_frame_file.name, static_cast<int>(i));
    load_pcx(name, work, anim_frame_file.width, anim_frame_file.height, anim_palette);
    const uint32_t slot = static_cast<uint32_t>(i) * ANIM_SLOT_BYTES;
    xms_put(xms_anim, slot, work, SCREEN_BYTES);
    xms_put(xms_anim, slot + SCREEN_BYTES, anim_palette, 768);
    farfree(work);
  }

  uint8_t* work = allocate_buffer(SCREEN_BYTES, &ok);
  if (ok == 0) return out_of_memory();
  for (int16_t i = 0; i < CITY_LAYER_COUNT; ++i) {
    const CityLayerFile* layer = &city_layer_files[i];
    load_pcx(layer->picture.name, work, layer->picture.width, layer->picture.height, *city_layer_palettes[i]);
    xms_put(xms_city, layer->offset, work, SCREEN_BYTES);
  }
  farfree(work);

  work = allocate_buffer(SCREEN_BYTES, &ok);
  if (ok == 0) return out_of_memory();
  for (int16_t i = 0; i < TOWER_STRIP_COUNT; ++i) {
    const TowerStripFile* strip = &tower_strip_files[i];
    load_pcx(strip->picture.name, work, strip->picture.width, strip->picture.height, tower_palette);
    xms_put(xms_tower, strip->offset, work, static_cast<uint32_t>(strip->picture.width * strip->picture.height));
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

void startup_state_reset() {
  uint8_t** pointers[] = {&f00_palette,    &title_palette, &upscroll_palette, &citybg_palette,
                          &cityfa_palette, &cityne_palette, &cityfg_palette,  &tower_palette,
                          &anim_palette,   &f00_image,      &title_image,     &upscroll_image,
                          &scratch_image};
  for (uint8_t** pointer : pointers) *pointer = nullptr;
  xms_anim = 0;
  xms_city = 0;
  xms_tower = 0;
  for (int16_t k = 0; k < 3; ++k) {
    bmin[k] = 0.0f;
    bmax[k] = 0.0f;
  }
  blocks_allocated = 0;
}
