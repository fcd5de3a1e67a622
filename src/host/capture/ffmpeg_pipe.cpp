/*
 * Records video by running the ffmpeg command as a child process and feeding it frames through a
 * pipe. Opening finds the command, creates the temporary file, starts the child and, for .mp4,
 * sends the stream header. Each frame is then converted by encode(), which touches neither pipe
 * nor state of the recording, and sent by write_encoded(). Closing ends the pipe, waits for the
 * child, adds the sound if there is any and moves the file to its final name. The first error is
 * kept in error_, and while it is set no more frames are accepted.
 */
#include "host/capture/ffmpeg_pipe.h"

#include "host/capture/file_kind.h"
#include "host/capture/hidden_temp.h"
#include "host/capture/y4m_writer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host {

std::string FfmpegPipe::find_ffmpeg() {
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The bound is inclusive so that an empty entry after a final colon is still tried: for "a:" the
  // second round starts at 2, the list's size. An empty entry means the current directory, as in a
  // shell.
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

namespace {

// Starts ffmpeg with `args` (argv[0] included), its standard input `in_fd`
// (or ours when -1), in a process group of its own: a terminal's Ctrl+C
// reaches moonvale alone, which completes the recording (closing the pipe)
// instead of losing it. 0, or the error number.
int spawn_ffmpeg(const std::string& ffmpeg, std::vector<std::string> args, int in_fd, pid_t* pid) {
  // The pointers lead into the strings of args, which is taken by value: the copy is writable, as
  // argv requires, and lives until the spawn has returned.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_addclose(&actions, in_fd);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int rc = posix_spawn(pid, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

bool wait_for(pid_t pid, std::string* why, const char* what) {
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so the wait is taken up again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (why) {
    *why = WIFEXITED(status) ? std::string(what) + " failed with status " + std::to_string(WEXITSTATUS(status))
                             : std::string(what) + " ended abnormally";
  }
  return false;
}

}  // namespace

namespace {

// The ffmpeg arguments that encode into `output` (argv[0] included).
std::vector<std::string> encoder_args(bool mp4, const FfmpegPipe::Settings& settings, const std::string& output) {
  char size[32], fps[64];
  std::snprintf(size, sizeof size, "%dx%d", settings.width, settings.height);
  // The rate goes over as a fraction, so a rate that is not a whole number is not rounded.
  std::snprintf(fps, sizeof fps, "%llu/%llu", static_cast<unsigned long long>(settings.rate.num),
                static_cast<unsigned long long>(settings.rate.den));
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  auto add = [&](std::initializer_list<const char*> list) {
    for (const char* a : list) args.push_back(a);
  };
  if (mp4) {
    // The Y4M stream's header gives the size, rate, chroma and range.
    const VideoQualityPreset& preset = video_quality_preset(settings.quality);
    const YcbcrMatrix& matrix = matrix_for_size(settings.width, settings.height);
    add({"-f", "yuv4mpegpipe", "-i", "pipe:0", "-c:v", "libx264", "-preset", preset.x264_preset, "-crf", preset.crf,
         "-x264-params", kX264Bounds, "-pix_fmt", "yuv420p", "-colorspace", matrix.ffmpeg_name, "-color_primaries",
         "bt709", "-color_trc", "bt709", "-color_range", "tv", "-chroma_sample_location", "center"});
    // The pass that adds the sound moves the index to the front instead.
    if (settings.wav_path.empty()) add({"-movflags", "+faststart"});
    // The container is named outright, so it does not depend on the extension of the temporary
    // file.
    add({"-f", "mp4"});
  } else {
    // Lossless H.264 in RGB (quantiser 0): the frames decode to exactly the
    // bytes sent, and it encodes several times faster than the other
    // lossless codecs at hand, into smaller files.
    add({"-f", "rawvideo", "-pix_fmt", "bgr0", "-s", size, "-framerate", fps, "-i", "pipe:0", "-c:v", "libx264rgb",
         "-qp", "0", "-preset", "ultrafast", "-x264-params", kX264LosslessBounds, "-pix_fmt", "bgr0", "-f",
         "matroska"});
  }
  // The output comes last because ffmpeg applies options to the file named after them.
  args.push_back(output);
  return args;
}

}  // namespace

// Any recording still open is dropped first. The checks that need no resources come before the
// temporary file, the pipe and the child, and every failure after that point calls abandon() to
// undo what has been set up.
bool FfmpegPipe::open(const std::string& path, const Settings& settings, std::string* error) {
  abandon();
  error_.clear();
  auto fail_open = [&](const std::string& why) {
    if (error) *error = "cannot record to " + path + ": " + why;
    return false;
  };
  mp4_ = lower_extension(path) == ".mp4";
  // 4:2:0 halves the chroma both ways: refused before ffmpeg starts.
  const std::string wrong_size = Y4mWriter::size_error(settings.width, settings.height, mp4_);
  if (!wrong_size.empty()) return fail_open(wrong_size);
  ffmpeg_ = find_ffmpeg();
  if (ffmpeg_.empty()) {
    return fail_open("the ffmpeg command is not installed (Debian package: ffmpeg); record to .y4m or a folder instead");
  }
  struct stat st {};
  // The finished file is renamed onto this path, which would replace a device or a FIFO instead of
  // writing into it.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail_open("it exists and is not a regular file");
  std::string why;
  if (!temp_.create_file(path, &why)) return fail_open(why);
  path_ = path;
  wav_ = settings.wav_path;
  const std::vector<std::string> args = encoder_args(mp4_, settings, temp_.path());

  int fds[2];
  if (pipe(fds) != 0) {
    const int e = errno;
    abandon();
    return fail_open(std::strerror(e));
  }
  // The child must not inherit the write end: holding it open itself, ffmpeg would never see the
  // end of its input, and close() would wait forever.
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  // A larger pipe: fewer, longer writes for frames of megabytes.
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  // The read end is closed here after the spawn whatever its result. While this process held a
  // copy, a write after ffmpeg's death would fill the pipe and block instead of failing.
  const int rc = spawn_ffmpeg(ffmpeg_, args, fds[0], &pid_);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    // A failed spawn leaves the pid unspecified, so it is reset before abandon(), which would
    // otherwise signal and wait for whatever process it names.
    pid_ = -1;
    abandon();
    return fail_open(std::string("cannot start ffmpeg: ") + std::strerror(rc));
  }
  fd_ = fds[1];
  width_ = settings.width;
  height_ = settings.height;
  // The same choice by size as in encoder_args(), so the pixels are converted with the matrix the
  // file is tagged with.
  matrix_ = &matrix_for_size(settings.width, settings.height);
  // A write to an ffmpeg that has gone fails with EPIPE instead of ending us.
  std::signal(SIGPIPE, SIG_IGN);
  if (mp4_) {
    const std::string header = Y4mWriter::header(width_, height_, settings.rate, true);
    if (!write_encoded(reinterpret_cast<const uint8_t*>(header.data()), header.size())) {
      // The message already carries the path, so it is passed on as it is and not through
      // fail_open().
      why = error_;
      abandon();
      if (error) *error = why;
      return false;
    }
  }
  return true;
}

bool FfmpegPipe::encode(const pc::Image& source, FrameScaler& scaler, std::vector<uint8_t>& out, std::string*) const {
  if (mp4_) {
    Y4mWriter::encode_scaled(source, scaler, width_, height_, true, *matrix_, out);
    return true;
  }
  scaler.start(source, width_, height_);
  const size_t w = static_cast<size_t>(width_);
  out.resize(w * static_cast<size_t>(height_) * 4);
  // Starting from the blended key makes sure that the first row is never copied from a row above
  // it.
  int prev_key = FrameScaler::kBlendedRow;
  for (int y = 0; y < height_; ++y) {
    uint8_t* o = out.data() + static_cast<size_t>(y) * w * 4;
    const int key = scaler.row_key(y);
    // Rows with the same key have the same pixels, so the finished row above is copied. Blended
    // rows share one key without being equal and are always computed.
    if (key != FrameScaler::kBlendedRow && key == prev_key) {
      std::memcpy(o, o - w * 4, w * 4);
      continue;
    }
    prev_key = key;
    const FrameScaler::Planes p = scaler.planes(y);
    for (size_t x = 0; x < w; ++x) {
      o[4 * x] = p.b[x];
      o[4 * x + 1] = p.g[x];
      o[4 * x + 2] = p.r[x];
      // The fourth byte of bgr0 is padding.
      o[4 * x + 3] = 0;
    }
  }
  return true;
}

bool FfmpegPipe::write_encoded(const uint8_t* p, size_t left) {
  if (fd_ < 0 || failed()) return false;
  // A pipe may take only part of a frame at a time, so the loop goes on from where the last write
  // stopped.
  while (left) {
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
  // With no child left this counts as success, so close() and abandon() can both come here.
  // Resetting pid_ after the wait keeps a reaped pid from being signalled later.
  if (pid_ < 0) return true;
  const bool ok = wait_for(pid_, why, "ffmpeg");
  pid_ = -1;
  return ok;
}

// The encoded pictures copied as they are, with the WAV's sound, into a
// second temporary that then takes the first one's place.
bool FfmpegPipe::add_sound(std::string* why) {
  struct stat st {};
  // A WAV written into a pipe cannot be read back: the video stays silent.
  if (stat(wav_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  HiddenTemp both;
  if (!both.create_file(path_, why)) return false;
  // The maps take the picture from the first input and the sound from the second.
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                   "-i", temp_.path(), "-i", wav_, "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy"};
  if (mp4_) {
    for (const char* a : {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"}) args.push_back(a);
  } else {
    for (const char* a : {"-c:a", "flac", "-f", "matroska"}) args.push_back(a);
  }
  args.push_back(both.path());
  pid_t pid = -1;
  // No pipe is needed here, as both inputs are files; -nostdin keeps this run from reading our own
  // standard input.
  const int rc = spawn_ffmpeg(ffmpeg_, args, -1, &pid);
  if (rc != 0) {
    if (why) *why = std::string("cannot start ffmpeg: ") + std::strerror(rc);
    return false;
  }
  if (!wait_for(pid, why, "ffmpeg adding the sound")) return false;
  // The result takes over the name temp_ holds, so close() finishes the file in the same way with
  // or without sound.
  if (std::rename(both.path().c_str(), temp_.path().c_str()) != 0) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  // The file now belongs to temp_ under its name, and `both` must no longer lay claim to the old
  // one.
  both.forget();
  return true;
}

bool FfmpegPipe::close(std::string* error) {
  if (!temp_.held()) {
    if (error) *error = error_.empty() ? "no recording is open" : error_;
    return false;
  }
  // Closing the pipe is what tells ffmpeg that the stream is complete. It has to come before the
  // wait, or both processes would wait for each other.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  std::string why;
  // An error from an earlier write is kept, as it is closer to the cause than the exit status that
  // follows from it.
  if (!wait_child(&why) && !failed()) error_ = "cannot record to " + path_ + ": " + why;
  if (!failed() && !wav_.empty() && !add_sound(&why)) error_ = "cannot record to " + path_ + ": " + why;
  const bool ok = temp_.finish(&error_, "cannot record to " + path_ + ": ", error);
  if (!ok) abandon();
  return ok;
}

// Ends a recording without a result, from any state: each step is skipped when its resource is not
// held. The child is stopped and reaped before the temporary is discarded, so it is no longer
// writing to it.
void FfmpegPipe::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (pid_ >= 0) {
    kill(pid_, SIGTERM);
    wait_child(nullptr);
  }
  temp_.discard();
}

}  // namespace host
