// audio_sink.h - where the window host sends the sound chip's output.
//
// Not used yet: the window host opens no audio device. The synthesiser will
// render the OPL2's samples (49,716 Hz) up to each refresh; PacedHost hands
// them to its sink at that point (see PacedHost::refresh), and the SDL audio
// device behind the sink resamples and queues them. Once there is a device,
// pacing may follow its clock instead of the wall clock.
#pragma once

#include <cstdint>
#include <span>

namespace host::sdl {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Mono samples in the order the chip produced them, at `rate_hz`.
  virtual void submit(std::span<const int16_t> samples, uint32_t rate_hz) = 0;
};

}  // namespace host::sdl
