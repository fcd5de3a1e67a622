// png_failure.h - how the PNG reader and writer take libpng's errors: the
// message is kept in a PngFailure and libpng jumps back to the setjmp of
// the call that started it (warnings are dropped). Only for png_reader.cpp
// and png_writer.cpp, the two files that include <png.h>.
#pragma once

#include <cstdio>

#include <png.h>

namespace host::png_detail {

struct PngFailure {
  char message[256] = {};
};

inline void on_png_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message != nullptr ? message : "libpng error");
  png_longjmp(png, 1);
}

inline void on_png_warning(png_structp, png_const_charp) {}

}  // namespace host::png_detail
