// pcx_command.cpp - `moonvale-tool pcx`: look into, decode and make the
// 256-colour PCX pictures the demo loads.
//
//   info FILE                      the header fields and the file's layout
//   decode FILE WIDTH HEIGHT OUT   the demo's own load_pcx, run on a virtual
//                                  PC, written as an indexed PNG (or --raw)
//   encode IN.png OUT.pcx          an indexed or <= 256-colour PNG to PCX
//
// Output files are written under a temporary name and renamed when complete.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/capture/hidden_temp.h"
#include "command.h"
#include "host_files.h"
#include "gfx/pcx.h"
#include "pc/machine.h"

namespace tool {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kMaxSide = 32767;  // the demo passes width and height as 16-bit ints

extern const Command kPcxCommand;

// A one-line failure: "moonvale-tool pcx: MESSAGE"; returns 1.
int fail(const std::string& message) {
  std::fprintf(stderr, "moonvale-tool pcx: %s\n", message.c_str());
  return 1;
}


// Writes a file through a temporary name in the same folder and a rename, so
// a failure never leaves a partial file under either name.
bool write_atomically(const std::string& path, const std::function<bool(std::FILE*, std::string*)>& body,
                      std::string* error) {
  std::string temp;
  std::string why;
  std::FILE* file = host::open_hidden_temp(path, &temp, &why);
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + why;
    return false;
  }
  const bool written = body(file, &why);
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !flushed || !closed) {
    std::remove(temp.c_str());
    *error = "cannot write " + path + ": " + (!written ? why : std::string(std::strerror(write_errno)));
    return false;
  }
  if (!host::publish_hidden_temp(temp, path, false, &why)) {
    *error = "cannot write " + path + ": " + why;
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool write_bytes(std::FILE* file, const Bytes& bytes, std::string* why) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

// Strict decimal in 1..kMaxSide.
bool parse_side(const std::string& text, int* value) {
  if (text.empty() || text.size() > 5) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > kMaxSide) return false;
  *value = v;
  return true;
}

// ---- libpng ---------------------------------------------------------------

struct PngFailure {
  char message[256] = {};
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message != nullptr ? message : "libpng error");
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// A picture read from a PNG: either indices with a palette, or RGB.
struct PngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  bool indexed = false;
  Bytes pixels;   // width * height indices, or width * height * 3 RGB bytes
  Bytes palette;  // indexed: 3 bytes per entry as stored in the file
  bool too_large = false;
};

// Decodes an open PNG file. Nothing with a destructor is created between
// setjmp and the libpng calls that may jump back to it.
bool decode_png(std::FILE* file, PngPicture* picture, PngFailure* failure) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, on_png_error, on_png_warning);
  if (png == nullptr) {
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  std::vector<png_bytep>* rows = new std::vector<png_bytep>();
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  picture->width = png_get_image_width(png, info);
  picture->height = png_get_image_height(png, info);
  if (picture->width > static_cast<uint32_t>(kMaxSide) || picture->height > static_cast<uint32_t>(kMaxSide)) {
    picture->too_large = true;
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return false;
  }
  const int color_type = png_get_color_type(png, info);
  picture->indexed = color_type == PNG_COLOR_TYPE_PALETTE;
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
  return true;
}

// An 8-bit indexed PNG of width x height indices with a 256-entry palette.
bool encode_indexed_png(std::FILE* file, uint32_t width, uint32_t height, const uint8_t* pixels,
                        const uint8_t* palette, PngFailure* failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, on_png_error, on_png_warning);
  if (png == nullptr) {
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  png_color entries[256];
  for (int i = 0; i < 256; ++i) {
    entries[i].red = palette[i * 3];
    entries[i].green = palette[i * 3 + 1];
    entries[i].blue = palette[i * 3 + 2];
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, entries, 256);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(y) * width);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- PCX layout -----------------------------------------------------------

uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Walks the run-length codes of stream[begin, end): how many bytes they
// expand to.
uint64_t expanded_size(const Bytes& data, size_t begin, size_t end) {
  uint64_t out = 0;
  size_t pos = begin;
  while (pos < end) {
    const uint8_t b = data[pos++];
    if (b > 191) {
      if (pos >= end) break;
      ++pos;
      out += b & 0x3F;
    } else {
      ++out;
    }
  }
  return out;
}

