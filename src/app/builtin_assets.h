// builtin_assets.h - the asset set built into the program: every picture,
// the model and the music, made at build time by moonvale-assetgen and
// served as a read-only DOS drive (pc::DosDrive::set_embedded).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/dos_drive.h"

namespace assets {

// The files, named as the demo opens them ("a/a00.pcx", lower case, '/').
const pc::EmbeddedFile* builtin_files();
size_t builtin_file_count();

}  // namespace assets
