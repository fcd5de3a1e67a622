// audio_ring.h - the sound between the machine's thread and the audio device.
//
// A single-producer, single-consumer ring of stereo 16-bit frames, without
// locks: the machine's thread pushes, the device's callback pulls. Pulling
// never waits; it carries the playback rules that keep sound and picture
// together at a small, steady latency:
//
//   * Priming: at the start, after an underrun and after resync(), the
//     device gets silence until `target` frames are queued, so that the
//     machine's bursts (one refresh of sound at a time) never starve it.
//   * Underrun: a pull that finds too little plays what there is, pads the
//     rest with silence and primes again - a short gap, never a stall.
//   * Overrun: when more than `high_water` frames are queued (the device's
//     clock runs slower than the wall clock the machine is paced by, or the
//     machine caught up after a pause) the oldest are dropped down to
//     `target`, so the delay never grows.
//   * A push that does not fit drops the frames that do not fit.
//
// Pure: no clocks, no SDL; the thresholds are in frames.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace host::window {

class AudioRing {
 public:
  struct Config {
    size_t capacity = 8192;    // frames
    size_t target = 1200;      // frames queued before playing (25 ms at 48 kHz)
    size_t high_water = 2200;  // frames queued beyond which the excess is dropped (46 ms)
  };
  struct Counters {
    uint64_t pushed = 0;        // frames accepted
    uint64_t played = 0;        // frames of sound handed to the device
    uint64_t silence = 0;       // frames of silence handed to the device
    uint64_t underruns = 0;     // pulls that ran dry while playing
    uint64_t dropped = 0;       // frames thrown away (overruns, full ring)
  };

  AudioRing() : AudioRing(Config{}) {}
  explicit AudioRing(Config config);

  // ---- the producer ----
  // Appends interleaved stereo frames (2 values each).
  void push(std::span<const int16_t> frames);
  // Asks the consumer to re-meet the present: trim to `target`, or prime.
  void resync() { resync_.store(true, std::memory_order_release); }

  // ---- the consumer ----
  // Fills `out` (interleaved stereo, out.size() / 2 frames) entirely.
  void pull(std::span<int16_t> out);

  // Frames queued now (either side; a snapshot).
  size_t queued() const;
  Counters counters() const;
  const Config& config() const { return config_; }

 private:
  size_t available(size_t read, size_t write) const { return write - read; }

  Config config_;
  std::vector<int16_t> buffer_;  // capacity * 2 values
  // Free-running frame counts; the slot is the count modulo capacity.
  std::atomic<size_t> write_{0};
  std::atomic<size_t> read_{0};
  std::atomic<bool> resync_{false};
  bool priming_ = true;  // the consumer's
  std::atomic<uint64_t> pushed_{0};
  std::atomic<uint64_t> played_{0};
  std::atomic<uint64_t> silence_{0};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace host::window