int run_info(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error(kPcxCommand, "info takes one FILE");
  const std::string& path = args[1];
  Bytes data;
  std::string error;
  if (!read_host_file(path, &data, &error)) return fail(error);
  if (data.size() < 128) {
    return fail(path + " is not a PCX picture: " + std::to_string(data.size()) +
                " bytes, shorter than the 128-byte header");
  }
  const size_t size = data.size();
  const int xmin = le16(data, 4), ymin = le16(data, 6), xmax = le16(data, 8), ymax = le16(data, 10);
  const bool marker = size >= 128 + 769 && data[size - 769] == 0x0C;
  const size_t stream_end = marker ? size - 769 : size;
  const unsigned planes = data[65], bytes_per_line = le16(data, 66);
  const int rows = ymax - ymin + 1;

  std::printf("file:            %s (%zu bytes)\n", path.c_str(), size);
  std::printf("manufacturer:    %u%s\n", data[0], data[0] == 10 ? "" : " (a PCX file has 10)");
  std::printf("version:         %u\n", data[1]);
  std::printf("encoding:        %u%s\n", data[2], data[2] == 1 ? " (run-length)" : "");
  std::printf("bits per pixel:  %u\n", data[3]);
  std::printf("window:          %d,%d to %d,%d (%d x %d)\n", xmin, ymin, xmax, ymax, xmax - xmin + 1, rows);
  std::printf("dpi:             %u x %u\n", le16(data, 12), le16(data, 14));
  std::printf("planes:          %u\n", planes);
  std::printf("bytes per line:  %u\n", bytes_per_line);
  std::printf("palette type:    %u\n", le16(data, 68));
  std::printf("pixel stream:    %zu bytes from offset 128, expanding to %llu bytes",
              stream_end - 128, static_cast<unsigned long long>(expanded_size(data, 128, stream_end)));
  if (rows > 0) {
    std::printf(" (planes x bytes per line x rows = %llu)",
                static_cast<unsigned long long>(planes) * bytes_per_line * static_cast<unsigned>(rows));
  }
  std::printf("\n");
  if (marker) {
    std::printf("palette:         768 bytes at offset %zu, after a 0x0C marker at offset %zu\n", size - 768,
                size - 769);
  } else {
    std::printf("palette:         none (no 0x0C marker 769 bytes before the end)\n");
  }
  if (size >= 65536) {
    std::printf("note:            the demo reads only the first %zu bytes (the size counted in 16 bits)\n",
                size % 65536);
  }
  return 0;
}

// Discards everything the program prints; nothing waits for keys.
class QuietHost : public pc::MachineHost {
 public:
  void console_output(std::string_view) override {}
  void refresh(pc::Machine&, uint64_t) override {}
  void waiting_for_key(pc::Machine& machine) override { machine.keyboard().push(13); }
};

