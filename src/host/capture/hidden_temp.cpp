#include "host/capture/hidden_temp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// The mkstemp/mkdtemp template for `final_path`, and its folder.
std::vector<char> temp_template(const std::string& final_path, std::string* folder_name) {
  const std::filesystem::path path(final_path);
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  *folder_name = folder.string();
  const std::string name = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> chars(name.begin(), name.end());
  chars.push_back('\0');
  return chars;
}

}  // namespace

std::FILE* open_hidden_temp(const std::string& final_path, std::string* temp_path, std::string* why) {
  std::string folder;
  std::vector<char> name = temp_template(final_path, &folder);
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    if (why) *why = "cannot create a file in " + folder + ": " + std::strerror(errno);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int e = errno;
    ::close(fd);
    std::remove(name.data());
    if (why) *why = "cannot create a file in " + folder + ": " + std::strerror(e);
    return nullptr;
  }
  *temp_path = name.data();
  return file;
}

bool make_hidden_temp_folder(const std::string& final_path, std::string* temp_path, std::string* why) {
  std::string folder;
  std::vector<char> name = temp_template(final_path, &folder);
  if (mkdtemp(name.data()) == nullptr) {
    if (why) *why = "cannot create a folder in " + folder + ": " + std::strerror(errno);
    return false;
  }
  *temp_path = name.data();
  return true;
}

bool publish_hidden_temp(const std::string& temp_path, const std::string& final_path, bool folder, std::string* why) {
  static const mode_t kUmask = [] {
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
  }();
  chmod(temp_path.c_str(), (folder ? 0777 : 0666) & ~kUmask);
  if (std::rename(temp_path.c_str(), final_path.c_str()) == 0) return true;
  if (why) *why = std::strerror(errno);
  return false;
}

}  // namespace host
