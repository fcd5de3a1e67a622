// music.h - the music player: the music file decoder, the timer interrupt
// handler that plays it, and the OPL2 output helpers.
//
// music.dat holds OPL2 register writes with timing in one of four layouts:
// IMF type 0 or 1 (4-byte records, delays in ticks of a 560 Hz clock) or
// DRO 1.0 or 2.0 (command streams, delays in milliseconds). music_open picks
// the layout once at start-up; from then on music_isr, on every timer
// interrupt, counts tick_count, hands enough interrupts on to the previous
// handler to keep the BIOS time of day at its normal rate, and plays at most
// one due event through music_next_event and opl_write.
#pragma once

#include <cstdint>

#include "pc/dos.h"

// ---- Music file -------------------------------------------------------------

enum { MUSIC_IMF0 = 0, MUSIC_IMF1 = 1, MUSIC_DRO1 = 2, MUSIC_DRO2 = 3 };

struct MusicFile {
  DosFile* stream;  // binary, positioned at the next event; nullptr when closed
  int16_t type;     // MUSIC_IMF0 .. MUSIC_DRO2
};

struct MusicEvent {
  uint16_t reg;    // OPL register; 0x100 and above is the second bank
  uint8_t value;   // value to write
  uint16_t delay;  // ticks from this event's due time to the next one's
};

// The program's one music file and the event record the handler fills.
extern MusicFile music_file;
extern MusicEvent music_event;

// Decoder state of the open file (cleared by music_open).
extern uint8_t dro_short_delay_code;  // DRO 2.0 short delay command code
extern uint8_t dro_long_delay_code;   // DRO 2.0 long delay command code
extern uint8_t dro_codemap[256];      // DRO 2.0 command index -> register; 0..127 used
extern uint16_t dro_bank;             // DRO 1.0 bank offset, 0 or 0x100

// Opens `name` and identifies its layout. Returns 1 with file->stream at the
// first event and file->type set, 0 on failure (file->stream is then
// nullptr). Prints "unsupported DRO 2.0 flags!" or "unsupported DRO version!"
// for a DRO header it cannot play.
int16_t music_open(MusicFile* file, const char* name);

// Decodes the next event into *event. Returns 1 for a register event, 2 for
// a delay-only event, 0 for a command that produces no event, -1 at the end
// of the file (and at every call after it).
int16_t music_next_event(MusicFile* file, MusicEvent* event);

// Closes the stream (safe to call on a file that is not open).
void music_close(MusicFile* file);

// ---- Music clock and OPL output ---------------------------------------------

// Timer interrupts handled since the clock start. Written only by music_isr;
// other code reads it as one whole value.
extern volatile int32_t tick_count;
// BIOS-rate tick count at the last interrupt handed on to the previous handler.
extern int32_t chained_ticks;
// tick_count value from which the next music event is due.
extern int32_t next_event_tick;
// Interrupt rate in Hz: 560 for IMF music, 1000 for DRO music.
extern uint32_t music_rate;
// The chip's index port; its data port is the next one.
extern uint16_t opl_base_port;
// The INT 08h handler in force before music_isr was installed.
extern InterruptHandler saved_timer_vector;

// The INT 08h handler of the music clock.
void music_isr();

// Writes reg to the index port, then value to the data port.
void opl_write(uint8_t reg, uint8_t value);
// Writes 0 to every register 0..255 in ascending order.
void opl_reset();

// Back to the values the program is loaded with (demo_state_reset): the
// file reader's state, then the clock's and the chip's.
void music_file_state_reset();
void music_isr_state_reset();
