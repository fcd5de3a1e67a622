// dos_drive.cpp - name resolution and whole-file reads for the virtual drive.
//
// Resolution works on the DOS name alone first: it is split into components,
// "." and empty components are dropped and ".." removes the previous one (at
// the root it does nothing). Only then are the components looked up on the
// host, one folder at a time below the canonical root (found once, when the
// first name is resolved). An entry that is a link is taken in its canonical
// form and checked to lie inside the root before it is used; any other entry
// is canonical already. The final component must be (or lead to) a regular
// file inside the root; a link that leads out of the root is treated exactly
// like a missing file. With a FolderListings, each folder's entries come
// from its one listing (its entry types from the listing itself where the
// file system gives them), not from a lstat and a listing per name.
//
// Text mode follows the DOS C run-time: the data ends at the first Ctrl-Z
// (1Ah) and every CR LF pair becomes LF; a CR not followed by LF stays.
// Seeks and positions stay byte offsets in the file in both modes.

#include "pc/dos_drive.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

namespace {

namespace fs = std::filesystem;

// Larger files are refused at open: the program's data files are far smaller,
// and the whole file is held in memory.
constexpr size_t kMaxFileBytes = size_t{64} * 1024 * 1024;

constexpr uint8_t kCtrlZ = 0x1A;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool has_control_characters(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// The DOS name as components relative to the root, with ".", ".." and empty
// components already applied: views into the name, held in place for the
// usual few (a name is resolved for every file the program opens and, in
// the asset checker, for every name of the data set).
class DosNameComponents {
 public:
  explicit DosNameComponents(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
      name.remove_prefix(2);
    }
    size_t start = 0;
    while (start <= name.size()) {
      size_t end = start;
      while (end < name.size() && name[end] != '\\' && name[end] != '/') ++end;
      const std::string_view component = name.substr(start, end - start);
      // Compared by their characters: these run for every name resolved.
      const bool dot = component.size() == 1 && component[0] == '.';
      const bool dot_dot = component.size() == 2 && component[0] == '.' && component[1] == '.';
      if (component.empty() || dot) {
        // nothing
      } else if (dot_dot) {
        if (count_ > 0) --count_;
      } else {
        push(component);
      }
      start = end + 1;
    }
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](size_t i) const { return more_.empty() ? held_[i] : more_[i]; }

 private:
  static constexpr size_t kHeld = 8;
  void push(std::string_view component) {
    if (more_.empty() && count_ < kHeld) {
      held_[count_++] = component;
      return;
    }
    if (more_.empty()) more_.assign(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count_));
    more_.resize(count_);  // what ".." took away
    more_.push_back(component);
    ++count_;
  }
  std::array<std::string_view, kHeld> held_;
  std::vector<std::string_view> more_;  // used once a name has more components
  size_t count_ = 0;
};

// True when `p` is `root` or lies below it; both must be canonical.
bool inside(const fs::path& root, const fs::path& p) {
  return std::mismatch(root.begin(), root.end(), p.begin(), p.end()).first == root.end();
}

// An entry of a host folder and what it is (a link is not followed).
using Entry = FolderListings::Entry;

// The type of a listed entry as lstat gives it; none when the listing does
// not say.
std::optional<fs::file_type> listed_type(unsigned char d_type) {
  switch (d_type) {
    case DT_REG: return fs::file_type::regular;
    case DT_DIR: return fs::file_type::directory;
    case DT_LNK: return fs::file_type::symlink;
    case DT_FIFO: return fs::file_type::fifo;
    case DT_SOCK: return fs::file_type::socket;
    case DT_CHR: return fs::file_type::character;
    case DT_BLK: return fs::file_type::block;
    default: return std::nullopt;
  }
}

// The host entry for `component` in folder `dir`: the entry with exactly that
// name if there is one, else the lexicographically first entry equal to it
// ignoring ASCII case.
std::optional<Entry> find_entry(const fs::path& dir, std::string_view component) {
  std::error_code ec;
  const fs::path exact = dir / component;
  const fs::file_status exact_status = fs::symlink_status(exact, ec);
  if (fs::exists(exact_status)) return Entry{std::string(component), exact_status};

  // The listing compares the names as they come, without a copy of each.
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return std::nullopt;
  std::optional<std::string> best;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(listing);
    if (e == nullptr) break;
    const std::string_view name(e->d_name);
    if (equal_ignoring_ascii_case(name, component) && (!best || name < *best)) best.emplace(name);
  }
  const bool complete = errno == 0;
  ::closedir(listing);
  if (!complete || !best) return std::nullopt;
  const fs::file_status status = fs::symlink_status(dir / *best, ec);
  if (ec) return std::nullopt;
  return Entry{std::move(*best), status};
}

