// model_flight.cpp - scene 6, the model flight.
//
// Every drawn frame clears vga_buffer and draws ten copies of the model, the
// copies i = base + 9 down to base with base = 2 (scene_time >> 8), so the
// column of copies moves on by two every 256 units and never runs out. Copy
// i is the model raised by 1.2 i along its y axis, spun about that axis by
// scene_time x 0.01 + 0.5 i radians, tilted by 0.2, turned by pi plus a
// small wobble in the screen plane (the model's +y then points up on the
// screen), moved to (-1.5, 2, 10 - scene_time x 0.01), rolled by 0.2 and
// shifted by a sway from wave_sin in x and by 2 + 0.08 w in y. The depth
// falls by 0.01 a unit: the copies come closer, pass the renderer's near
// limit and vanish, after which every frame is colour 0 only.
//
// The copy with the smallest i is drawn last, over the others. The palette
// is the animated gradient in cityfa_palette, regenerated on the frames
// before scene_time 5 and uploaded on every drawn frame.
//
// Numbers: the constants are floats, except the factor 0.01 on scene_time,
// which is a double; each vector component is computed in double and rounded
// to a float when stored.
//
// The list holds 200 triangles; a model with more shows its first 200 in
// every copy (tri_list_add takes no more once the list is full). base, w and
// 40 i - 40 are 16-bit values and wrap after long running times (40 i - 40
// from about 104,000 scene-time units on, w from 262,144, base from about
// 4.2 million); the loop still draws exactly ten copies, base + 9 down to
// base taken on 16 bits.
#include "scenes/model_flight.h"

#include "driver/scene_clock.h"
#include "driver/startup.h"
#include "gfx/display.h"
#include "gfx/palettes.h"
#include "gfx/screens.h"
#include "gfx/wave_tables.h"
#include "music/music.h"
#include "obj/model.h"
#include "render3d/rasteriser.h"
#include "render3d/triangle_list.h"

uint8_t model_flight_colour(int16_t i, int32_t t) {
  const int16_t lift = static_cast<int16_t>(40 * i - 40);
  const int32_t q = (t + lift) >> 2;
  return static_cast<uint8_t>(2 * (192 - static_cast<uint8_t>(q)));
}

void model_flight_copy(int16_t i, int16_t w) {
  const double lift = static_cast<double>(i) * static_cast<double>(1.2f);

  tri_list_reset();
  for (int32_t t = 0; t < model_tri_count; ++t) {
    const ModelVertex* corner = &model_tris[3 * t];
    float v[3][3];
    for (int j = 0; j < 3; ++j) {
      v[j][0] = corner[j].position[0];
      v[j][1] = static_cast<float>(static_cast<double>(corner[j].position[1]) + lift);
      v[j][2] = corner[j].position[2];
    }
    tri_list_add(v[0], v[1], v[2], model_flight_colour(i, t));
  }

  const int32_t idx = (10 * i + w) & 255;
  const double s = wave_sin[idx];
  const double time = static_cast<double>(scene_time);

  const float camera_position[3] = {
      static_cast<float>(s * static_cast<double>(0.02f)),
      static_cast<float>(static_cast<double>(w) * static_cast<double>(0.08f) + static_cast<double>(2.0f)),
      0.0f,
  };
  const float object_angles[3] = {
      static_cast<float>(time * 0.01 + static_cast<double>(i) * static_cast<double>(0.5f)),
      0.2f,
      static_cast<float>(s * static_cast<double>(0.0002f) + static_cast<double>(3.1415927f)),
  };
  const float object_position[3] = {
      -1.5f,
      2.0f,
      static_cast<float>(static_cast<double>(10.0f) - time * 0.01),
  };
  const float camera_angles[3] = {0.0f, 0.0f, 0.2f};

  transform_and_project(camera_position, object_angles, object_position, camera_angles);
  draw_tri_list();
}

void model_flight_frame() {
  frame_divider = static_cast<int16_t>(frame_divider + 1);
  if (frame_divider < 10) return;
  frame_divider = 0;

  scene_time = (tick_count >> 3) - (scene_start_tick >> 3);
  const int16_t base = static_cast<int16_t>(2 * (scene_time >> 8));
  const int16_t w = static_cast<int16_t>(scene_time >> 3);

  // Held in a local: a byte store through the global pointer could, for the
  // compiler, change the pointer itself, and it would be read for every byte.
  uint8_t* const screen = vga_buffer;
  for (int32_t k = 0; k < SCREEN_BYTES; ++k) screen[k] = 0;

  if (scene_time < 5) animated_gradient_palette();
  set_palette(cityfa_palette);

  for (int16_t n = 9; n >= 0; --n) model_flight_copy(static_cast<int16_t>(base + n), w);

  present_vga();
}
