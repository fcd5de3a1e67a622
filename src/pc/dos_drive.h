// dos_drive.h - the virtual DOS drive the program's files come from.
//
// A drive is rooted at a host directory. DOS names are resolved inside it:
// '\' and '/' both separate folders, every component is matched
// case-insensitively against the host's entries (an exact match wins when
// several differ only in case), "." stays, ".." never climbs above the root,
// drive letters ("C:") and a leading separator mean the root. A name that
// resolves to anything but a regular file (a folder, a device, a dangling
// link) cannot be opened, as a missing file; resolve() can say which of
// these it was, for the tools that tell a user why a file is not read.
//
// Files are read whole when opened (the program only reads), so a file is a
// run of bytes with a position; a built-in file is not copied. Text mode works as the DOS C run-time's: a
// read turns each CR LF into LF and ends at the first Ctrl-Z, while
// positions (ftell, fseek) stay byte offsets in the file, so the size found
// by seeking to the end can exceed the characters a read delivers.
// The drive keeps the files it has open, as DOS keeps a program's handles:
// close_all() closes whatever the program left open when it ends (however
// it ends), and close() of a file the drive does not hold is refused, so a
// second close frees nothing twice.
// A drive can be handed a FolderListings for a run of look-ups over folders
// that do not change meanwhile (the asset checker's): each host folder is
// then listed once and every name answered from its listing, by the same
// rules.
// Not emulated: writing, DOS handles and their limit, share modes, 8.3 name
// truncation, wildcards, other drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct DosFile {
  // The file's bytes as stored: a host file's are read into `data`; a file
  // of a built-in drive is read in place (its bytes live as long as the
  // drive serves them) and `data` stays empty.
  std::vector<uint8_t> data;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t pos = 0;             // a byte position in `bytes`, in both modes
  size_t text_end = 0;        // reads stop here: the first Ctrl-Z in text mode
  bool eof = false;           // set by a read that wanted more than was left
  bool text = false;
};

namespace pc {

// A file of a read-only drive built into the program: `name` uses '/' and
// lower case ("a/a00.pcx"). Its bytes must stay in place while a file opened
// from it is open.
struct EmbeddedFile {
  const char* name;
  const uint8_t* data;
  size_t size;
};

// Why a name did not resolve to a regular file inside the root.
enum class ResolveFailure {
  kNone,
  kMissing,      // no entry of that name (in any case), or a folder on the way is missing
  kLeavesRoot,   // a link on the way, or the file itself, leads outside the root
  kBrokenLink,   // a link that leads to nothing
  kNotRegular,   // a folder, a FIFO, a device or a socket
};

// Host folders' entries, each folder listed once when first asked for and
// kept until clear(): for a run of many look-ups in folders that do not
// change meanwhile. Links are not followed; "." and ".." are left out.
class FolderListings {
 public:
  struct Entry {
    std::string name;
    std::filesystem::file_status status;  // as lstat gives it
  };
  // The entries of host folder `dir` (its path), in byte order of their
  // names; nullptr when the folder cannot be listed whole (the caller then
  // asks the host).
  const std::vector<Entry>* entries(const std::string& dir);
  void clear() { folders_.clear(); }

 private:
  std::unordered_map<std::string, std::optional<std::vector<Entry>>> folders_;
};

class DosDrive {
 public:
  explicit DosDrive(std::filesystem::path root = ".");
  ~DosDrive() { close_all(); }
  DosDrive(const DosDrive&) = delete;
  DosDrive& operator=(const DosDrive&) = delete;

  void set_root(std::filesystem::path root);
  // Serves files from a built-in set instead of the root folder (nullptr
  // goes back to the folder). Names resolve the same way: case-insensitive,
  // either separator, nothing above the root.
  void set_embedded(const EmbeddedFile* files, size_t count);
  const std::filesystem::path& root() const { return root_; }
  // Answers names from `listings` (kept by the caller) instead of asking the
  // host for each; nullptr asks the host every time again.
  void use_listings(FolderListings* listings) { listings_ = listings; }
  // The root in its canonical form; empty when it does not exist.
  const std::filesystem::path& canonical_root() const;

  // The host path a DOS name resolves to, when it names a regular file;
  // otherwise nullopt, and *why (when given) says what stood in the way.
  std::optional<std::filesystem::path> resolve(const std::string& dos_name, ResolveFailure* why = nullptr) const;

  // fopen semantics: mode "r", "rt" (text) or "rb" (binary); any mode that
  // writes fails. Returns nullptr when the file cannot be opened.
  DosFile* open(const char* name, const char* mode);
  // False for a file this drive does not hold open (nothing is freed).
  bool close(DosFile* file);
  // Closes every file still open; returns how many there were.
  int close_all();
  int open_count() const { return static_cast<int>(open_.size()); }

  static size_t read(DosFile* file, void* dst, size_t size, size_t count);
  static int getc(DosFile* file);
  static char* gets(DosFile* file, char* dst, int size);
  static int seek(DosFile* file, long offset, int whence);  // 0 on success
  static long tell(const DosFile* file);

 private:
  const EmbeddedFile* find_embedded(const std::string& dos_name) const;

  std::filesystem::path root_;
  // The root in its canonical form, found at the first name resolved (the
  // drive is mounted then): later names are looked up below it.
  mutable std::filesystem::path canonical_root_;
  FolderListings* listings_ = nullptr;
  const EmbeddedFile* embedded_ = nullptr;
  size_t embedded_count_ = 0;
  std::vector<DosFile*> open_;  // a handful at most: the program's open files
};

}  // namespace pc
