// hotkey_recording.h - the recording the window's Ctrl+R starts and stops.
//
// Lives on the machine's thread, driven from PacedHost's callbacks like the
// command line's recordings: a start takes effect at a refresh, which is the
// recording's first frame, and a stop at a later refresh, which it does not
// include; the sound covers exactly the same span (the chip's state is
// carried from power-on in the window, made or, during a seek, skipped
// exactly, so the sound at the start is what a full run hears; a recording
// started during a seek gets every sample made). The files go into the
// capture folder under new names (capture_folder.h), with the
// --video-size/-fps/-chroma settings.
//
// Unlike the command line's recordings, a failure here ends only this
// recording, with one line on standard error; the show goes on. One line
// also tells where a recording goes and what it got.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/capture/recorder.h"
#include "pc/machine.h"

namespace host::window {

struct HotkeyRecordingStatus {
  bool recording = false;
  uint64_t first_frame = 0;  // the refresh the current (or last) recording started at
  uint64_t frames = 0;       // frames the current (or last) recording has written
  uint64_t completed = 0;    // recordings finished and kept
};

class HotkeyRecording {
 public:
  // Before the machine runs: where and how to record.
  void configure(std::string dir, const RecordOptions& settings, VideoFormat format);

  // ---- the machine's thread ----
  // Starts a recording at this refresh, or stops the one running.
  void toggle(pc::Machine& machine, uint64_t frame_index);
  void refresh(pc::Machine& machine, uint64_t frame_index);
  void audio(const int16_t* samples, size_t n) {
    if (recorder_.active()) recorder_.audio(samples, n);
  }
  // The program has ended: a recording still running is completed here.
  void finish(const pc::Machine& machine);

  // ---- any thread ----
  HotkeyRecordingStatus status() const;

 private:
  void stop(const pc::Machine& machine);

  std::string dir_;
  RecordOptions settings_;
  VideoFormat format_ = VideoFormat::kY4m;
  Recorder recorder_;
  RecordOptions files_;  // the current recording's
  std::atomic<bool> recording_{false};
  std::atomic<uint64_t> first_frame_{0};
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> completed_{0};
};

}  // namespace host::window
