/*
 * Records frames as numbered PNG files in a temporary folder that takes the final name only on a
 * successful close(). A non-empty temp_ marks an open recording. The first failed write is kept in
 * error_, which refuses later frames and makes close() discard the folder.
 */
#include "host/png_sequence_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "host/output_file.h"
#include "host/png_writer.h"

namespace host {

namespace fs = std::filesystem;

// Zero-padded so that names sort in frame order: index 42 gives frame_000042.png.
std::string PngSequenceWriter::frame_name(uint64_t index) {
  char name[40];
  std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(index));
  return name;
}

bool PngSequenceWriter::open(const std::string& folder, std::string* error) {
  abandon();
  error_.clear();
  auto fail_open = [&](const std::string& why) {
    if (error) *error = "cannot record to " + folder + ": " + why;
    return false;
  };
  // With its slash kept, "out/" would have an empty filename and the temporary would land inside
  // "out" itself.
  std::string clean = folder;
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  std::error_code ec;
  const fs::file_status st = fs::status(clean, ec);
  if (fs::exists(st)) {
    if (!fs::is_directory(st)) return fail_open("it exists and is not a folder");
    if (!fs::is_empty(clean, ec)) return fail_open("the folder is not empty");
  }
  const fs::path final_path(clean);
  fs::path parent = final_path.parent_path();
  if (parent.empty()) parent = ".";
  std::string temp = (parent / ("." + final_path.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(temp.begin(), temp.end());
  // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
  name.push_back('\0');
  if (!mkdtemp(name.data())) return fail_open("cannot create a folder in " + parent.string() + ": " + std::strerror(errno));
  folder_ = clean;
  temp_ = name.data();
  frames_ = 0;
  return true;
}

bool PngSequenceWriter::write_frame(const pc::Image& frame) {
  if (temp_.empty() || failed()) return false;
  std::string why;
  if (!write_png(temp_ + "/" + frame_name(frames_), frame, &why)) {
    error_ = "cannot record to " + folder_ + ": " + why;
    return false;
  }
  // Counted only after a successful write, so the numbering has no gaps.
  ++frames_;
  return true;
}

bool PngSequenceWriter::close(std::string* error) {
  // After a failed close() the kept error_ is reported again.
  if (temp_.empty()) {
    if (error) *error = error_.empty() ? "no recording is open" : error_;
    return false;
  }
  if (!failed()) {
    // mkdtemp's folder is private to its owner; a umask of 022 gives 0755 here.
    chmod(temp_.c_str(), 0777 & ~current_umask());
    std::error_code ec;
    if (fs::exists(folder_, ec)) fs::remove(folder_, ec);  // empty, checked at open
    if (std::rename(temp_.c_str(), folder_.c_str()) != 0) {
      error_ = "cannot record to " + folder_ + ": " + std::strerror(errno);
    } else {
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

void PngSequenceWriter::abandon() {
  if (temp_.empty()) return;
  std::error_code ec;
  fs::remove_all(temp_, ec);
  temp_.clear();
}

}  // namespace host
