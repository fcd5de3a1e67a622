#include "host/capture/png_sequence_writer.h"

#include "host/capture/hidden_temp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "host/capture/output_file.h"
#include "host/capture/png_writer.h"

namespace host {

namespace fs = std::filesystem;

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
  std::string clean = folder;
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  std::error_code ec;
  const fs::file_status st = fs::status(clean, ec);
  if (fs::exists(st)) {
    if (!fs::is_directory(st)) return fail_open("it exists and is not a folder");
    if (!fs::is_empty(clean, ec)) return fail_open("the folder is not empty");
  }
  std::string why;
  if (!make_hidden_temp_folder(clean, &temp_, &why)) return fail_open(why);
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
  if (temp_.empty() || failed()) return false;
  const std::string path = temp_ + "/" + frame_name(frames_);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error_ = "cannot record to " + folder_ + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(data, 1, n, file) == n && std::fflush(file) == 0;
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
  if (temp_.empty()) {
    if (error) *error = error_.empty() ? "no recording is open" : error_;
    return false;
  }
  if (!failed()) {
    std::error_code ec;
    if (fs::exists(folder_, ec)) fs::remove(folder_, ec);  // empty, checked at open
    std::string why;
    if (!publish_hidden_temp(temp_, folder_, true, &why)) {
      error_ = "cannot record to " + folder_ + ": " + why;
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
