// audio_device.h - the audio device that plays the window's sound.
//
// Opens the system's default output through SDL at 48 kHz, 16-bit stereo
// (SDL converts if the hardware wants otherwise), with a 256-frame buffer
// (5.3 ms), and pulls from an AudioStream on SDL's audio thread. Which
// driver is used follows SDL (SDL_AUDIODRIVER names one: "dummy" plays
// nothing and needs no hardware).
#pragma once

#include <cstdint>
#include <string>

#include "host/window/audio_stream.h"

namespace host::window {

class AudioDevice {
 public:
  static constexpr int kBufferFrames = 256;

  AudioDevice() = default;
  ~AudioDevice() { close(); }
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // Starts playing `stream` (which must outlive the device). False with a
  // one-line `error` when there is no device to play on.
  bool open(AudioStream& stream, std::string* error);
  void close();
  bool is_open() const { return device_ != 0; }
  // The SDL driver in use ("pulseaudio", "alsa", "dummy", ...).
  const std::string& driver() const { return driver_; }
  // The device's buffer in frames, as SDL granted it.
  int buffer_frames() const { return buffer_frames_; }

 private:
  uint32_t device_ = 0;
  bool subsystem_ = false;
  std::string driver_;
  int buffer_frames_ = 0;
};

}  // namespace host::window
