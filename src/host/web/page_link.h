// page_link.h - what the web host asks of the page it plays in.
//
// The machine runs on the page's one thread; it gives the page its turn by
// sleeping in sleep_ms() (in the browser an asynchronous wait the program
// is suspended in and resumed from). The page plays the chip's samples
// through its audio worklet and reports how many it has not played yet:
// that queue is the clock the paced machine follows (the sound device's, or
// the wall clock's while no device plays). No browser types here: the web
// host's logic is tested natively with a page of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/image.h"

namespace host::web {

// What the machine is doing, for the page's controls.
enum class PlayState {
  kStarting,  // power-on to the key prompt, flat out
  kPrompt,    // waiting at the key prompt
  kPlaying,   // paced, seen and heard
  kSeeking,   // flat out to a moment, unseen and silent
};

struct FrameInfo {
  uint64_t frame_index = 0;   // the machine's refresh
  double show_seconds = -1;   // since the music clock started (-1 before)
  int scene = -1;             // the scene last set up (-1 before the first)
};

class PageLink {
 public:
  virtual ~PageLink() = default;
  // The wall clock, in milliseconds.
  virtual double now_ms() = 0;
  // Gives the page its turn for about `ms` (0: one turn, as soon as it can).
  virtual void sleep_ms(double ms) = 0;
  // Chip samples handed over by audio() and not yet played.
  virtual double queued_samples() = 0;
  // Forgets what is queued, sound and pictures: play from the next on.
  virtual void resync() = 0;
  virtual void console(std::string_view bytes) = 0;
  // The chip's samples to play, in order (only while playing).
  virtual void audio(const int16_t* samples, size_t n) = 0;
  // A refresh while playing or starting; `changed`: the picture differs
  // from the one handed over last (the page then takes its pixels).
  virtual void frame(const pc::Image& picture, const FrameInfo& info, bool changed) = 0;
  // The picture at a moment the page asked for (capture()).
  virtual void captured(int id, const pc::Image& picture, const FrameInfo& info) = 0;
  virtual void state(PlayState state) = 0;
  // The timer's channel 0 divisor the program set (the show's tick rate).
  virtual void timer_divisor(int divisor) = 0;
  // A scene was set up for the first time, `show_seconds` after the clock start.
  virtual void scene_start(int scene, double show_seconds) = 0;
};

}  // namespace host::web
