// output_file.h - a recording's file, written under a temporary name.
//
// A regular file (or a name that does not exist yet) grows as a hidden
// temporary beside its final name and is renamed onto it by commit(); a
// failure, abandon() or destruction without commit() removes the temporary,
// so no half-written file is ever left under the final name. A named pipe
// (FIFO) is written directly, as a stream. Anything else that exists under
// the name (a device such as /dev/full, a folder) is refused by open().
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace host {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with a one-line `error` naming the file.
  bool open(const std::string& path, std::string* error);
  // False once anything has failed; commit() then reports the first failure.
  bool write(const void* data, size_t n);
  bool seek_and_write(long offset, const void* data, size_t n);
  bool is_stream() const { return direct_; }
  bool is_open() const { return file_ != nullptr; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Finishes the file; false with the first failure (then nothing is left).
  bool commit(std::string* error);
  void abandon();
  const std::string& path() const { return path_; }

 private:
  void fail(const std::string& why);

  std::FILE* file_ = nullptr;
  bool direct_ = false;
  std::string path_;
  std::string temp_path_;
  std::string error_;
};

}  // namespace host
