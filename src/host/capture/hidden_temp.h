// hidden_temp.h - where a file or folder is made before it is complete: a
// hidden name beside its final one (".NAME.tmp-XXXXXX" in the same folder,
// so that the rename onto the final name is atomic and never crosses file
// systems). A failure leaves nothing under the final name.
//
// HiddenTemp owns such a name: publish() gives it its final name, discard()
// (or destruction before publish) removes it, a folder with all it holds.
// OutputFile (output_file.h) is the writer built on it; the ffmpeg pipe,
// which lets ffmpeg write the file, and the PNG folder use it directly.
#pragma once

#include <cstdio>
#include <string>

namespace host {

class HiddenTemp {
 public:
  HiddenTemp() = default;
  ~HiddenTemp() { discard(); }
  HiddenTemp(const HiddenTemp&) = delete;
  HiddenTemp& operator=(const HiddenTemp&) = delete;

  // Creates the temporary file for `final_path` and opens it for writing
  // ("wb", mode 0600 as mkstemp makes it); nullptr with `why` set ("cannot
  // create a file in FOLDER: reason") when it cannot be. A symbolic link is
  // followed: the temporary goes beside the file it names, publish()
  // replaces that file, and the link stays a link.
  std::FILE* open_file(const std::string& final_path, std::string* why);
  // Creates it as an empty file and closes it (for a writer of its own).
  bool create_file(const std::string& final_path, std::string* why);
  // The same as a folder (mode 0700 as mkdtemp makes it); false with `why`
  // set ("cannot create a folder in FOLDER: reason").
  bool create_folder(const std::string& final_path, std::string* why);

  // Puts the finished temporary under its final name: first the permissions
  // a plain fopen (0666) or mkdir (0777) would have given it, less the
  // umask (mkstemp and mkdtemp make them private to their owner), then the
  // rename. False with `why` set to the reason when the rename fails; the
  // temporary is still held then, for discard().
  bool publish(std::string* why);
  // Removes the temporary (a folder with its contents), if one is held.
  void discard();
  // The end of a writer that keeps its first failure in `first_error`:
  // with none yet, publish() (a failure of it becomes `prefix` + the
  // reason); then, on any failure, discard() and the failure in `error`.
  bool finish(std::string* first_error, const std::string& prefix, std::string* error);
  // The caller has renamed the temporary away itself: nothing to remove.
  void forget() { release(); }

  bool held() const { return !path_.empty(); }
  // Removes every temporary any HiddenTemp of the process holds, for a
  // process about to end without completing its files (SignalWatch's end
  // after the second signal's grace); the objects must not be used after.
  static void discard_all_held();
  const std::string& path() const { return path_; }
  const std::string& final_path() const { return final_; }

 private:
  // Sets path_ (and the registry discard_all_held() reads).
  void hold(std::string path, bool folder);
  void release();

  std::string path_;
  std::string final_;
  bool folder_ = false;
};

}  // namespace host
