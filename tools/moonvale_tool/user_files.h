// user_files.h - the one rule by which every command finds and reads a file
// named on its command line: the rule of the demo's DOS drive, rooted at the
// file's own folder, so that what a command reads is what the demo would
// read from that folder.
//
//   - the name is looked up in its folder as the drive looks it up: the
//     exact name first, else the same name in another case;
//   - a link that stays inside the folder is followed; one that leads out
//     of it is refused as such (the drive does not follow it either);
//   - anything but a regular file (a folder, a FIFO, a device) is refused
//     before it is opened, so that a FIFO never blocks a command.
//
// Every command words the failures alike:
//   cannot open PATH: no such file
//   cannot open PATH: a link that leads out of its folder
//   cannot open PATH: a link to nothing
//   cannot open PATH: not a regular file
//   cannot read PATH: <the system's reason> | larger than 64 MB
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/dos_drive.h"

namespace tool {

// Where a file named on the command line lies: its folder (the drive's
// root for the demo's loaders), its name in that folder, and the host file
// the name resolves to.
struct UserFile {
  std::string folder;
  std::string base;
  std::filesystem::path host;
};

// The reason a drive gives for a name it cannot resolve, as the commands
// word it.
inline const char* unresolved_reason(pc::ResolveFailure why) {
  switch (why) {
    case pc::ResolveFailure::kLeavesRoot: return "a link that leads out of its folder";
    case pc::ResolveFailure::kBrokenLink: return "a link to nothing";
    case pc::ResolveFailure::kNotRegular: return "not a regular file";
    case pc::ResolveFailure::kNone:
    case pc::ResolveFailure::kMissing: break;
  }
  return "no such file";
}

// Finds `path` by the drive's rule; false with the one-line `error` when it
// names no file the demo could read.
inline bool find_user_file(const std::string& path, UserFile* out, std::string* error) {
  const std::filesystem::path file(path);
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  out->folder = folder.string();
  out->base = file.filename().string();
  pc::ResolveFailure why = pc::ResolveFailure::kMissing;
  if (out->base.empty() || out->base == "." || out->base == "..") {
    // "dir/", "." or "..": a folder when there is one.
    std::error_code ec;
    why = std::filesystem::exists(path, ec) ? pc::ResolveFailure::kNotRegular : pc::ResolveFailure::kMissing;
  } else if (auto host = pc::DosDrive(folder).resolve(out->base, &why)) {
    out->host = *host;
    return true;
  }
  *error = "cannot open " + path + ": " + unresolved_reason(why);
  return false;
}

// The most any command reads of a file, as the drive: the demo's files are
// far smaller.
constexpr size_t kUserFileLimit = size_t{64} * 1024 * 1024;

// The whole file at `path`, found by find_user_file; false with a one-line
// `error` when it cannot be found or read.
inline bool read_user_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  UserFile where;
  if (!find_user_file(path, &where, error)) return false;
  // The resolved name ends in no link; O_NOFOLLOW keeps it so should it
  // have become one since, and O_NONBLOCK keeps a FIFO put there from
  // blocking the open.
  const int fd = ::open(where.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) {
    *error = "cannot open " + path + ": not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > kUserFileLimit) {
    *error = "cannot read " + path + ": larger than 64 MB";
    ok = false;
  }
  bytes->clear();
  uint8_t buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      ok = false;
    } else if (n == 0) {
      break;
    } else if (bytes->size() + static_cast<size_t>(n) > kUserFileLimit) {
      *error = "cannot read " + path + ": larger than 64 MB";
      ok = false;
    } else {
      bytes->insert(bytes->end(), buffer, buffer + n);
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace tool