int run_decode(const std::vector<std::string>& args) {
  bool raw = false;
  std::vector<std::string> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--raw") {
      raw = true;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 4) return usage_error(kPcxCommand, "decode takes FILE WIDTH HEIGHT OUT");
  const std::string& path = positional[0];
  const std::string& out_path = positional[3];
  int width = 0, height = 0;
  if (!parse_side(positional[1], &width)) {
    return fail("bad WIDTH '" + positional[1] + "': expected a whole number from 1 to 32767");
  }
  if (!parse_side(positional[2], &height)) {
    return fail("bad HEIGHT '" + positional[2] + "': expected a whole number from 1 to 32767");
  }

  const std::filesystem::path file(path);
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const std::string dos_name = file.filename().string();
  pc::MachineConfig config;
  config.data_dir = folder.string();
  config.xms.installed = false;
  config.xms.extended_kb = 0;
  QuietHost host;
  pc::Machine machine(config, &host);
  if (!machine.drive().resolve(dos_name)) return fail("cannot open " + path + ": no such file");

  // The loader counts its pixels in 16 bits, as the demo does.
  const uint32_t count = (static_cast<uint32_t>(width) * static_cast<uint32_t>(height)) & 0xFFFFu;
  if (count == 0 && !raw) {
    return fail("nothing to write: " + std::to_string(width) + " x " + std::to_string(height) +
                " counted in 16 bits is 0 pixels (--raw writes the palette alone)");
  }
  Bytes pixels(count + 1, 0);  // one spare byte so the pointer is valid for 0
  Bytes palette(768, 0);
  const pc::RunResult result = machine.run([&] {
    load_pcx(dos_name.c_str(), pixels.data(), static_cast<int16_t>(width), static_cast<int16_t>(height),
             palette.data());
    return 0;
  });
  if (result.exited) return fail("the loader ended the program");
  pixels.resize(count);

  if (count < static_cast<uint32_t>(width) * static_cast<uint32_t>(height)) {
    std::fprintf(stderr,
                 "moonvale-tool pcx: note: %d x %d counted in 16 bits is %u pixels (%u rows and %u pixels), as the "
                 "demo loads it\n",
                 width, height, count, count / static_cast<uint32_t>(width), count % static_cast<uint32_t>(width));
  }

  std::string error;
  if (raw) {
    Bytes bytes = pixels;
    bytes.insert(bytes.end(), palette.begin(), palette.end());
    if (!write_atomically(out_path, [&](std::FILE* f, std::string* why) { return write_bytes(f, bytes, why); },
                          &error)) {
      return fail(error);
    }
    return 0;
  }
  // Rows of WIDTH; a last partial row is filled up with index 0.
  const uint32_t rows = (count + static_cast<uint32_t>(width) - 1) / static_cast<uint32_t>(width);
  Bytes image(static_cast<size_t>(rows) * static_cast<size_t>(width), 0);
  std::copy(pixels.begin(), pixels.end(), image.begin());
  uint8_t rgb[768];
  for (int i = 0; i < 768; ++i) {
    const uint8_t v = static_cast<uint8_t>(palette[static_cast<size_t>(i)] & 0x3F);  // the DAC's six bits
    rgb[i] = static_cast<uint8_t>((v << 2) | (v >> 4));
  }
  const bool ok = write_atomically(
      out_path,
      [&](std::FILE* f, std::string* why) {
        PngFailure failure;
        if (encode_indexed_png(f, static_cast<uint32_t>(width), rows, image.data(), rgb, &failure)) return true;
        *why = failure.message;
        return false;
      },
      &error);
  return ok ? 0 : fail(error);
}

// One row of run-length codes: runs of up to 63 equal bytes; a single byte
// below 0xC0 goes as itself.
void encode_row(const uint8_t* row, size_t length, Bytes* out) {
  size_t i = 0;
  while (i < length) {
    const uint8_t v = row[i];
    size_t run = 1;
    while (i + run < length && run < 63 && row[i + run] == v) ++run;
    if (run > 1 || v >= 0xC0) {
      out->push_back(static_cast<uint8_t>(0xC0 | run));
    }
    out->push_back(v);
    i += run;
  }
}

