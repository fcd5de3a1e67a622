// startup.h - the pictures, palettes and extended memory blocks that start-up
// loads and every scene reads.
#pragma once

#include <cstdint>

#include "driver/picture_files.h"
#include "xms/xms.h"

// Palettes, 768 bytes each.
extern uint8_t* f00_palette;
extern uint8_t* title_palette;
extern uint8_t* upscroll_palette;
extern uint8_t* citybg_palette;
extern uint8_t* cityfa_palette;  // also the working palette of scenes 2, 5, 6
extern uint8_t* cityne_palette;
extern uint8_t* cityfg_palette;
extern uint8_t* tower_palette;
extern uint8_t* anim_palette;    // of the animation frame loaded or fetched last

// Pictures, one byte a pixel.
extern uint8_t* f00_image;       // 320x200
extern uint8_t* title_image;     // 320x200
extern uint8_t* upscroll_image;  // the first 49664 bytes of the 160-wide picture
extern uint8_t* scratch_image;   // SCREEN_BYTES work image for XMS fetches

// Extended memory: 100 animation slots of ANIM_SLOT_BYTES (image then
// palette), four city layers of SCREEN_BYTES each end to end, five tower
// strips end to end.
static const uint32_t ANIM_SLOT_BYTES = 64768;  // a 320x200 picture, then its 768-byte palette
extern XmsBlock xms_anim;
extern XmsBlock xms_city;
extern XmsBlock xms_tower;

// Bounding box of the model, filled by the model loader.
extern float bmin[3];
extern float bmax[3];

// Start-up: returns 1 when everything is loaded, else 0 with the value
// demo_main returns in *result (1 for the extended memory failures, -1 when
// the model cannot be converted). Blocks already allocated are freed first.
int16_t startup_load(int* result);
// Shutdown: frees the three blocks in order, then scratch_image.
void startup_release();

// Back to the values the program is loaded with (demo_state_reset).
void startup_state_reset();
