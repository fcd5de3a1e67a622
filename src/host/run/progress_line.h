// progress_line.h - the headless show's progress on standard error: the
// scene, the show time and the speed as a multiple of real time, rewritten
// in place a few times a second. Only when standard error is a terminal;
// otherwise nothing at all is written.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class ProgressLine {
 public:
  // `enabled` normally isatty(stderr).
  explicit ProgressLine(bool enabled, std::FILE* out = stderr);
  static bool stderr_is_terminal();

  // The line for these figures (show_seconds < 0: the music clock has not
  // started yet; scene < 0: no scene set up yet).
  static std::string format(int scene, double show_seconds, double speed, bool seeking);

  // Called at each refresh; writes at most every 250 ms of wall time.
  void update(int scene, double show_seconds, double virtual_seconds, bool seeking);
  // Clears the line.
  void finish();

 private:
  bool enabled_;
  std::FILE* out_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point next_;
  double start_virtual_ = -1;
};

}  // namespace host
