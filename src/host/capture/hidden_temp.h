// hidden_temp.h - where a file is written before it is complete: a hidden
// name beside its final one (".NAME.tmp-XXXXXX" in the same folder, so that
// the rename onto the final name is atomic and never crosses file systems).
// A failure leaves nothing under the final name; the caller removes the
// temporary or renames it.
#pragma once

#include <cstdio>
#include <string>

namespace host {

// Creates and opens the temporary for writing ("wb", mode 0600 as mkstemp
// makes it). nullptr with `why` set ("cannot create a file in FOLDER:
// reason") when it cannot be.
std::FILE* open_hidden_temp(const std::string& final_path, std::string* temp_path, std::string* why);

// The same as a folder (mode 0700 as mkdtemp makes it); false with `why`
// set ("cannot create a folder in FOLDER: reason").
bool make_hidden_temp_folder(const std::string& final_path, std::string* temp_path, std::string* why);

// Puts a finished temporary under its final name: first the permissions a
// plain fopen (0666) or mkdir (0777) would have given it, less the umask
// (mkstemp and mkdtemp make them private to their owner), then the rename.
// False with `why` set to the reason when the rename fails; the temporary
// is left for the caller to remove. The umask is read once per process
// (reading it means setting it for a moment, which must not race with files
// being created on other threads later).
bool publish_hidden_temp(const std::string& temp_path, const std::string& final_path, bool folder, std::string* why);

}  // namespace host
