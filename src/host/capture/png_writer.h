// png_writer.h - pictures as PNG files, not interlaced: 8-bit RGB (the
// recordings' frames and screenshots) or 8-bit indexed with a 256-colour
// palette (moonvale-tool's decoded PCX pictures).
//
// RGB is compressed for speed: every row filtered with "Up" (the rows of a
// scaled picture mostly repeat the row above, which then become zeros) and
// zlib at level 3, instead of libpng's choice of filter for each row and
// level 6. Lossless like any PNG; the files are a fifth larger to twice the
// size (by scene) and are made many times faster. Indexed pictures are
// small and keep libpng's own choices.
//
// Files are written through an OutputFile (output_file.h gives the rules:
// a hidden temporary renamed onto the name when complete, a named pipe
// written directly, a device refused), so a failed write never leaves a
// partial file under the final name (nor the temporary one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/capture/output_file.h"
#include "pc/image.h"

namespace host {

// Writes `image` to `path`. Returns false with a one-line message in
// `error` (when not null) on failure.
bool write_png(const std::string& path, const pc::Image& image, std::string* error);
// The same by `options`' rules (a screenshot: OutputFile::Options::regular_only).
bool write_png(const std::string& path, const pc::Image& image, const OutputFile::Options& options,
               std::string* error);

// The PNG file of `image`, in memory; false with the reason in `error`.
bool encode_png(const pc::Image& image, std::vector<uint8_t>& out, std::string* error);

// An indexed picture: width x height indices, a row after another, and 256
// palette entries of 3 bytes (red, green, blue; 0..255).
struct IndexedPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t* indices = nullptr;
  const uint8_t* palette = nullptr;
};

bool write_indexed_png(const std::string& path, const IndexedPicture& picture, std::string* error);
bool encode_indexed_png(const IndexedPicture& picture, std::vector<uint8_t>& out, std::string* error);

}  // namespace host
