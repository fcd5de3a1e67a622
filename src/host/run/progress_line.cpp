/*
 * Redraws one terminal row with carriage returns, at most every 250 ms. The speed is an average,
 * virtual seconds gained since the first update() over wall time since construction. finish()
 * erases the row, and a later update() may draw it again.
 */
#include "host/run/progress_line.h"

#include <unistd.h>

namespace host {

ProgressLine::ProgressLine(bool enabled, std::FILE* out) : enabled_(enabled), out_(out) {
  start_ = std::chrono::steady_clock::now();
  next_ = start_ + std::chrono::milliseconds(250);
}

bool ProgressLine::stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

std::string ProgressLine::format(int scene, double show_seconds, double speed, bool seeking) {
  char scene_text[24] = "start-up";
  if (scene >= 0) std::snprintf(scene_text, sizeof scene_text, "scene %d", scene);
  char time_text[32] = "--";
  if (show_seconds >= 0) {
    const int minutes = static_cast<int>(show_seconds / 60);
    // 75.5 seconds gives "1:15.5", and 65 gives "1:05.0".
    std::snprintf(time_text, sizeof time_text, "%d:%04.1f", minutes, show_seconds - minutes * 60.0);
  }
  char line[128];
  std::snprintf(line, sizeof line, "%s%s  show %s  %.1fx real time", seeking ? "seeking  " : "", scene_text,
                time_text, speed);
  return line;
}

void ProgressLine::update(int scene, double show_seconds, double virtual_seconds, bool seeking) {
  if (!enabled_) return;
  // Taken even when nothing is drawn yet; -1 means not set.
  if (start_virtual_ < 0) start_virtual_ = virtual_seconds;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  next_ = now + std::chrono::milliseconds(250);
  const double wall = std::chrono::duration<double>(now - start_).count();
  const double speed = wall > 0 ? (virtual_seconds - start_virtual_) / wall : 0;
  // The escape erases to the end of the row, so a shorter line leaves no tail of a longer one.
  std::fprintf(out_, "\r%s\033[K", format(scene, show_seconds, speed, seeking).c_str());
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::finish() {
  if (!enabled_ || !shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace host
