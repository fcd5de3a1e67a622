// pcx_command.cpp - `moonvale-tool pcx`: look into, decode and make the
// 256-colour PCX pictures the demo loads.
//
//   info FILE                      the header fields and the file's layout
//   decode FILE WIDTH HEIGHT OUT   the demo's own load_pcx, run on a virtual
//                                  PC, written as an indexed PNG (or --raw)
//   encode IN.png OUT.pcx          an indexed or <= 256-colour PNG to PCX
//
// Output files are written through host::OutputFile (a hidden temporary
// renamed when complete); PNG files are read and written by the capture
// library's png_reader and png_writer, PCX files coded by the asset
// generator's pcx_writer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "assetgen/pcx_writer.h"
#include "command.h"
#include "console_host.h"
#include "gfx/pcx.h"
#include "host/capture/output_file.h"
#include "host/capture/png_reader.h"
#include "host/capture/png_writer.h"
#include "host_files.h"
#include "pc/machine.h"

namespace tool {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kMaxSide = 32767;  // the demo passes width and height as 16-bit ints

// The largest picture `encode` takes: the demo's largest screen. Its
// pictures are smaller still (320 x 200 and 160 x 720 at most, loaded into
// buffers of 64000 bytes), and the limit keeps a PNG that only claims a
// huge size from being allocated.
constexpr uint32_t kMaxEncodeWidth = 1024;
constexpr uint32_t kMaxEncodeHeight = 768;

extern const Command kPcxCommand;

// A one-line failure: "moonvale-tool pcx: MESSAGE"; returns 1.
int fail(const std::string& message) {
  std::fprintf(stderr, "moonvale-tool pcx: %s\n", message.c_str());
  return 1;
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

// The arguments after the subcommand's name without `flag`; whether it was
// among them.
bool take_flag(const std::vector<std::string>& args, const char* flag, std::vector<std::string>* positional) {
  bool found = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == flag) {
      found = true;
    } else {
      positional->push_back(args[i]);
    }
  }
  return found;
}

// ---- info -------------------------------------------------------------------

uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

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

// ---- decode -----------------------------------------------------------------

// What the demo's loader leaves for a picture read at width x height.
struct Loaded {
  uint32_t count = 0;  // pixels, counted in 16 bits
  Bytes pixels;        // `count` bytes
  Bytes palette;       // 768 bytes, 0..63
};

// Runs the demo's load_pcx on a virtual PC whose drive is the file's folder.
// 0, or the exit status after the message.
int load_with_demo_loader(const std::string& path, int width, int height, Loaded* loaded) {
  const std::filesystem::path file(path);
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const std::string dos_name = file.filename().string();
  pc::MachineConfig config;
  config.data_dir = folder.string();
  config.xms.installed = false;
  config.xms.extended_kb = 0;
  ConsoleHost host;  // what the loader prints is not shown
  pc::Machine machine(config, &host);
  if (!machine.drive().resolve(dos_name)) return fail("cannot open " + path + ": no such file");

  // The loader counts its pixels in 16 bits, as the demo does.
  loaded->count = (static_cast<uint32_t>(width) * static_cast<uint32_t>(height)) & 0xFFFFu;
  loaded->pixels.assign(loaded->count + 1, 0);  // one spare byte so the pointer is valid for 0
  loaded->palette.assign(768, 0);
  const pc::RunResult result = machine.run([&] {
    load_pcx(dos_name.c_str(), loaded->pixels.data(), static_cast<int16_t>(width), static_cast<int16_t>(height),
             loaded->palette.data());
    return 0;
  });
  if (result.exited) return fail("the loader ended the program");
  loaded->pixels.resize(loaded->count);
  return 0;
}

// The pixels and the 768 palette bytes exactly as the loader leaves them.
int write_raw(const std::string& out_path, const Loaded& loaded) {
  Bytes bytes = loaded.pixels;
  bytes.insert(bytes.end(), loaded.palette.begin(), loaded.palette.end());
  std::string error;
  if (!host::write_whole_file(out_path, bytes.data(), bytes.size(), &error)) return fail(error);
  return 0;
}

// Rows of `width`, a last partial row filled up with index 0, the palette
// scaled from the DAC's six bits to eight.
int write_indexed(const std::string& out_path, const Loaded& loaded, uint32_t width) {
  const uint32_t rows = (loaded.count + width - 1) / width;
  Bytes image(static_cast<size_t>(rows) * width, 0);
  std::copy(loaded.pixels.begin(), loaded.pixels.end(), image.begin());
  uint8_t rgb[768];
  for (int i = 0; i < 768; ++i) {
    const uint8_t v = static_cast<uint8_t>(loaded.palette[static_cast<size_t>(i)] & 0x3F);
    rgb[i] = static_cast<uint8_t>((v << 2) | (v >> 4));
  }
  std::string error;
  if (!host::write_indexed_png(out_path, {width, rows, image.data(), rgb}, &error)) return fail(error);
  return 0;
}

