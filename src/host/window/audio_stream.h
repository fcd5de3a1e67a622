// audio_stream.h - the window's sound: the chip's samples made playable.
//
// On the machine's thread, each block of chip samples (49,715.92 Hz mono on
// the virtual clock) is resampled to 48 kHz, scaled by the volume, copied to
// both channels and queued in the AudioRing; the device's callback pulls
// from the ring. With a pace other than 1 the virtual clock runs faster or
// slower than the wall clock, and the sound with it (higher or lower), so
// that it stays with the picture.
//
// The machine is paced by the wall clock, the device plays by its own
// crystal; the two differ by up to a few hundred ppm, which would slowly
// fill or empty the ring. So the conversion ratio is nudged, by at most
// 0.2 % (3.5 cents, inaudible), to keep the queue's average near a set
// point: the drift is absorbed without the ring ever having to drop or pad.
// No SDL here.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/capture/resampler.h"
#include "host/window/audio_ring.h"
#include "host/window/audio_sink.h"

namespace host::window {

inline constexpr int kAudioRateHz = 48000;
inline constexpr int kAudioChannels = 2;
inline constexpr int kDefaultVolume = 100;

// What the window does about sound, decided from the options alone.
struct AudioPlan {
  bool play = false;  // open a device and make the chip's samples
  int volume = kDefaultVolume;
  double ratio = 1.0;  // output frames per chip sample
  const char* why_not = nullptr;  // set when !play: for a warning, or nullptr when asked (--mute)
};
AudioPlan plan_audio(bool mute, int volume, double pace);

// Scales samples by volume / 100 (0 silences, 100 leaves them as they are),
// rounding toward zero.
void apply_volume(std::span<int16_t> samples, int volume);

class AudioStream : public AudioSink {
 public:
  // The most the ratio is nudged either way.
  static constexpr double kMaxNudge = 0.002;

  explicit AudioStream(AudioRing::Config ring = {}) : ring_(ring) {}

  // Prepares the converter for `plan`; false with `error` when it cannot.
  bool open(const AudioPlan& plan, std::string* error);

  // ---- the machine's thread ----
  void submit(std::span<const int16_t> chip_samples) override;
  void resync() override { ring_.resync(); }

  // ---- the device's callback ----
  void pull(std::span<int16_t> frames) { ring_.pull(frames); }

  // ---- any thread ----
  int volume() const { return volume_; }
  uint64_t chip_samples() const { return chip_samples_.load(std::memory_order_relaxed); }
  AudioRing::Counters counters() const { return ring_.counters(); }
  const AudioRing& ring() const { return ring_; }
  // The conversion ratio in use (the plan's, nudged).
  double ratio() const { return resampler_.ratio(); }

 private:
  void follow_the_device();

  Resampler resampler_;
  AudioRing ring_;
  int volume_ = kDefaultVolume;
  double base_ratio_ = 1.0;
  double set_point_ = 0;     // frames queued to aim at
  double level_ = -1;        // the queue's running average (-1: none yet)
  std::vector<int16_t> frames_;
  std::atomic<uint64_t> chip_samples_{0};
};

}  // namespace host::window
