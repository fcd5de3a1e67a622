// png_writer.h - pictures as PNG files (8-bit RGB, not interlaced).
//
// Compressed for speed: every row filtered with "Up" (the rows of a scaled
// picture mostly repeat the row above, which then become zeros) and zlib
// at level 3, instead of libpng's choice of filter for each row and level
// 6. Lossless like any PNG; the files are a fifth larger to twice the size
// (by scene) and are made many times faster.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/image.h"

namespace host {

// Writes `image` to `path`. The file is written under a temporary name in
// the same folder and renamed onto `path` when complete, so a failed write
// never leaves a partial file under the final name (nor the temporary one).
// Returns false with a message in `error` (when not null) on failure.
bool write_png(const std::string& path, const pc::Image& image, std::string* error);

// The PNG file of `image`, in memory; false with the reason in `error`.
bool encode_png(const pc::Image& image, std::vector<uint8_t>& out, std::string* error);

}  // namespace host
