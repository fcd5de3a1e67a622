/*
 * Sends bytes either into a hidden temporary that replaces the target at commit(), or straight
 * into a named pipe. open() lets check() pick the route and keeps the choice in direct_, which the
 * later calls consult. The first failure stays in error_ and turns later writes into no-ops, so a
 * caller may ignore their results and read the outcome from commit(). A file that is never
 * committed is dropped by abandon().
 */
#include "host/capture/output_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

OutputFile::Kind OutputFile::check(const std::string& path, const Options& options, std::string* error) {
  auto refuse = [&](const std::string& why) {
    if (error) *error = "cannot " + std::string(options.verb) + " " + path + ": " + why;
    return Kind::kRefused;
  };
  if (path.empty()) return refuse("no file name");
  struct stat st {};
  if (options.regular_only && lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return refuse(S_ISLNK(st.st_mode) ? "it exists and is not a regular file (a symbolic link)"
                                      : "it exists and is not a regular file");
  }
  // A name that stat cannot reach counts as a new file. If the real trouble is its folder,
  // creating the temporary in open() fails and reports that.
  if (stat(path.c_str(), &st) != 0) return Kind::kFile;
  if (S_ISFIFO(st.st_mode) && !options.seekable) return Kind::kStream;
  if (!S_ISREG(st.st_mode)) return refuse("it exists and is not a regular file");
  return Kind::kFile;
}

bool OutputFile::open(const std::string& path, const Options& options, std::string* error) {
  abandon();
  error_.clear();
  verb_ = options.verb;
  auto fail_open = [&](const std::string& why) {
    if (error) *error = "cannot " + verb_ + " " + path + ": " + why;
    return false;
  };
  const Kind kind = check(path, options, error);
  if (kind == Kind::kRefused) return false;
  if (kind == Kind::kStream) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return fail_open(std::strerror(errno));
    // A larger pipe buffer: fewer, longer writes for frames of megabytes
    // (refused by some systems; the default then stays).
    fcntl(fileno(file_), F_SETPIPE_SZ, 1 << 20);
    direct_ = true;
    path_ = path;
    return true;
  }
  std::string why;
  file_ = temp_.open_file(path, &why);
  if (!file_) return fail_open(why);
  direct_ = false;
  path_ = path;
  return true;
}

void OutputFile::fail(const std::string& why) {
  if (error_.empty()) error_ = "cannot " + verb_ + " " + path_ + ": " + why;
}

bool OutputFile::write(const void* data, size_t n) {
  if (!file_ || failed()) return false;
  // With n of 0 nothing is read from data and the call succeeds.
  if (n && std::fwrite(data, 1, n, file_) != n) {
    fail(std::strerror(errno ? errno : EIO));
    return false;
  }
  return true;
}

// The position stays just after these bytes, so a following write() continues from there, not from
// the end of the file.
bool OutputFile::seek_and_write(long offset, const void* data, size_t n) {
  if (!file_ || failed() || direct_) return false;
  if (std::fseek(file_, offset, SEEK_SET) != 0) {
    fail(std::strerror(errno));
    return false;
  }
  return write(data, n);
}

bool OutputFile::commit(std::string* error) {
  if (!file_) {
    if (error) *error = error_.empty() ? "no recording is open" : error_;
    return false;
  }
  // The order matters: fsync covers only what the kernel already has, so stdio's buffer is flushed
  // first.
  if (!failed() && (std::fflush(file_) != 0 || std::ferror(file_))) fail(std::strerror(errno ? errno : EIO));
  if (!failed() && !direct_ && fsync(fileno(file_)) != 0 && errno != EINVAL) fail(std::strerror(errno));
  // Closed even after a failure, to release the handle, but its own error counts only when it is
  // the first.
  if (std::fclose(file_) != 0 && !failed()) fail(std::strerror(errno));
  file_ = nullptr;
  // An error already in error_ keeps finish() from renaming, and the temporary is removed instead.
  if (!direct_) return temp_.finish(&error_, "cannot " + verb_ + " " + path_ + ": ", error);
  if (failed()) {
    if (error) *error = error_;
    return false;
  }
  return true;
}

// After commit() file_ is null, so the destructor leaves the published file alone. For a pipe
// temp_ holds nothing, and bytes already sent stay sent.
void OutputFile::abandon() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  temp_.discard();
}

bool write_whole_file(const std::string& path, const void* data, size_t n, const OutputFile::Options& options,
                      std::string* error) {
  OutputFile file;
  if (!file.open(path, options, error)) return false;
  file.write(data, n);
  return file.commit(error);
}

bool write_whole_file(const std::string& path, const void* data, size_t n, std::string* error) {
  OutputFile::Options options;
  options.verb = "write";
  return write_whole_file(path, data, n, options, error);
}

}  // namespace host
