#include "host/window/audio_stream.h"

#include <algorithm>

#include "pc/opl2_audio.h"

namespace host::window {

AudioPlan plan_audio(bool mute, int volume, double pace) {
  AudioPlan plan;
  plan.volume = std::clamp(volume, 0, 100);
  if (mute) return plan;
  if (!(pace > 0)) {
    plan.why_not = "the pace is not above 0";
    return plan;
  }
  plan.ratio = kAudioRateHz / (pc::Opl2Audio::kSampleRateHz * pace);
  // The converter spans a factor of 256 either way.
  if (plan.ratio < 1.0 / 256 || plan.ratio > 256) {
    plan.why_not = "the pace is too far from 1 for the sound to follow";
    return plan;
  }
  plan.play = true;
  return plan;
}

void apply_volume(std::span<int16_t> samples, int volume) {
  if (volume >= 100) return;
  const int32_t v = std::max(volume, 0);
  for (int16_t& s : samples) s = static_cast<int16_t>(static_cast<int32_t>(s) * v / 100);
}

bool AudioStream::open(const AudioPlan& plan, std::string* error) {
  volume_ = plan.volume;
  base_ratio_ = plan.ratio;
  // Between priming's target and the overrun mark, nearer the target: a
  // refresh's worth (686 frames) arrives at once, the device takes 256 at
  // a time.
  set_point_ = static_cast<double>(ring_.config().target) + 400;
  level_ = -1;
  return resampler_.open(pc::Opl2Audio::kSampleRateHz, pc::Opl2Audio::kSampleRateHz * plan.ratio, kAudioChannels,
                         error, Resampler::Quality::kMedium);
}

void AudioStream::follow_the_device() {
  const double queued = static_cast<double>(ring_.queued());
  // A running average over about 50 blocks (0.7 s at one block a refresh).
  level_ = level_ < 0 ? queued : level_ + (queued - level_) * 0.02;
  const double error = (level_ - set_point_) / std::max(set_point_, 1.0);
  // Fuller than the set point: make fewer frames; emptier: more.
  const double nudge = std::clamp(error * 0.004, -kMaxNudge, kMaxNudge);
  resampler_.set_ratio(base_ratio_ * (1.0 - nudge));
}

void AudioStream::submit(std::span<const int16_t> chip_samples) {
  if (!resampler_.is_open()) return;
  frames_.clear();
  resampler_.process(chip_samples, frames_);
  apply_volume(frames_, volume_);
  ring_.push(frames_);
  chip_samples_.fetch_add(chip_samples.size(), std::memory_order_relaxed);
  follow_the_device();
}

}  // namespace host::window
