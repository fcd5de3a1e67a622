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

// Gives a finished temporary the permissions a plain fopen (0666) or mkdir
// (0777) would have given it, less the umask: mkstemp and mkdtemp make them
// private to their owner. The umask is read once per process (reading it
// means setting it for a moment, which must not race with files being
// created on other threads later).
void give_usual_permissions(const std::string& temp_path, bool folder);

}  // namespace host