// The same answer from a listing of `dir` (sorted by name), in one pass: the
// exact name, else the first that matches ignoring case.
const Entry* find_listed_entry(const std::vector<Entry>& entries, std::string_view component) {
  const Entry* first = nullptr;
  for (const Entry& e : entries) {
    if (!equal_ignoring_ascii_case(e.name, component)) continue;
    if (e.name == component) return &e;
    if (first == nullptr) first = &e;
  }
  return first;
}

// Reads the whole regular file at `path`, refusing anything larger than the
// cap. The final component is not followed if it has become a link since it
// was resolved.
std::optional<std::vector<uint8_t>> read_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;

  std::optional<std::vector<uint8_t>> result;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<uint64_t>(st.st_size) <= kMaxFileBytes) {
    std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
    size_t got = 0;
    bool ok = true;
    // Read to the real end even if the file changed size since fstat, but
    // never past the cap.
    for (;;) {
      if (got == data.size()) {
        if (data.size() > kMaxFileBytes) {
          ok = false;
          break;
        }
        data.resize(std::min(kMaxFileBytes + 1, data.size() + 4096));
      }
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (ok && got <= kMaxFileBytes) {
      data.resize(got);
      result = std::move(data);
    }
  }
  ::close(fd);
  return result;
}

// Ends the data at the first Ctrl-Z and turns each CR LF into LF.
// The next character a read delivers, or -1 at the end of the readable data.
int next_char(DosFile* file) {
  if (file->pos >= file->text_end) return -1;
  const uint8_t c = file->bytes[file->pos++];
  if (file->text && c == '\r' && file->pos < file->text_end && file->bytes[file->pos] == '\n') {
    ++file->pos;
    return '\n';
  }
  return c;
}

}  // namespace

const std::vector<FolderListings::Entry>* FolderListings::entries(const std::string& dir) {
  const auto [at, added] = folders_.try_emplace(dir);
  std::optional<std::vector<Entry>>& listed = at->second;
  if (!added) return listed ? &*listed : nullptr;
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return nullptr;
  std::vector<Entry> found;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(listing);
    if (e == nullptr) break;
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    fs::file_status status;
    if (const std::optional<fs::file_type> type = listed_type(e->d_type)) {
      status = fs::file_status(*type);
    } else {
      std::error_code ec;
      status = fs::symlink_status(fs::path(dir) / name, ec);
      if (ec) continue;  // gone since it was listed
    }
    found.push_back({std::string(name), status});
  }
  const bool complete = errno == 0;
  ::closedir(listing);
  if (!complete) return nullptr;
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  listed = std::move(found);
  return &*listed;
}

DosDrive::DosDrive(std::filesystem::path root) : root_(std::move(root)) {}

void DosDrive::set_root(std::filesystem::path root) {
  root_ = std::move(root);
  canonical_root_.clear();
}

void DosDrive::set_embedded(const EmbeddedFile* files, size_t count) {
  embedded_ = files;
  embedded_count_ = files ? count : 0;
}

const EmbeddedFile* DosDrive::find_embedded(const std::string& dos_name) const {
  if (has_control_characters(dos_name)) return nullptr;
  std::string joined;
  const DosNameComponents components(dos_name);
  for (size_t i = 0; i < components.size(); ++i) {
    if (!joined.empty()) joined += '/';
    for (char c : components[i]) joined += ascii_lower(c);
  }
  for (size_t i = 0; i < embedded_count_; ++i) {
    if (joined == embedded_[i].name) return &embedded_[i];
  }
  return nullptr;
}

const std::filesystem::path& DosDrive::canonical_root() const {
  if (canonical_root_.empty()) {
    std::error_code ec;
    canonical_root_ = fs::canonical(root_, ec);
    if (ec) canonical_root_.clear();
  }
  return canonical_root_;
}

std::optional<std::filesystem::path> DosDrive::resolve(const std::string& dos_name, ResolveFailure* why) const {
  ResolveFailure unused = ResolveFailure::kNone;
  ResolveFailure& failure = why != nullptr ? *why : unused;
  failure = ResolveFailure::kMissing;
  if (has_control_characters(dos_name)) return std::nullopt;
  const DosNameComponents components(dos_name);
  if (components.empty()) {  // the root itself is a folder
    failure = ResolveFailure::kNotRegular;
    return std::nullopt;
  }

  std::error_code ec;
  const fs::path& root = canonical_root();
  if (root.empty()) return std::nullopt;

  // The folders on the way are plain strings (a path object keeps a list of
  // its components, made again at every join); only a link and the result
  // are paths.
  std::string dir;  // the path reached so far, once past the root
  const std::string* folder = &root.native();
  for (size_t i = 0; i < components.size(); ++i) {
    const std::vector<Entry>* listed = listings_ != nullptr ? listings_->entries(*folder) : nullptr;
    std::optional<Entry> asked;  // the host's answer, where no listing gives one
    const Entry* entry = nullptr;
    if (listed != nullptr) {
      entry = find_listed_entry(*listed, components[i]);
    } else if ((asked = find_entry(*folder, components[i]))) {
      entry = &*asked;
    }
    if (entry == nullptr) return std::nullopt;
    if (folder != &dir) dir = *folder;
    if (dir.back() != '/') dir += '/';
    dir += entry->name;
    folder = &dir;
    fs::file_status st = entry->status;
    // A name that is not a link is canonical below a canonical folder and
    // lies inside the root with it; only a link needs resolving and checking.
    if (fs::is_symlink(st)) {
      const fs::path target = fs::canonical(dir, ec);
      if (ec) {
        failure = ResolveFailure::kBrokenLink;
        return std::nullopt;
      }
      if (!inside(root, target)) {
        failure = ResolveFailure::kLeavesRoot;
        return std::nullopt;
      }
      st = fs::status(target, ec);
      if (ec) return std::nullopt;
      dir = target.native();
    }
    if (i + 1 < components.size()) {
      if (!fs::is_directory(st)) return std::nullopt;
    } else {
      if (!fs::is_regular_file(st)) {
        failure = ResolveFailure::kNotRegular;
        return std::nullopt;
      }
      failure = ResolveFailure::kNone;
      return fs::path(std::move(dir));
    }
  }
  return std::nullopt;
}

