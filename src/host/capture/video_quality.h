// video_quality.h - the named encoder settings of an .mp4 recording
// (--video-quality), each the ffmpeg options it stands for.
//
// Every preset keeps x264 to a memory that does not grow with the number of
// cores: 6 frame threads and 20 frames of look-ahead (x264 would otherwise
// take 1.5 threads a core, each holding frames, and 40 frames of
// look-ahead at `medium`: 774 MB at 1440x1080 on 15 cores, 340 MB so).
// The look-ahead past 20 frames changed no frame visibly here (0.26 dB of
// PSNR at 47 dB); docs/PERFORMANCE.md has the figures. The lossless .mkv
// is bounded to 8 threads (375 MB -> 191 MB, no slower here).
#pragma once

#include <optional>
#include <string>

namespace host {

enum class VideoQuality { kFast, kStandard, kBest };

struct VideoQualityPreset {
  VideoQuality quality;
  const char* name;
  const char* x264_preset;  // ffmpeg -preset
  const char* crf;          // ffmpeg -crf
  const char* summary;      // one line for --help
};

inline constexpr VideoQualityPreset kVideoQualityPresets[] = {
    {VideoQuality::kFast, "fast", "veryfast", "18", "quicker, larger files"},
    {VideoQuality::kStandard, "standard", "medium", "16", "the default: near-lossless"},
    {VideoQuality::kBest, "best", "slow", "14", "slower, closest to the source"},
};

// The x264 options every preset adds (-x264-params).
inline constexpr const char* kX264Bounds = "threads=6:rc-lookahead=20";
// The lossless .mkv's (preset ultrafast has no look-ahead).
inline constexpr const char* kX264LosslessBounds = "threads=8";

inline const VideoQualityPreset& video_quality_preset(VideoQuality quality) {
  for (const VideoQualityPreset& p : kVideoQualityPresets) {
    if (p.quality == quality) return p;
  }
  return kVideoQualityPresets[1];
}

inline std::optional<VideoQuality> parse_video_quality(const std::string& name) {
  for (const VideoQualityPreset& p : kVideoQualityPresets) {
    if (name == p.name) return p.quality;
  }
  return std::nullopt;
}

}  // namespace host
