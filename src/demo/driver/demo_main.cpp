/*
 * Runs the demo from loading to shutdown and holds the state that its scenes share. demo_main
 * loads the data, allocates the two back buffers, opens the music, and then has clock_start wait
 * for a key and hook the timer interrupt. The main loop sets up a scene whenever
 * scene_switch_pending is 1 and calls that scene's entry in scene_frames on each pass. Escape ends
 * the loop, and shutdown gives back the timer, the sound chip, the text mode and the memory.
 */
#include "driver/demo_main.h"

#include "driver/scene_chain.h"
#include "driver/scene_clock.h"
#include "driver/startup.h"
#include "gfx/display.h"
#include "gfx/palettes.h"
#include "gfx/pcx.h"
#include "gfx/screens.h"
#include "gfx/wave_tables.h"
#include "music/music.h"
#include "obj/model.h"
#include "pc/dos.h"
#include "render3d/triangle_list.h"
#include "scenes/city.h"
#include "scenes/dissolve.h"
#include "scenes/hires_line.h"
#include "scenes/model_flight.h"
#include "scenes/terminal.h"
#include "scenes/tower.h"
#include "scenes/tunnel.h"
#include "xms/xms.h"

// With the switch pending from the start, the first pass of the main loop sets up scene 2, the
// tunnel. demo_state_reset must repeat these initial values.
int16_t scene = 2;
int16_t scene_switch_pending = 1;
int32_t scene_start_tick = 0;
int16_t frame_divider = 0;
int32_t scene_time = 0;
uint8_t saved_text_mode = 0;

uint8_t* text_buffer = nullptr;
uint8_t* vga_buffer = nullptr;

SceneFrame scene_frames[DOS_SCENE_COUNT] = {terminal_frame, dissolve_frame, tunnel_frame, city_frame,
                              tower_frame,    hires_line_frame, model_flight_frame};

static const uint8_t ESCAPE_KEY = 27;

// Every part of the program puts its own variables back; the scene table
// above is never written and needs nothing.
void demo_state_reset() {
  scene = 2;
  scene_switch_pending = 1;
  scene_start_tick = 0;
  frame_divider = 0;
  scene_time = 0;
  saved_text_mode = 0;
  text_buffer = nullptr;
  vga_buffer = nullptr;
  startup_state_reset();
  display_state_reset();
  palettes_state_reset();
  pcx_state_reset();
  wave_tables_state_reset();
  music_file_state_reset();
  music_isr_state_reset();
  model_state_reset();
  triangle_list_state_reset();
  tunnel_state_reset();
  hires_line_state_reset();
  xms_state_reset();
}

void text_mode_enter() {
  textmode(C4350);
  clrscr();
}

void text_mode_restore() { textmode(saved_text_mode); }

// The set-up of each row of the scene table.
static void scene_setup(int16_t number) {
  switch (number) {
    case 2:
      set_video_mode(0x13);
      // Scenes 2 and 3 start from a cleared buffer. Scenes 1, 4 and 6 set the same mode but keep
      // what the buffer already holds.
      _fmemset(vga_buffer, 0, SCREEN_BYTES);
      break;
    case 0:
      set_video_mode(0x03);
      text_mode_enter();
      break;
    case 1:
      set_video_mode(0x13);
      break;
    case 3:
      set_video_mode(0x13);
      _fmemset(vga_buffer, 0, SCREEN_BYTES);
      break;
    case 4:
      set_video_mode(0x13);
      break;
    case 5:
      set_video_mode(0x38);
      et4000_unlock();
      hires_line_setup();
      break;
    case 6:
      set_video_mode(0x13);
      break;
    default:
      break;
  }
}

// Allocation failures of the screens end the process. The status is 1: a
// failure must not look like a normal end of the show.
static uint8_t* allocate_screen(uint32_t bytes, const char* failure) {
  uint8_t* buffer = static_cast<uint8_t*>(farmalloc(bytes));
  if (!buffer) {
    cprintf("%s", failure);
    dos_exit(1);
  }
  _fmemset(buffer, 0, bytes);
  return buffer;
}