int run_decode(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  const bool raw = take_flag(args, "--raw", &positional);
  if (positional.size() != 4) return usage_error(kPcxCommand, "decode takes FILE WIDTH HEIGHT OUT");
  int width = 0, height = 0;
  if (!parse_side(positional[1], &width)) {
    return fail("bad WIDTH '" + positional[1] + "': expected a whole number from 1 to 32767");
  }
  if (!parse_side(positional[2], &height)) {
    return fail("bad HEIGHT '" + positional[2] + "': expected a whole number from 1 to 32767");
  }
  Loaded loaded;
  if (const int status = load_with_demo_loader(positional[0], width, height, &loaded); status != 0) return status;
  if (loaded.count == 0 && !raw) {
    return fail("nothing to write: " + std::to_string(width) + " x " + std::to_string(height) +
                " counted in 16 bits is 0 pixels (--raw writes the palette alone)");
  }
  const uint32_t w = static_cast<uint32_t>(width);
  if (loaded.count < w * static_cast<uint32_t>(height)) {
    std::fprintf(stderr,
                 "moonvale-tool pcx: note: %d x %d counted in 16 bits is %u pixels (%u rows and %u pixels), as the "
                 "demo loads it\n",
                 width, height, loaded.count, loaded.count / w, loaded.count % w);
  }
  return raw ? write_raw(positional[3], loaded) : write_indexed(positional[3], loaded, w);
}

// ---- encode -----------------------------------------------------------------

// Reads the input picture; 0, or the exit status after the message.
int read_input(const std::string& in_path, host::PngPicture* picture) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(in_path, ec)) return fail("cannot open " + in_path + ": no such file");
  std::string why;
  switch (host::read_png(in_path, kMaxEncodeWidth, kMaxEncodeHeight, picture, &why)) {
    case host::PngRead::kOk: return 0;
    case host::PngRead::kNotPng: return fail(in_path + " is not a PNG picture");
    case host::PngRead::kTooLarge:
      return fail(in_path + " is too large: " + std::to_string(picture->width) + " x " +
                  std::to_string(picture->height) + " (at most " + std::to_string(kMaxEncodeWidth) + " x " +
                  std::to_string(kMaxEncodeHeight) + ", the demo's largest screen)");
    case host::PngRead::kFailed: break;
  }
  return fail("cannot read " + in_path + ": " + why);
}

// The picture as indices and a 768-byte palette: an indexed PNG's own, or
// the colours of an RGB one numbered in the order they first appear. False
// when there are more than 256 colours.
bool to_indices(const host::PngPicture& picture, Bytes* indices, Bytes* palette) {
  palette->assign(768, 0);
  if (picture.indexed) {
    *indices = picture.pixels;
    std::copy(picture.palette.begin(), picture.palette.begin() + std::min<size_t>(picture.palette.size(), 768),
              palette->begin());
    return true;
  }
  const size_t pixel_count = static_cast<size_t>(picture.width) * picture.height;
  indices->assign(pixel_count, 0);
  std::map<uint32_t, uint8_t> index_of;
  for (size_t i = 0; i < pixel_count; ++i) {
    const uint8_t* p = &picture.pixels[i * 3];
    const uint32_t key = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
    auto it = index_of.find(key);
    if (it == index_of.end()) {
      if (index_of.size() == 256) return false;
      const uint8_t index = static_cast<uint8_t>(index_of.size());
      it = index_of.emplace(key, index).first;
      std::copy(p, p + 3, palette->begin() + static_cast<std::ptrdiff_t>(index) * 3);
    }
    (*indices)[i] = it->second;
  }
  return true;
}

// The PCX file: one scanline a row, padded to an even length unless
// `unpadded`.
Bytes encode_file(uint32_t width, uint32_t height, const Bytes& indices, const Bytes& palette, bool unpadded) {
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
  Bytes stream(static_cast<size_t>(bytes_per_line) * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    std::copy(indices.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * width),
              indices.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y + 1) * width),
              stream.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * bytes_per_line));
  }
  assetgen::PcxLayout layout;
  layout.width = static_cast<int>(width);
  layout.height = static_cast<int>(height);
  layout.bytes_per_line = static_cast<int>(bytes_per_line);
  layout.screen_width = static_cast<int>(width);
  layout.screen_height = static_cast<int>(height);
  return assetgen::encode_pcx_scanlines(layout, stream.data(), palette.data());
}

int run_encode(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  const bool unpadded = take_flag(args, "--unpadded", &positional);
  if (positional.size() != 2) return usage_error(kPcxCommand, "encode takes IN.png OUT.pcx");
  const std::string& in_path = positional[0];
  host::PngPicture picture;
  if (const int status = read_input(in_path, &picture); status != 0) return status;
  Bytes indices, palette;
  if (!to_indices(picture, &indices, &palette)) return fail(in_path + " has more than 256 colours");
  const Bytes pcx = encode_file(picture.width, picture.height, indices, palette, unpadded);
  std::string error;
  if (!host::write_whole_file(positional[1], pcx.data(), pcx.size(), &error)) return fail(error);
  return 0;
}

int run_pcx(const std::vector<std::string>& args) {
  return run_subcommand(kPcxCommand, args, {{"info", run_info}, {"decode", run_decode}, {"encode", run_encode}});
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
    "        to an even length unless --unpadded is given. Pictures of at most\n"
    "        1024 x 768 are taken.\n",
    run_pcx,
};

MOONVALE_TOOL_COMMAND(kPcxCommand);

}  // namespace

}  // namespace tool
