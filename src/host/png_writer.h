// png_writer.h - pictures as PNG files (8-bit RGB, not interlaced).
#pragma once

#include <string>

#include "pc/image.h"

namespace host {

// Writes `image` to `path`. The file is written under a temporary name in
// the same folder and renamed onto `path` when complete, so a failed write
// never leaves a partial file under the final name (nor the temporary one).
// Returns false with a message in `error` (when not null) on failure.
bool write_png(const std::string& path, const pc::Image& image, std::string* error);

}  // namespace host
