// png_writer.cpp - libpng into memory, then one OutputFile.
#include "host/capture/png_writer.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <png.h>

#include "host/capture/png_failure.h"

namespace host {

namespace {

using png_detail::PngFailure;
using png_detail::on_png_error;
using png_detail::on_png_warning;

bool fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

// libpng calls this for each piece of the file it produces. png_get_io_ptr() gives back the
// pointer that encode() passed to png_set_write_fn(), so the pieces collect in order at the end of
// that vector.
void append_bytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Memory needs no flushing, but a callback must still be given: for a null one libpng falls back
// to its own, which treats the io pointer as a FILE*.
void no_flush(png_structp) {}

// What encode() writes: rows of `row_bytes`, RGB or indexed.
struct Layout {
  uint32_t width;
  uint32_t height;
  const uint8_t* rows;
  // Distance between row starts: width * 3 for RGB, width for indexed; there is no padding between
  // rows.
  size_t row_bytes;
  const uint8_t* palette;  // 256 x 3 bytes for an indexed picture, else null
};

// Encodes into `out`. Plain C data only between setjmp and longjmp.
bool encode(const Layout& layout, std::vector<uint8_t>& out, PngFailure& failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
  if (png == nullptr) {
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  png_color entries[256];
  if (layout.palette != nullptr) {
    for (int i = 0; i < 256; ++i) {
      entries[i].red = layout.palette[i * 3];
      entries[i].green = layout.palette[i * 3 + 1];
      entries[i].blue = layout.palette[i * 3 + 2];
    }
  }
  // An error in a libpng call below jumps back here, and setjmp then returns nonzero. `png` and
  // `info` were set before this point and do not change until they are destroyed, so their values
  // are still defined after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_bytes, no_flush);
  if (layout.palette == nullptr) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 3);
    // Up to 131072 bytes of compressed data gather before an IDAT chunk goes out, so a large
    // picture reaches append_bytes() in fewer pieces.
    png_set_compression_buffer_size(png, 1 << 17);
  }
  png_set_IHDR(png, info, layout.width, layout.height, 8,
               layout.palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (layout.palette != nullptr) png_set_PLTE(png, info, entries, 256);
  png_write_info(png, info);
  for (uint32_t y = 0; y < layout.height; ++y) {
    png_write_row(png, layout.rows + static_cast<size_t>(y) * layout.row_bytes);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool encode_layout(const Layout& layout, std::vector<uint8_t>& out, std::string* error) {
  // Lives outside encode(), so the message is still readable after a longjmp has ended the
  // encoding.
  PngFailure failure;
  if (!encode(layout, out, failure)) return fail(error, failure.message);
  return true;
}

OutputFile::Options plain_write() {
  OutputFile::Options options;
  options.verb = "write";
  return options;
}

// Encodes with `encode_fn`, then writes the bytes as the whole file.
template <typename EncodeFn>
bool write_encoded(const std::string& path, EncodeFn encode_fn, const OutputFile::Options& options,
                   std::string* error) {
  // The picture is complete in memory before write_whole_file() is called, so an encoding failure
  // never reaches the file. Only that failure gets a prefix here, as in "cannot write a.png: out
  // of memory"; a write failure's message passes unchanged.
  std::vector<uint8_t> bytes;
  std::string why;
  if (!encode_fn(bytes, &why)) return fail(error, "cannot " + std::string(options.verb) + " " + path + ": " + why);
  if (!write_whole_file(path, bytes.data(), bytes.size(), options, &why)) return fail(error, why);
  return true;
}

}  // namespace

bool encode_png(const pc::Image& image, std::vector<uint8_t>& out, std::string* error) {
  out.clear();
  // Signs are checked before the casts, since a negative size would turn into a huge size_t. A 320
  // x 200 picture must hold exactly 192000 bytes, which keeps encode() from reading past the
  // pixels.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3) {
    return fail(error, "the picture is empty or its size does not match its pixels");
  }
  const Layout layout = {static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), image.rgb.data(),
                         static_cast<size_t>(image.width) * 3, nullptr};
  return encode_layout(layout, out, error);
}

bool encode_indexed_png(const IndexedPicture& picture, std::vector<uint8_t>& out, std::string* error) {
  out.clear();
  // Only null pointers and zero sizes can be caught here: the caller must supply width * height
  // indices and 768 palette bytes.
  if (picture.width == 0 || picture.height == 0 || picture.indices == nullptr || picture.palette == nullptr) {
    return fail(error, "the picture is empty");
  }
  const Layout layout = {picture.width, picture.height, picture.indices, picture.width, picture.palette};
  return encode_layout(layout, out, error);
}

bool write_png(const std::string& path, const pc::Image& image, const OutputFile::Options& options,
               std::string* error) {
  return write_encoded(
      path, [&](std::vector<uint8_t>& out, std::string* why) { return encode_png(image, out, why); }, options,
      error);
}

bool write_png(const std::string& path, const pc::Image& image, std::string* error) {
  return write_png(path, image, plain_write(), error);
}

bool write_indexed_png(const std::string& path, const IndexedPicture& picture, std::string* error) {
  return write_encoded(
      path, [&](std::vector<uint8_t>& out, std::string* why) { return encode_indexed_png(picture, out, why); },
      plain_write(), error);
}

}  // namespace host