static void clock_start() {
  dos_mark_clock(&tick_count);
  getch();
  // Must be read before music_isr is installed, because shutdown puts this vector back.
  saved_timer_vector = _dos_getvect(0x08);
  opl_reset();
  scene_start_tick = tick_count;
  next_event_tick = tick_count;
  // The timer counts down from this at 1193182 Hz, so music_rate must be set and not zero by now.
  // A rate of 560 gives 2130, sent as low byte 82 and high byte 8; a rate of 1000 gives 1193.
  const uint32_t divisor = 1193182u / static_cast<uint32_t>(music_rate);
  // Selects channel 0 and announces the low byte first, then the high byte; the two writes to 0x40
  // must keep that order.
  outp(0x43, 0x36);
  outp(0x40, static_cast<uint8_t>(divisor & 0xFF));
  outp(0x40, static_cast<uint8_t>((divisor >> 8) & 0xFF));
  // Installed last, so the handler's first run finds the chip reset, next_event_tick set and the
  // new rate in force.
  _dos_setvect(0x08, music_isr);
}

static void shutdown() {
  outp(0x43, 0x36);
  // A divisor of 0xFFFF brings back about 18.2 interrupts a second, the PC's usual rate.
  outp(0x40, 0xFF);
  outp(0x40, 0xFF);
  // Comes before the chip reset and music_close, so music_isr can no longer run while they do
  // their work.
  _dos_setvect(0x08, saved_timer_vector);
  opl_reset();
  music_close(&music_file);
  text_mode_restore();
  startup_release();
}

int demo_main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  saved_text_mode = static_cast<uint8_t>(gettextmode());
  int startup_result = 0;
  // On failure the result is 1, or -1 when the model cannot be loaded.
  if (startup_load(&startup_result) == 0) return startup_result;

  cprintf("allocating screens\n");
  text_buffer = allocate_screen(TEXT_BUFFER_BYTES, "failed to alloc text buffer\n");
  cprintf("text done\n");
  vga_buffer = allocate_screen(SCREEN_BYTES, "failed to alloc vga buffer\n");
  cprintf("vga done\n");

  cprintf("open musa\n");
  // Returning here leaves the extended memory blocks to the exit handler that startup_load
  // registered.
  if (music_open(&music_file, "music.dat") == 0) return 1;
  if (music_file.type == MUSIC_IMF0 || music_file.type == MUSIC_IMF1) {
    music_rate = 560;
  } else {
    music_rate = 1000;
  }
  switch (music_file.type) {
    case MUSIC_IMF0:
      cprintf("IMF type 0 file\n");
      break;
    case MUSIC_IMF1:
      cprintf("IMF type 1 file\n");
      break;
    case MUSIC_DRO1:
      cprintf("DRO 1.0 file\n");
      break;
    default:
      cprintf("DRO 2.0 file\n");
      break;
  }
  cprintf("press any key to start demo\n");

  clock_start();

  int16_t running = 1;
  while (running == 1) {
    if (scene_switch_pending == 1) {
      scene_setup(scene);
      scene_switch_pending = 0;
      // Taken after the set-up, so the time spent changing the video mode does not count as scene
      // time.
      scene_start_tick = tick_count;
      dos_mark_scene(scene);
    }
    // getch would wait for a key, so it is called only when one is there. Keys other than Escape
    // are read and dropped.
    if (kbhit()) {
      if (getch() == ESCAPE_KEY) {
        running = 0;
        break;
      }
    }
    // A scene number outside the table, or a null entry, draws nothing, while the loop goes on
    // watching for Escape.
    if (scene >= 0 && scene < DOS_SCENE_COUNT && scene_frames[scene] != nullptr) scene_frames[scene]();
  }

  shutdown();
  return 0;
}
