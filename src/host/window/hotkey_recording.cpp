/*
 * Wraps one reusable Recorder in a start and stop switch. toggle() claims the files, opens the
 * recorder and sets its start; refresh() feeds it until another toggle(), finish() or a failure
 * ends the recording. The atomics mirror the progress for status(); the other members have no lock
 * and stay with the machine's thread.
 */
#include "host/window/hotkey_recording.h"

#include <cstdio>
#include <ctime>

#include "host/window/capture_folder.h"

namespace host::window {

void HotkeyRecording::configure(std::string dir, const RecordOptions& settings, VideoFormat format) {
  dir_ = std::move(dir);
  settings_ = settings;
  format_ = format;
}

void HotkeyRecording::toggle(pc::Machine& machine, uint64_t frame_index) {
  if (recorder_.active()) {
    stop(machine);
    return;
  }
  std::string error;
  if (!claim_recording(dir_, settings_, format_, std::time(nullptr), &files_, &error)) {
    std::fprintf(stderr, "moonvale: %s\n", error.c_str());
    return;
  }
  if (!recorder_.open(files_, &error)) {
    // The claimed files exist already, so a failed open must give them back.
    release_recording(files_);
    std::fprintf(stderr, "moonvale: %s\n", error.c_str());
    return;
  }
  // From this refresh on: Recorder::refresh() begins at the first refresh
  // at or after the start.
  recorder_.set_start(machine.clock().cycles());
  // Stored before recording_, so a reader that sees true also sees this recording's start and not
  // the last one's.
  first_frame_.store(frame_index);
  frames_.store(0);
  recording_.store(true);
  std::fprintf(stderr, "moonvale: recording to %s and %s\n", files_.video_path.c_str(), files_.audio_path.c_str());
}

void HotkeyRecording::refresh(pc::Machine& machine, uint64_t frame_index) {
  if (!recorder_.active()) return;
  recorder_.refresh(machine, frame_index);
  frames_.store(recorder_.frames_written());
  if (recorder_.failed()) {
    // Only this recording ends; the show goes on.
    std::fprintf(stderr, "moonvale: the recording stopped: %s\n", recorder_.error().c_str());
    release_recording(files_);
    recording_.store(false);
  }
}

void HotkeyRecording::stop(const pc::Machine& machine) {
  // Read before close(), so the report does not depend on what closing does to the count.
  const uint64_t frames = recorder_.frames_written();
  std::string error;
  recording_.store(false);
  if (!recorder_.close(machine, &error)) {
    release_recording(files_);
    std::fprintf(stderr, "moonvale: the recording stopped: %s\n", error.c_str());
    return;
  }
  completed_.fetch_add(1);
  const FrameRate rate = video_rate(settings_.video_fps);
  // Frames divided by num / den: 150 frames at 60/1 make 2.50 s.
  const double seconds = static_cast<double>(frames) * static_cast<double>(rate.den) / static_cast<double>(rate.num);
  std::fprintf(stderr, "moonvale: recorded %llu frames (%.2f s) to %s and %s\n",
               static_cast<unsigned long long>(frames), seconds, files_.video_path.c_str(),
               files_.audio_path.c_str());
}

void HotkeyRecording::finish(const pc::Machine& machine) {
  if (recorder_.active()) stop(machine);
}

HotkeyRecordingStatus HotkeyRecording::status() const {
  // Braces evaluate from left to right, so recording_ is read first, matching the store order in
  // toggle(). The four values are still separate loads, not one snapshot.
  return {recording_.load(), first_frame_.load(), frames_.load(), completed_.load()};
}

}  // namespace host::window
