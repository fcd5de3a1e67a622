/*
 * Collects numbered PNG files in a hidden folder that takes its final name at close(). encode()
 * only reads the writer's settings and fills the caller's buffer, while write_encoded() stores
 * such a buffer and advances frames_, so numbers follow the order of writing, not of encoding. A
 * failed write stays in error_, stops further frames and makes close() discard the folder.
 */
#include "host/capture/png_sequence_writer.h"

#include "host/capture/hidden_temp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "host/capture/png_writer.h"

namespace host {

namespace fs = std::filesystem;

// Six digits are a minimum: 42 gives frame_000042.png, while 1000000 gives frame_1000000.png,
// which no longer sorts by name after frame_999999.png. The longest 64-bit index needs 31 bytes
// with the terminator.
std::string PngSequenceWriter::frame_name(uint64_t index) {
  char name[40];
  std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(index));
  return name;
}

bool PngSequenceWriter::open(const std::string& folder, int width, int height, std::string* error) {
  abandon();
  error_.clear();
  auto fail_open = [&](const std::string& why) {
    if (error) *error = "cannot record to " + folder + ": " + why;
    return false;
  };
  // With a trailing slash the path has an empty last part, and the temporary would land inside the
  // folder instead of beside it. A lone "/" is kept.
  std::string clean = folder;
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  std::error_code ec;
  const fs::file_status st = fs::status(clean, ec);
  if (fs::exists(st)) {
    if (!fs::is_directory(st)) return fail_open("it exists and is not a folder");
    if (!fs::is_empty(clean, ec)) return fail_open("the folder is not empty");
  }
  std::string why;
  if (!temp_.create_folder(clean, &why)) return fail_open(why);
  folder_ = clean;
  width_ = width;
  height_ = height;
  frames_ = 0;
  return true;
}

bool PngSequenceWriter::encode(const pc::Image& source, FrameScaler& scaler, std::vector<uint8_t>& out,
                               std::string* error) const {
  std::string why;
  bool ok = false;
  if (width_ == 0) {
    ok = encode_png(source, out, &why);
  } else {
    pc::Image scaled;
    scaler.scale(source, width_, height_, scaled);
    ok = encode_png(scaled, out, &why);
  }
  if (!ok && error) *error = "cannot record to " + folder_ + ": " + why;
  return ok;
}

// Straight into the temporary folder: the folder as a whole is what is
// renamed into place.
bool PngSequenceWriter::write_encoded(const uint8_t* data, size_t n) {
  if (!temp_.held() || failed()) return false;
  const std::string path = temp_.path() + "/" + frame_name(frames_);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error_ = "cannot record to " + folder_ + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(data, 1, n, file) == n && std::fflush(file) == 0;
  // Saved before fclose, which may overwrite the reason the write failed.
  const int e = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error_ = "cannot record to " + folder_ + ": " + std::strerror(e ? e : EIO);
    return false;
  }
  ++frames_;
  return true;
}

bool PngSequenceWriter::close(std::string* error) {
  if (!temp_.held()) {
    if (error) *error = error_.empty() ? "no recording is open" : error_;
    return false;
  }
  if (!failed()) {
    std::error_code ec;
    // A folder filled since open() is not removed here. The rename in finish() then fails on it
    // and is reported.
    if (fs::exists(folder_, ec)) fs::remove(folder_, ec);  // empty, checked at open
  }
  return temp_.finish(&error_, "cannot record to " + folder_ + ": ", error);
}

// Does nothing after a successful close(), which has already let go of the folder.
void PngSequenceWriter::abandon() { temp_.discard(); }

}  // namespace host
