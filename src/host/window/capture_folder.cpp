/*
 * Turns a capture request into files under names nobody has used. Saving and claiming both make
 * the folder first, then try capture_stem() numbers from 1 up to kMaxNames, letting the creating
 * call itself report a taken name instead of checking beforehand. A screenshot is finished under a
 * temporary name before it gets its real one; a recording reserves an empty video and sound pair,
 * which release_recording() takes back while still empty.
 */
#include "host/window/capture_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/capture/png_writer.h"

namespace host::window {

namespace {

namespace fs = std::filesystem;

// Tries this many names for one capture before giving up.
constexpr int kMaxNames = 1000;

bool make_dir(const std::string& dir, std::string* error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // create_directories() also returns false for a folder that already exists, so its result is
  // ignored; ec and this second look decide.
  if (ec || !fs::is_directory(dir, ec)) {
    if (error) *error = "cannot make the capture folder " + dir + (ec ? ": " + ec.message() : ": it is not a folder");
    return false;
  }
  return true;
}

std::string in_dir(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

// Creates `path` empty; false when it exists (errno EEXIST) or cannot be.
bool create_new(const std::string& path, bool folder) {
  if (folder) return mkdir(path.c_str(), 0777) == 0;
  // O_EXCL makes the test and the creation one step. Callers read errno straight after a failure,
  // so nothing may come between.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Removes `path` if it is an empty file or an empty folder.
void remove_if_empty(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  // A missing path sets ec and is passed over; a file with even one byte in it stays.
  if (fs::is_empty(path, ec) && !ec) fs::remove(path, ec);
}

}  // namespace

std::string capture_stem(const char* kind, std::time_t when, int n) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string stem = std::string(kind) + "-" + stamp;
  // The first try has no number: n = 1 ends at the seconds, n = 2 adds "-2".
  if (n > 1) stem += "-" + std::to_string(n);
  return stem;
}

bool save_screenshot(const std::string& dir, const pc::Image& picture, std::time_t when, std::string* path,
                     std::string* error) {
  if (!make_dir(dir, error)) return false;
  // Written complete under a hidden name first, then linked to the first
  // free name: a link never replaces a file that is there.
  std::string temp = in_dir(dir, ".screenshot-XXXXXX");
  // mkstemp() writes the chosen name over the X's, so it needs a writable, zero-terminated buffer.
  std::vector<char> buf(temp.begin(), temp.end());
  buf.push_back('\0');
  const int fd = mkstemp(buf.data());
  if (fd < 0) {
    if (error) *error = "cannot save a screenshot in " + dir + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  temp = buf.data();
  std::string why;
  if (!write_png(temp, picture, &why)) {
    unlink(temp.c_str());
    if (error) *error = "cannot save a screenshot in " + dir + ": " + why;
    return false;
  }
  for (int n = 1; n <= kMaxNames; ++n) {
    const std::string name = in_dir(dir, capture_stem("screenshot", when, n) + ".png");
    // The temporary file lives in the same folder, so the link stays within one file system.
    // EEXIST moves on to the next number, any other error ends the search.
    if (link(temp.c_str(), name.c_str()) == 0) {
      unlink(temp.c_str());
      if (path) *path = name;
      return true;
    }
    if (errno != EEXIST) {
      // Saved before unlink(), which may change errno.
      const int err = errno;
      unlink(temp.c_str());
      if (error) *error = "cannot save the screenshot " + name + ": " + std::strerror(err);
      return false;
    }
  }
  unlink(temp.c_str());
  if (error) *error = "cannot save a screenshot in " + dir + ": every name for this second is taken";
  return false;
}

VideoFormat capture_video_format(const RecordOptions& settings, bool have_ffmpeg) {
  if (settings.video_width == 0) return VideoFormat::kPngFolder;
  return have_ffmpeg ? VideoFormat::kFfmpeg : VideoFormat::kY4m;
}

bool claim_recording(const std::string& dir, const RecordOptions& settings, VideoFormat format, std::time_t when,
                     RecordOptions* record, std::string* error) {
  if (!make_dir(dir, error)) return false;
  const char* ext = format == VideoFormat::kY4m ? ".y4m" : format == VideoFormat::kFfmpeg ? ".mkv" : "";
  const bool folder = format == VideoFormat::kPngFolder;
  for (int n = 1; n <= kMaxNames; ++n) {
    const std::string stem = in_dir(dir, capture_stem("recording", when, n));
    const std::string video = stem + ext, audio = stem + ".wav";
    if (!create_new(video, folder)) {
      if (errno == EEXIST) continue;
      if (error) *error = "cannot record to " + video + ": " + std::strerror(errno);
      return false;
    }
    // Both files must share one number. If the .wav is taken but the video name was free, the new
    // empty video is removed and the next number is tried for both.
    if (!create_new(audio, false)) {
      const int err = errno;
      remove_if_empty(video);
      if (err == EEXIST) continue;
      if (error) *error = "cannot record to " + audio + ": " + std::strerror(err);
      return false;
    }
    *record = settings;
    record->video_path = video;
    record->audio_path = audio;
    // Only the two names claimed here are recorded to; an opl_path in the settings is not carried
    // over.
    record->opl_path.clear();
    return true;
  }
  if (error) *error = "cannot record in " + dir + ": every name for this second is taken";
  return false;
}

void release_recording(const RecordOptions& record) {
  remove_if_empty(record.video_path);
  remove_if_empty(record.audio_path);
}

}  // namespace host::window
