/*
 * Records pictures by piping raw RGB frames into a child ffmpeg process, which encodes them to a
 * hidden temporary file. open() finds the command, creates that file and starts the child;
 * write_frame() feeds it; close() ends the input, waits for the child and renames the file to its
 * final name. fd_, pid_ and temp_ each stand for something still to be released, and abandon()
 * releases whichever are set. The first failure stays in error_ until the next open().
 */
#include "host/ffmpeg_pipe.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/output_file.h"

// POSIX leaves it to the program to declare this; the child gets our environment through it.
extern char** environ;

namespace host {

namespace fs = std::filesystem;

std::string FfmpegPipe::find_ffmpeg() {
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The test is <= so that an empty last entry counts too. "/usr/bin:" tries /usr/bin/ffmpeg and
  // then ./ffmpeg, because an empty PATH entry means the current directory.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/ffmpeg";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

bool FfmpegPipe::open(const std::string& path, int width, int height, FrameRate rate, std::string* error) {
  abandon();
  error_.clear();
  auto fail_open = [&](const std::string& why) {
    if (error) *error = "cannot record to " + path + ": " + why;
    return false;
  };
  const std::string ffmpeg = find_ffmpeg();
  if (ffmpeg.empty()) {
    return fail_open("the ffmpeg command is not installed (Debian package: ffmpeg); record to .y4m or a folder instead");
  }
  struct stat st {};
  // The final rename would replace a device or named pipe with a plain file, so those are refused.
  // A path that does not exist yet passes.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail_open("it exists and is not a regular file");
  const bool mp4 = fs::path(path).extension() == ".mp4";
  const fs::path final_path(path);
  fs::path folder = final_path.parent_path();
  if (folder.empty()) folder = ".";
  // In the same folder as the final file, so that the rename stays within one file system.
  // "clip.mp4" becomes ".clip.mp4.tmp-" and six characters, which mkstemp writes over the X's in
  // its buffer.
  std::string temp = (folder / ("." + final_path.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int tfd = mkstemp(name.data());
  if (tfd < 0) return fail_open("cannot create a file in " + folder.string() + ": " + std::strerror(errno));
  ::close(tfd);
  temp_ = name.data();
  path_ = path;

  char size[32], fps[64];
  std::snprintf(size, sizeof size, "%dx%d", width, height);
  std::snprintf(fps, sizeof fps, "%llu/%llu", static_cast<unsigned long long>(rate.num),
                static_cast<unsigned long long>(rate.den));
  // -y is needed because mkstemp has already created the output file. -nostdin keeps ffmpeg from
  // reading the picture data as keyboard commands.
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                   "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-framerate", fps,
                                   "-i", "pipe:0"};
  if (mp4) {
    // The temporary name does not end in .mp4 or .mkv, so -f has to name the container in both
    // cases.
    for (const char* a : {"-c:v", "libx264", "-preset", "medium", "-crf", "16", "-pix_fmt", "yuv420p",
                          "-movflags", "+faststart", "-f", "mp4"})
      args.push_back(a);
  } else {
    for (const char* a : {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0", "-f", "matroska"}) args.push_back(a);
  }
  args.push_back(temp_);
  std::vector<char*> argv;
  // These point into the strings of `args`, which must not change from here until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) {
    abandon();
    return fail_open(std::strerror(errno));
  }
  // If the child inherited the write end, it would hold its own input open, never see the end of
  // it, and close() would wait forever.
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const int rc = posix_spawn(&pid_, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    // After a failed spawn the value of pid_ is unspecified; it is reset so that abandon() signals
    // no unrelated process.
    pid_ = -1;
    abandon();
    return fail_open(std::string("cannot start ffmpeg: ") + std::strerror(rc));
  }
  fd_ = fds[1];
  width_ = width;
  height_ = height;
  // A write to an ffmpeg that has gone fails with EPIPE instead of ending us.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

bool FfmpegPipe::write_frame(const pc::Image& frame) {
  if (fd_ < 0 || failed()) return false;
  // Raw video has no frame marks, so a picture of another size would shift every frame after it.
  if (frame.width != width_ || frame.height != height_) return false;
  const uint8_t* p = frame.rgb.data();
  size_t left = frame.rgb.size();
  while (left) {
    // A pipe may take part of the data, so the loop goes on from where it stopped. The call blocks
    // while ffmpeg is behind.
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = "cannot record to " + path_ + ": ffmpeg exited early (" + std::strerror(errno) + ")";
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool FfmpegPipe::wait_child(std::string* why) {
  if (pid_ < 0) return true;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once the child is reaped its number may be reused, so it is forgotten before anything could
  // signal it.
  pid_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (why) {
    *why = WIFEXITED(status) ? "ffmpeg failed with status " + std::to_string(WEXITSTATUS(status))
                             : "ffmpeg ended abnormally";
  }
  return false;
}

bool FfmpegPipe::close(std::string* error) {
  if (temp_.empty()) {
    if (error) *error = error_.empty() ? "no recording is open" : error_;
    return false;
  }
  // Closing the pipe tells ffmpeg that the input has ended; waiting first would hang both sides.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  std::string why;
  // An earlier write error is kept, as it came first.
  if (!wait_child(&why) && !failed()) error_ = "cannot record to " + path_ + ": " + why;
  if (!failed()) {
    // mkstemp makes the file private to its owner. This gives it the usual mode: 0644 under a
    // umask of 022.
    chmod(temp_.c_str(), 0666 & ~current_umask());
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
      error_ = "cannot record to " + path_ + ": " + std::strerror(errno);
    } else {
      // With the name cleared, a later abandon() cannot delete anything of the finished recording.
      temp_.clear();
    }
  }
  if (failed()) {
    abandon();
    if (error) *error = error_;
    return false;
  }
  return true;
}

void FfmpegPipe::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // The child is stopped and reaped before its file is removed. Each step resets its member, so
  // calling this again does nothing.
  if (pid_ >= 0) {
    kill(pid_, SIGTERM);
    wait_child(nullptr);
  }
  if (!temp_.empty()) {
    std::remove(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace host
