#include "host/capture/hidden_temp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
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

// The process's umask, read once (reading it means setting it for a moment,
// which must not race with files being created on other threads later).
mode_t process_umask() {
  static const mode_t kUmask = [] {
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
  }();
  return kUmask;
}

// The file a name stands for: a symbolic link followed to the file it names,
// so that the rename replaces that file and the link stays a link.
std::string followed(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : real.string();
}

// Every temporary held in the process, for discard_all_held(): its path and
// whether it is a folder.
std::mutex g_held_mutex;
std::map<const HiddenTemp*, std::pair<std::string, bool>> g_held;

void remove_temporary(const std::string& path, bool folder) {
  std::error_code ec;
  if (folder) {
    std::filesystem::remove_all(path, ec);
  } else {
    std::remove(path.c_str());
  }
}

}  // namespace

void HiddenTemp::hold(std::string path, bool folder) {
  std::lock_guard<std::mutex> lock(g_held_mutex);
  path_ = std::move(path);
  folder_ = folder;
  g_held[this] = {path_, folder_};
}

void HiddenTemp::release() {
  std::lock_guard<std::mutex> lock(g_held_mutex);
  path_.clear();
  g_held.erase(this);
}

void HiddenTemp::discard_all_held() {
  std::lock_guard<std::mutex> lock(g_held_mutex);
  for (const auto& [owner, temp] : g_held) remove_temporary(temp.first, temp.second);
  g_held.clear();
}

std::FILE* HiddenTemp::open_file(const std::string& final_path, std::string* why) {
  discard();
  process_umask();
  const std::string target = followed(final_path);
  std::string folder;
  std::vector<char> name = temp_template(target, &folder);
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
  hold(name.data(), false);
  final_ = target;
  return file;
}

bool HiddenTemp::create_file(const std::string& final_path, std::string* why) {
  std::FILE* file = open_file(final_path, why);
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

bool HiddenTemp::create_folder(const std::string& final_path, std::string* why) {
  discard();
  process_umask();
  std::string folder;
  std::vector<char> name = temp_template(final_path, &folder);
  if (mkdtemp(name.data()) == nullptr) {
    if (why) *why = "cannot create a folder in " + folder + ": " + std::strerror(errno);
    return false;
  }
  hold(name.data(), true);
  final_ = final_path;
  return true;
}

bool HiddenTemp::publish(std::string* why) {
  if (path_.empty()) {
    if (why) *why = "nothing to put in place";
    return false;
  }
  chmod(path_.c_str(), (folder_ ? 0777 : 0666) & ~process_umask());
  if (std::rename(path_.c_str(), final_.c_str()) != 0) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  release();
  return true;
}

void HiddenTemp::discard() {
  if (path_.empty()) return;
  remove_temporary(path_, folder_);
  release();
}

bool HiddenTemp::finish(std::string* first_error, const std::string& prefix, std::string* error) {
  std::string why;
  if (first_error->empty() && !publish(&why)) *first_error = prefix + why;
  if (first_error->empty()) return true;
  discard();
  if (error) *error = *first_error;
  return false;
}

}  // namespace host
