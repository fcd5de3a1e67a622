// output_file.h - the one way a recording, a screenshot or a tool's output
// file is written, so that no half-written file is ever left under its name.
//
// The rules, by what the name is when open() is called:
//   * nothing, or a regular file: the bytes go to a hidden temporary beside
//     it (".NAME.tmp-XXXXXX", hidden_temp.h). commit() flushes it, fsyncs it
//     (a file system that cannot, EINVAL, counts as done), gives it the
//     permissions a plain fopen would (0666 less the umask) and renames it
//     over the name. A failure, abandon() or destruction without commit()
//     removes the temporary; a file that was under the name is left as it
//     was until the rename replaces it whole. A symbolic link is followed:
//     the file it names is the one replaced, and the link stays.
//   * a named pipe (FIFO, such as /dev/stdout piped to another program): the
//     bytes are written to it directly, as a stream (no fsync, no rename),
//     unless the writer must seek back (Options::seekable: a WAV's sizes
//     come last), which a pipe cannot.
//   * anything else (a device such as /dev/full or a terminal, a folder):
//     refused by open(), before anything is written.
// With Options::regular_only (screenshots) the name must be nothing or a
// regular file itself: a pipe is refused as a device is, and so is a
// symbolic link (the name is looked at without following it), so that the
// bytes go to no other file than the one named and the show never blocks
// on a pipe nobody reads. The final rename replaces a name, never what a
// link made after the check points to.
// Every failure is one line, "cannot VERB PATH: reason" (VERB from Options).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "host/capture/hidden_temp.h"

namespace host {

class OutputFile {
 public:
  struct Options {
    const char* verb = "record to";  // "cannot record to PATH: ..."
    bool seekable = false;           // seek_and_write() is needed: no pipes
    bool regular_only = false;       // nothing or a regular file: no pipe, no link
  };

  OutputFile() = default;
  ~OutputFile() { abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // What open() would make of `path` now, by the rules above, without
  // creating anything: the one-line `error` when it is refused.
  enum class Kind { kFile, kStream, kRefused };
  static Kind check(const std::string& path, const Options& options, std::string* error);

  // False with the one-line `error`.
  bool open(const std::string& path, std::string* error) { return open(path, Options{}, error); }
  bool open(const std::string& path, const Options& options, std::string* error);
  // False once anything has failed; commit() then reports the first failure.
  bool write(const void* data, size_t n);
  bool seek_and_write(long offset, const void* data, size_t n);
  // A failure of the writer's own (a size limit), reported as the file's.
  void fail(const std::string& why);
  bool is_stream() const { return direct_; }
  bool is_open() const { return file_ != nullptr; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Finishes the file; false with the first failure (then nothing is left).
  bool commit(std::string* error);
  void abandon();
  const std::string& path() const { return path_; }

 private:
  std::FILE* file_ = nullptr;
  bool direct_ = false;
  std::string verb_ = "record to";
  std::string path_;
  HiddenTemp temp_;
  std::string error_;
};

// `n` bytes as the whole of `path`, by the rules above ("cannot write PATH:
// reason" in `error` on failure).
bool write_whole_file(const std::string& path, const void* data, size_t n, std::string* error);
// The same with `options`' verb and rules.
bool write_whole_file(const std::string& path, const void* data, size_t n, const OutputFile::Options& options,
                      std::string* error);

}  // namespace host
