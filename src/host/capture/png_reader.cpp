// png_reader.cpp - libpng's reader, limits first.
#include "host/capture/png_reader.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "host/capture/png_failure.h"

namespace host {

namespace {

using png_detail::PngFailure;
using png_detail::on_png_error;
using png_detail::on_png_warning;

// The palette of an indexed picture, and the transformations that give
// one byte an index or three bytes a pixel.
void choose_layout(png_structp png, png_infop info, PngPicture* picture) {
  picture->indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  if (picture->indexed) {
    png_set_packing(png);  // 1, 2 and 4-bit indices to one byte each
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) != 0) {
      picture->palette.resize(static_cast<size_t>(count) * 3);
      for (int i = 0; i < count; ++i) {
        picture->palette[static_cast<size_t>(i) * 3] = entries[i].red;
        picture->palette[static_cast<size_t>(i) * 3 + 1] = entries[i].green;
        picture->palette[static_cast<size_t>(i) * 3 + 2] = entries[i].blue;
      }
    }
  } else {
    png_set_strip_16(png);
    png_set_expand(png);  // low-depth grey to 8 bits (tRNS becomes alpha)
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

// Decodes an open PNG file. Nothing with a destructor is created between
// setjmp and the libpng calls that may jump back to it.
PngRead decode(std::FILE* file, uint32_t max_width, uint32_t max_height, PngPicture* picture, PngFailure* failure) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, on_png_error, on_png_warning);
  if (png == nullptr) {
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return PngRead::kFailed;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return PngRead::kFailed;
  }
  std::vector<png_bytep>* rows = new std::vector<png_bytep>();
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return PngRead::kFailed;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  picture->width = png_get_image_width(png, info);
  picture->height = png_get_image_height(png, info);
  if (picture->width > max_width || picture->height > max_height) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return PngRead::kTooLarge;
  }
  choose_layout(png, info, picture);
  const size_t stride = png_get_rowbytes(png, info);
  const size_t expected = static_cast<size_t>(picture->width) * (picture->indexed ? 1u : 3u);
  if (stride != expected) png_error(png, "unsupported pixel layout");
  picture->pixels.assign(stride * picture->height, 0);
  rows->resize(picture->height);
  for (uint32_t y = 0; y < picture->height; ++y) (*rows)[y] = picture->pixels.data() + stride * y;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  delete rows;
  return PngRead::kOk;
}

}  // namespace

PngRead read_png(const std::string& path, uint32_t max_width, uint32_t max_height, PngPicture* picture,
                 std::string* why) {
  *picture = PngPicture{};
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    if (why) *why = std::strerror(errno);
    return PngRead::kFailed;
  }
  // The signature, then the IHDR chunk, which must come first: its size is
  // checked here already, so that even a file that ends after it is
  // refused for its size.
  png_byte head[24] = {};
  const size_t got = std::fread(head, 1, sizeof head, in);
  if (got < 8 || png_sig_cmp(head, 0, 8) != 0) {
    std::fclose(in);
    return PngRead::kNotPng;
  }
  if (got == sizeof head && std::memcmp(head + 12, "IHDR", 4) == 0) {
    picture->width = png_get_uint_32(head + 16);
    picture->height = png_get_uint_32(head + 20);
    if (picture->width > max_width || picture->height > max_height) {
      std::fclose(in);
      return PngRead::kTooLarge;
    }
  }
  std::rewind(in);
  PngFailure failure;
  const PngRead result = decode(in, max_width, max_height, picture, &failure);
  std::fclose(in);
  if (result == PngRead::kFailed && why) *why = failure.message;
  return result;
}

}  // namespace host
