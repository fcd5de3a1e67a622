// png_writer.cpp - libpng, through a temporary file and a rename.
#include "host/capture/png_writer.h"

#include "host/capture/hidden_temp.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

struct PngFailure {
  char message[256] = {};
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message != nullptr ? message : "libpng error");
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

bool fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

void append_bytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void no_flush(png_structp) {}

// Encodes into `out`. Plain C data only between setjmp and longjmp.
bool encode(const pc::Image& image, std::vector<uint8_t>& out, PngFailure& failure) {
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
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_bytes, no_flush);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, 3);
  png_set_compression_buffer_size(png, 1 << 17);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.rgb.data() + static_cast<size_t>(y) * stride);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool encode_png(const pc::Image& image, std::vector<uint8_t>& out, std::string* error) {
  out.clear();
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3) {
    return fail(error, "the picture is empty or its size does not match its pixels");
  }
  PngFailure failure;
  if (!encode(image, out, failure)) return fail(error, failure.message);
  return true;
}

bool write_png(const std::string& path, const pc::Image& image, std::string* error) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!encode_png(image, bytes, &why)) return fail(error, "cannot write " + path + ": " + why);
  std::string temp;
  std::FILE* file = open_hidden_temp(path, &temp, &why);
  if (file == nullptr) return fail(error, "cannot write " + path + ": " + why);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool flushed = written && std::fflush(file) == 0 && !std::ferror(file);
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!flushed || !closed) {
    std::remove(temp.c_str());
    return fail(error, "cannot write " + path + ": " + std::strerror(write_errno ? write_errno : EIO));
  }
  if (!publish_hidden_temp(temp, path, false, &why)) {
    std::remove(temp.c_str());
    return fail(error, "cannot write " + path + ": " + why);
  }
  return true;
}

}  // namespace host
