// audio_sink.h - where the window host sends the sound chip's output.
//
// The machine makes the OPL2's samples on its own clock and hands them over
// up to each refresh (MachineHost::audio); PacedHost passes them on here, on
// the machine's thread, before it paces the frame. AudioStream
// (audio_stream.h) is the sink that feeds the audio device.
#pragma once

#include <cstdint>
#include <span>

namespace host::window {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Mono samples in the order the chip made them, at
  // pc::Opl2Audio::kSampleRateHz of virtual time.
  virtual void submit(std::span<const int16_t> chip_samples) = 0;
  // The pacing started afresh (the machine fell behind the wall clock, the
  // show was resumed, fast forward ended, a seek reached its moment): sound
  // and picture are to meet again at the present.
  virtual void resync() = 0;
};

}  // namespace host::window
