// music_isr.cpp - the music clock on INT 08h and the OPL2 output helpers.
//
// The timer runs at music_rate instead of the BIOS's 18.2 Hz. Each
// interrupt counts tick_count, hands the interrupt on to the previous
// handler whenever another BIOS tick (1193182 / 65536 Hz) has elapsed, so
// the time of day keeps its rate, and plays at most one due music event.

#include "music/music.h"

volatile int32_t tick_count = 0;
int32_t chained_ticks = 0;
int32_t next_event_tick = 0;
uint32_t music_rate = 560;
uint16_t opl_base_port = 0x388;
InterruptHandler saved_timer_vector = nullptr;

static const int64_t pit_input_hz = 1193182;
static const int64_t bios_divisor = 65536;

// BIOS ticks elapsed by music tick t: floor(t * 1193182 / (rate * 65536)).
// 64-bit, so the product stays exact however long the show runs.
static int64_t bios_ticks_at(int32_t t) {
  int64_t numerator = static_cast<int64_t>(t) * pit_input_hz;
  int64_t denominator = static_cast<int64_t>(music_rate) * bios_divisor;
  int64_t q = numerator / denominator;
  // Division truncates toward zero; floor differs only below zero, after
  // tick_count has wrapped.
  if (numerator % denominator != 0 && numerator < 0) q -= 1;
  return q;
}

void music_isr() {
  int32_t t = tick_count;
  int64_t q = bios_ticks_at(t);
  tick_count = static_cast<int32_t>(static_cast<uint32_t>(t) + 1u);

  // Acknowledge before the music work: either the previous handler does it
  // (it sends its own end-of-interrupt) or we do. Without a previous handler
  // to hand on to, the interrupt is acknowledged here all the same.
  bool handed_on = false;
  if (q != chained_ticks) {
    chained_ticks = static_cast<int32_t>(q);
    if (saved_timer_vector != nullptr) {
      saved_timer_vector();
      handed_on = true;
    }
  }
  if (!handed_on) outp(0x20, 0x20);

  if (tick_count >= next_event_tick) {
    int16_t r = music_next_event(&music_file, &music_event);
    // The chip is a single OPL2: second-bank registers are dropped.
    if (r == 1 && music_event.reg < 256) {
      opl_write(static_cast<uint8_t>(music_event.reg), music_event.value);
    }
    // Delays accumulate from the scheduled time, whatever the result was.
    next_event_tick = static_cast<int32_t>(static_cast<uint32_t>(next_event_tick) + music_event.delay);
  }
}

void opl_write(uint8_t reg, uint8_t value) {
  outp(opl_base_port, reg);
  outp(static_cast<uint16_t>(opl_base_port + 1), value);
}

void opl_reset() {
  for (int r = 0; r < 256; ++r) {
    opl_write(static_cast<uint8_t>(r), 0);
  }
}

void music_isr_state_reset() {
  tick_count = 0;
  chained_ticks = 0;
  next_event_tick = 0;
  music_rate = 560;
  opl_base_port = 0x388;
  saved_timer_vector = nullptr;
}
