// capture_folder.h - where the window's hotkeys put screenshots and
// recordings: a folder (--capture-dir), made on first use, in which every
// capture gets a name of its own that never replaces an earlier file.
//
// Names are the local time of the capture, e.g.
// screenshot-20261221-014512.png, then -2, -3, ... for a second capture in
// the same second (or one already there). A name is claimed atomically
// (a hard link for a screenshot, an exclusive create for a recording), so
// that two programs capturing into one folder never write over each other.
#pragma once

#include <ctime>
#include <string>

#include "host/capture/recorder.h"
#include "pc/image.h"

namespace host::window {

// "screenshot-YYYYMMDD-HHMMSS" / "recording-...", local time; with n > 1
// "-n" after it.
std::string capture_stem(const char* kind, std::time_t when, int n);

// Writes `picture` (as --screenshot writes it) under a new name in `dir`,
// made first if needed; `path` is the file written. False with a one-line
// `error` (nothing is left behind then).
bool save_screenshot(const std::string& dir, const pc::Image& picture, std::time_t when, std::string* path,
                     std::string* error);

// What a hotkey recording writes, from the recording settings
// (--video-size/-fps/-chroma): a folder of PNG files at the native size,
// otherwise lossless Matroska through ffmpeg when `have_ffmpeg`, otherwise
// Y4M. The sound always goes to a WAV file beside it.
VideoFormat capture_video_format(const RecordOptions& settings, bool have_ffmpeg);

// Claims new names in `dir` (made first if needed) for a recording's video
// and sound: `record` gets `settings`' sizes and the two paths, each already
// created empty (a file, or for a PNG folder an empty folder) so that no
// one else takes it. False with a one-line `error`.
bool claim_recording(const std::string& dir, const RecordOptions& settings, VideoFormat format, std::time_t when,
                     RecordOptions* record, std::string* error);
// Removes what claim_recording() made if it is still empty (the recording
// was given up before it was complete).
void release_recording(const RecordOptions& record);

}  // namespace host::window