int run_encode(const std::vector<std::string>& args) {
  bool unpadded = false;
  std::vector<std::string> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--unpadded") {
      unpadded = true;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return usage_error(kPcxCommand, "encode takes IN.png OUT.pcx");
  const std::string& in_path = positional[0];
  const std::string& out_path = positional[1];

  std::error_code ec;
  if (!std::filesystem::is_regular_file(in_path, ec)) return fail("cannot open " + in_path + ": no such file");
  std::FILE* in = std::fopen(in_path.c_str(), "rb");
  if (in == nullptr) return fail("cannot open " + in_path + ": " + std::strerror(errno));
  png_byte signature[8] = {};
  const size_t got = std::fread(signature, 1, sizeof signature, in);
  if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    std::fclose(in);
    return fail(in_path + " is not a PNG picture");
  }
  std::rewind(in);
  PngPicture picture;
  PngFailure failure;
  const bool decoded = decode_png(in, &picture, &failure);
  std::fclose(in);
  if (picture.too_large) {
    return fail(in_path + " is too large: " + std::to_string(picture.width) + " x " +
                std::to_string(picture.height) + " (at most 32767 x 32767)");
  }
  if (!decoded) return fail("cannot read " + in_path + ": " + failure.message);

  const uint32_t width = picture.width, height = picture.height;
  const size_t pixel_count = static_cast<size_t>(width) * height;
  Bytes indices(pixel_count, 0);
  Bytes palette(768, 0);
  if (picture.indexed) {
    indices = picture.pixels;
    std::copy(picture.palette.begin(), picture.palette.begin() + std::min<size_t>(picture.palette.size(), 768),
              palette.begin());
  } else {
    // Colours get indices in the order they first appear.
    std::map<uint32_t, uint8_t> index_of;
    for (size_t i = 0; i < pixel_count; ++i) {
      const uint8_t* p = &picture.pixels[i * 3];
      const uint32_t key = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
      auto it = index_of.find(key);
      if (it == index_of.end()) {
        if (index_of.size() == 256) return fail(in_path + " has more than 256 colours");
        const uint8_t index = static_cast<uint8_t>(index_of.size());
        it = index_of.emplace(key, index).first;
        palette[static_cast<size_t>(index) * 3] = p[0];
        palette[static_cast<size_t>(index) * 3 + 1] = p[1];
        palette[static_cast<size_t>(index) * 3 + 2] = p[2];
      }
      indices[i] = it->second;
    }
  }

  // The format wants an even bytes-per-line; the demo reads rows of exactly
  // its width, so an odd-width picture read by the demo at that width shows
  // the pad bytes unless --unpadded keeps rows at the width.
  const uint32_t bytes_per_line = unpadded ? width : (width + 1u) & ~1u;
  if (!unpadded && (width & 1u) != 0) {
    std::fprintf(stderr,
                 "moonvale-tool pcx: note: width %u is odd; rows are padded to %u bytes, which the demo reads as "
                 "pixels (use --unpadded for rows of exactly %u bytes)\n",
                 width, bytes_per_line, width);
  }
  Bytes pcx(128, 0);
  pcx[0] = 10;  // manufacturer
  pcx[1] = 5;   // version: 256-colour palette at the end
  pcx[2] = 1;   // run-length encoding
  pcx[3] = 8;   // bits per pixel
  put16(pcx, 4, 0);
  put16(pcx, 6, 0);
  put16(pcx, 8, width - 1);
  put16(pcx, 10, height - 1);
  put16(pcx, 12, 72);
  put16(pcx, 14, 72);
  pcx[65] = 1;  // planes
  put16(pcx, 66, bytes_per_line);
  put16(pcx, 68, 1);  // palette type: colour
  put16(pcx, 70, width);
  put16(pcx, 72, height);
  Bytes row(bytes_per_line, 0);
  for (uint32_t y = 0; y < height; ++y) {
    std::copy(indices.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * width),
              indices.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y + 1) * width), row.begin());
    encode_row(row.data(), row.size(), &pcx);
  }
  pcx.push_back(0x0C);
  pcx.insert(pcx.end(), palette.begin(), palette.end());

  std::string error;
  if (!write_atomically(out_path, [&](std::FILE* f, std::string* why) { return write_bytes(f, pcx, why); },
                        &error)) {
    return fail(error);
  }
  return 0;
}

int run_pcx(const std::vector<std::string>& args) {
  if (args.empty()) return usage_error(kPcxCommand, "missing subcommand");
  if (args[0] == "info") return run_info(args);
  if (args[0] == "decode") return run_decode(args);
  if (args[0] == "encode") return run_encode(args);
  return usage_error(kPcxCommand, "unknown subcommand '" + args[0] + "'");
}

const Command kPcxCommand = {
    "pcx",
    "show, decode and make the demo's PCX pictures",
    "usage: moonvale-tool pcx info FILE\n"
    "       moonvale-tool pcx decode FILE WIDTH HEIGHT OUT.png\n"
    "       moonvale-tool pcx decode FILE WIDTH HEIGHT --raw OUT.bin\n"
    "       moonvale-tool pcx encode [--unpadded] IN.png OUT.pcx\n"
    "\n"
    "info    prints the header fields (which the demo never reads), the size of\n"
    "        the pixel stream and whether a 0x0C marker and a palette end the file.\n"
    "decode  runs the demo's loader on FILE for WIDTH x HEIGHT pixels (1..32767,\n"
    "        counted in 16 bits as the demo does) and writes an 8-bit indexed PNG\n"
    "        with the palette scaled to 8 bits; --raw writes the pixel bytes and\n"
    "        the 768 palette bytes exactly as the loader leaves them.\n"
    "encode  turns an indexed PNG, or one with at most 256 colours, into a\n"
    "        version 5 run-length PCX with a 256-colour palette; rows are padded\n"
    "        to an even length unless --unpadded is given.\n",
    run_pcx,
};

MOONVALE_TOOL_COMMAND(kPcxCommand);

}  // namespace

}  // namespace tool