DosFile* DosDrive::open(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr || mode[0] != 'r') return nullptr;
  const std::string_view m(mode);
  if (m.find_first_of("+wa") != std::string_view::npos) return nullptr;
  const bool binary = m.find('b') != std::string_view::npos;

  DosFile* file = nullptr;
  if (embedded_) {
    const EmbeddedFile* entry = find_embedded(name);
    if (!entry) return nullptr;
    file = new DosFile;
    file->bytes = entry->data;
    file->size = entry->size;
  } else {
    const std::optional<fs::path> path = resolve(name);
    if (!path) return nullptr;
    std::optional<std::vector<uint8_t>> data = read_whole_file(*path);
    if (!data) return nullptr;
    file = new DosFile;
    file->data = std::move(*data);
    file->bytes = file->data.data();
    file->size = file->data.size();
  }
  file->text = !binary;
  file->text_end = file->size;
  if (file->text && file->size > 0) {
    const void* ctrl_z = std::memchr(file->bytes, kCtrlZ, file->size);
    if (ctrl_z != nullptr) file->text_end = static_cast<size_t>(static_cast<const uint8_t*>(ctrl_z) - file->bytes);
  }
  open_.push_back(file);
  return file;
}

bool DosDrive::close(DosFile* file) {
  const auto held = std::find(open_.begin(), open_.end(), file);
  if (file == nullptr || held == open_.end()) return false;
  open_.erase(held);
  delete file;
  return true;
}

int DosDrive::close_all() {
  const int n = open_count();
  for (DosFile* file : open_) delete file;
  open_.clear();
  return n;
}

size_t DosDrive::read(DosFile* file, void* dst, size_t size, size_t count) {
  if (file == nullptr || dst == nullptr || size == 0 || count == 0) return 0;
  // The request in bytes, saturated: anything beyond what is left is short.
  const size_t wanted = count > SIZE_MAX / size ? SIZE_MAX : size * count;
  size_t n = 0;
  auto* out = static_cast<uint8_t*>(dst);
  if (!file->text) {
    const size_t available = file->pos < file->text_end ? file->text_end - file->pos : 0;
    n = std::min(wanted, available);
    if (n > 0) std::memcpy(out, file->bytes + file->pos, n);
    file->pos += n;
  } else {
    while (n < wanted) {
      const int c = next_char(file);
      if (c < 0) break;
      out[n++] = static_cast<uint8_t>(c);
    }
  }
  if (n < wanted) file->eof = true;
  return n / size;
}

int DosDrive::getc(DosFile* file) {
  if (file == nullptr) return -1;
  const int c = next_char(file);
  if (c < 0) file->eof = true;
  return c;
}

char* DosDrive::gets(DosFile* file, char* dst, int size) {
  if (file == nullptr || dst == nullptr || size <= 0) return nullptr;
  const size_t limit = static_cast<size_t>(size) - 1;
  size_t n = 0;
  while (n < limit) {
    const int c = next_char(file);
    if (c < 0) {
      file->eof = true;
      break;
    }
    dst[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0 && limit > 0) return nullptr;  // at the end: dst is left as it was
  dst[n] = '\0';
  return dst;
}

int DosDrive::seek(DosFile* file, long offset, int whence) {
  if (file == nullptr) return -1;
  long base = 0;
  switch (whence) {
    case 0: base = 0; break;
    case 1: base = static_cast<long>(file->pos); break;
    case 2: base = static_cast<long>(file->size); break;
    default: return -1;
  }
  long target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  file->pos = static_cast<size_t>(target);
  file->eof = false;
  return 0;
}

long DosDrive::tell(const DosFile* file) {
  if (file == nullptr) return -1;
  return static_cast<long>(file->pos);
}

}  // namespace pc
