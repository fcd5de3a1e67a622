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
#include "demo_pcx_load.h"
#include "pc/machine.h"
#include "pcx_verdict.h"
#include "user_files.h"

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

// ---- what the demo makes of a file -------------------------------------------

// The file named on the command line, and the demo's loader run on it from
// its folder.
struct Judged {
  UserFile where;
  Bytes data;
};

// Reads `path` by the commands' one rule; 0, or the exit status after the
// message.
int read_judged(const std::string& path, Judged* judged) {
  std::string error;
  if (!find_user_file(path, &judged->where, &error) || !read_user_file(path, &judged->data, &error)) {
    return fail(error);
  }
  return 0;
}

// Runs the demo's loader on the file at width x height.
Decoded run_loader(const Judged& judged, int width, int height) {
  ConsoleHost host;  // what the loader prints is not shown
  pc::Machine machine(quiet_config(judged.where.folder), &host);
  return decode(machine, judged.where.base, width, height);
}

// What keeps the demo from reading the file as it is, read at width x
// height: the findings of pcx_verdict.h, first the file's layout, then
// what the loader made of it.
std::vector<std::string> findings(const Judged& judged, int width, int height, bool with_loader) {
  namespace v = pcx_verdict;
  const Bytes& data = judged.data;
  std::vector<std::string> out;
  auto add = [&](std::string text) {
    if (!text.empty()) out.push_back(std::move(text));
  };
  const v::Header header = v::read_header(data);
  add(v::colour_problem(header));
  add(v::encoding_problem(header, data));
  add(v::size_problem(data.size()));
  if (!out.empty() || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return out;
  const v::Rows rows = v::row_layout(header, data, width, height);
  add(v::rows_problem(header, rows, width));
  // Padded rows also leave pad bytes where the loader ends: the palette
  // comes from them, for the same reason.
  if (!with_loader || !out.empty()) return out;
  const uint32_t count = pixel_count(width, height);
  const uint64_t whole = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (count < whole) {
    add(std::to_string(width) + " x " + std::to_string(height) + " is " + std::to_string(whole) +
        " pixels, which the demo counts in 16 bits: it would read only the first " +
        plural(count, "pixel", "pixels") + " and take its palette from the pixel data after them");
    return out;
  }
  const Decoded d = run_loader(judged, width, height);
  add(v::loader_problem(loader_outcome(d, data, count), true, rows));
  return out;
}

// ---- info -------------------------------------------------------------------

int run_info(const std::vector<std::string>& args) {
  namespace v = pcx_verdict;
  if (args.size() != 2) return usage_error(kPcxCommand, "info takes one FILE");
  const std::string& path = args[1];
  Judged judged;
  if (const int status = read_judged(path, &judged); status != 0) return status;
  const Bytes& data = judged.data;
  if (const std::string why = v::not_pcx_reason(data, data.size()); !why.empty()) {
    return fail(path + " is not a PCX picture: " + why);
  }
  const size_t size = data.size();
  const v::Header h = v::read_header(data);
  const bool marker = size >= 128 + 769 && data[size - 769] == 0x0C;
  const size_t stream_end = marker ? size - 769 : size;
  const int width = h.width(), rows = h.height();

  std::printf("file:            %s (%s)\n", path.c_str(),
              plural(static_cast<long long>(size), "byte", "bytes").c_str());
  std::printf("manufacturer:    %d\n", h.manufacturer);
  std::printf("version:         %d\n", h.version);
  const char* coding = h.encoding == 1 ? " (run-length)" : h.encoding == 0 ? " (none)" : "";
  std::printf("encoding:        %d%s\n", h.encoding, coding);
  std::printf("bits per pixel:  %d\n", h.bits);
  if (width > 0 && rows > 0) {
    std::printf("window:          %d,%d to %d,%d (%d x %d)\n", h.xmin, h.ymin, h.xmax, h.ymax, width, rows);
  } else {
    std::printf("window:          %d,%d to %d,%d (no pixels: it ends before it starts)\n", h.xmin, h.ymin, h.xmax,
                h.ymax);
  }
  std::printf("dpi:             %d x %d\n", v::le16(data, 12), v::le16(data, 14));
  std::printf("planes:          %d\n", h.planes);
  std::printf("bytes per line:  %d\n", h.bytes_per_line);
  std::printf("palette type:    %d\n", v::le16(data, 68));
  std::printf("pixel stream:    %s from offset 128, expanding to %s",
              plural(static_cast<long long>(stream_end - 128), "byte", "bytes").c_str(),
              plural(static_cast<long long>(v::expanded_size(data, 128, stream_end)), "byte", "bytes").c_str());
  if (rows > 0) {
    std::printf(" (planes x bytes per line x rows = %llu)",
                static_cast<unsigned long long>(h.planes) * static_cast<unsigned>(h.bytes_per_line) *
                    static_cast<unsigned>(rows));
  }
  std::printf("\n");
  if (marker) {
    std::printf("palette:         768 bytes at offset %zu, after a 0x0C marker at offset %zu\n", size - 768,
                size - 769);
  } else {
    std::printf("palette:         none (no 0x0C marker 769 bytes before the end)\n");
  }
  if (const char* note = v::encoding_note(h, data); *note != '\0') std::printf("coding:          %s\n", note);
  const bool one_plane = h.bits == 8 && h.planes == 1;
  if (one_plane && width > 0 && rows > 0 && size < v::kSizeLimit) {
    if (const char* note = v::rows_note(v::row_layout(h, data, width, rows)); *note != '\0') {
      std::printf("rows:            %s\n", note);
    }
  }

  std::vector<std::string> found;
  if (width < 1 || rows < 1) {
    found.push_back("its window holds no pixels, so no width and height to read it at");
  } else {
    found = findings(judged, width, rows, true);
  }
  if (found.empty()) {
    std::printf("verdict:         the demo reads it as is (%d x %d pixels of 256 colours)\n", width, rows);
  } else {
    std::string line;
    for (const std::string& f : found) line += (line.empty() ? "" : "; ") + f;
    std::printf("verdict:         the demo does not read it as it is: %s\n", line.c_str());
  }
  return 0;
}

// ---- decode -----------------------------------------------------------------

// The pixels and the 768 palette bytes exactly as the loader leaves them.
int write_raw(const std::string& out_path, const Decoded& loaded) {
  Bytes bytes = loaded.pixels;
  bytes.insert(bytes.end(), loaded.palette.begin(), loaded.palette.end());
  std::string error;
  if (!host::write_whole_file(out_path, bytes.data(), bytes.size(), &error)) return fail(error);
  return 0;
}

// Rows of `width`, a last partial row filled up with index 0, the palette
// scaled from the DAC's six bits to eight.
int write_indexed(const std::string& out_path, const Decoded& loaded, uint32_t width) {
  const uint32_t count = static_cast<uint32_t>(loaded.pixels.size());
  const uint32_t rows = (count + width - 1) / width;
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

void warn(const std::string& message) { std::fprintf(stderr, "moonvale-tool pcx: warning: %s\n", message.c_str()); }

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
  Judged judged;
  if (const int status = read_judged(positional[0], &judged); status != 0) return status;
  const uint32_t count = pixel_count(width, height);
  if (count == 0 && !raw) {
    return fail("nothing to write: " + std::to_string(width) + " x " + std::to_string(height) +
                " counted in 16 bits is 0 pixels (--raw writes the palette alone)");
  }
  const std::string why_not = pcx_verdict::not_pcx_reason(judged.data, judged.data.size());
  if (!why_not.empty()) {
    warn(positional[0] + " is not a PCX picture (" + why_not + "); the demo decodes its bytes all the same");
  } else {
    const std::vector<std::string> found = findings(judged, width, height, false);
    for (const std::string& f : found) warn(f);
    const pcx_verdict::Header header = pcx_verdict::read_header(judged.data);
    if (found.empty() && pcx_verdict::row_layout(header, judged.data, width, height) == pcx_verdict::Rows::kRunThrough) {
      std::fprintf(stderr, "moonvale-tool pcx: note: rows of %s for %s: %s\n",
                   plural(header.bytes_per_line, "byte", "bytes").c_str(), plural(width, "pixel", "pixels").c_str(),
                   pcx_verdict::rows_note(pcx_verdict::Rows::kRunThrough));
    }
  }
  const Decoded loaded = run_loader(judged, width, height);
  if (loaded.ended_program) return fail("the loader ended the program");
  const uint32_t w = static_cast<uint32_t>(width);
  if (count < w * static_cast<uint32_t>(height)) {
    std::fprintf(stderr,
                 "moonvale-tool pcx: note: %d x %d counted in 16 bits is %s (%s and %s), as the demo loads it\n",
                 width, height, plural(count, "pixel", "pixels").c_str(), plural(count / w, "row", "rows").c_str(),
                 plural(count % w, "pixel", "pixels").c_str());
  }
  return raw ? write_raw(positional[3], loaded) : write_indexed(positional[3], loaded, w);
}

// ---- encode -----------------------------------------------------------------

// Reads the input picture; 0, or the exit status after the message.
int read_input(const std::string& in_path, host::PngPicture* picture) {
  UserFile where;
  std::string why;
  if (!find_user_file(in_path, &where, &why)) return fail(why);
  switch (host::read_png(where.host.string(), kMaxEncodeWidth, kMaxEncodeHeight, picture, &why)) {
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
  if (const std::string why = pcx_verdict::size_problem(pcx.size()); !why.empty()) warn(positional[1] + ": " + why);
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
    "        the pixel stream and whether a 0x0C marker and a palette end the file,\n"
    "        and ends with a verdict: whether the demo reads it as it is, or what\n"
    "        it would show instead (not 256 colours, sheared rows, ...).\n"
    "decode  runs the demo's loader on FILE for WIDTH x HEIGHT pixels (1..32767,\n"
    "        counted in 16 bits as the demo does) and writes an 8-bit indexed PNG\n"
    "        with the palette scaled to 8 bits; --raw writes the pixel bytes and\n"
    "        the 768 palette bytes exactly as the loader leaves them. Warns when\n"
    "        the demo would not show the picture as it is (bytes per line other\n"
    "        than WIDTH, 65536 bytes or more, not 256 colours).\n"
    "encode  turns an indexed PNG, or one with at most 256 colours, into a\n"
    "        version 5 run-length PCX with a 256-colour palette; rows are padded\n"
    "        to an even length unless --unpadded is given. Pictures of at most\n"
    "        1024 x 768 are taken; a file of 65536 bytes or more gets a warning.\n"
    "\n"
    "FILE and IN.png are found as the demo's drive finds a name in their folder:\n"
    "a link inside it is followed, one leading out of it is refused, and so is\n"
    "anything but a regular file.\n",
    run_pcx,
};

MOONVALE_TOOL_COMMAND(kPcxCommand);

}  // namespace

}  // namespace tool
