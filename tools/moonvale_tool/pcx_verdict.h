// pcx_verdict.h - what the demo makes of a PCX file, in words: the one
// judgement that `pcx info` (its verdict line), `pcx decode` and `pcx
// encode` (their warnings) and `assets check` (its problems) all give.
//
// The demo's loader reads no header: it decodes run-length codes from byte
// 128 into rows of the width it is asked for, one byte a pixel, and takes
// the 768 bytes after the last code it used as the palette, all in a file
// whose size it counts in 16 bits. So a file shows as it is only when it is
// a one-plane, 8-bit, run-length picture of 256 colours, under 65,536
// bytes, whose rows are exactly as many bytes as the width, with its
// palette straight after the pixels. Each finding below names one way a
// file falls short and what the demo would show instead.
//
// Odd widths: the format asks for an even bytes-per-line, so writers pad
// each row (a constant byte, 0 in practice), and the demo shows that pad
// as a pixel at the start of the next row: the picture is sheared. The
// demo's own pictures are written the other way round for it: the header
// says even rows, but the pixels run on through the pad bytes, so that
// rows of the width come out. The two are told apart by the pad bytes:
// the same in every row (padding) or not (pixels).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"

namespace tool::pcx_verdict {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderBytes = 128;
constexpr uint64_t kSizeLimit = 65536;  // the loader counts a file's size in 16 bits

inline int le16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
inline uint32_t le32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The header fields the judgement reads.
struct Header {
  int manufacturer = 0, version = 0, encoding = 0, bits = 0, planes = 0, bytes_per_line = 0;
  int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  int width() const { return xmax - xmin + 1; }
  int height() const { return ymax - ymin + 1; }
};

// `head` holds at least the 128 header bytes.
inline Header read_header(const Bytes& head) {
  Header h;
  h.manufacturer = head[0];
  h.version = head[1];
  h.encoding = head[2];
  h.bits = head[3];
  h.xmin = le16(head, 4);
  h.ymin = le16(head, 6);
  h.xmax = le16(head, 8);
  h.ymax = le16(head, 10);
  h.planes = head[65];
  h.bytes_per_line = le16(head, 66);
  return h;
}

// Why the bytes are no PCX picture at all, or "" when they start as one.
// `head` is the file's start (all of it when shorter than the header),
// `size` the file's whole size.
inline std::string not_pcx_reason(const Bytes& head, uint64_t size) {
  if (head.size() >= 4 && le32(head, 0) == 0x3ADE68B1u) {
    // A DCX file: a list of offsets of PCX pages, ended by 0.
    long pages = 0;
    for (size_t at = 4; at + 4 <= std::min<size_t>(head.size(), 4 + 4 * 1023); at += 4) {
      if (le32(head, at) == 0) break;
      ++pages;
    }
    return "it is a DCX file, a set of " + plural(pages, "PCX page", "PCX pages") +
           "; the demo reads a single PCX picture";
  }
  if (size < kHeaderBytes) {
    return plural(static_cast<long long>(size), "byte", "bytes") + ", shorter than the 128-byte header";
  }
  if (head[0] != 10) return "its first byte is " + std::to_string(head[0]) + ", where a PCX file has 10";
  return "";
}

// The colour layout, or "" for one plane of 8 bits (256 colours).
inline std::string colour_problem(const Header& h) {
  if (h.bits == 8 && h.planes == 1) return "";
  const int depth = h.bits * h.planes;
  const std::string layout = plural(h.planes, "plane", "planes") + " of " + plural(h.bits, "bit", "bits");
  std::string what;
  if (depth == 8) {
    what = "256 colours, but in " + layout + " rather than one plane of 8 bits";
  } else if (depth > 0 && depth < 8) {
    what = "not 256 colours but " + std::to_string(1 << depth) + " (" + layout + ")";
  } else if (depth > 8) {
    what = "not 256 colours but " + std::to_string(depth) + "-bit colour (" + layout + ")";
  } else {
    what = "not 256 colours (" + layout + ")";
  }
  std::string instead = "the demo reads one plane of one byte a pixel and would show ";
  if (h.bits > 0 && h.bits < 8) {
    instead += "each byte of " + plural(8 / h.bits, "pixel", "pixels") + " as one pixel";
    if (h.planes > 1) instead += ", and the planes' rows one after the other as rows";
  } else if (h.bits > 8) {
    instead += "the " + std::to_string(h.bits / 8) + " bytes of each pixel as as many pixels";
  } else if (h.bits == 8) {
    instead += "the planes' rows one after the other as rows of pixels";
  } else {
    instead += "its bytes as pixels";
  }
  return what + ": " + instead + " (make it a picture of 256 colours; pcx encode takes a PNG of up to 256)";
}

// The coding, or "" for run-length coding (and for uncompressed data that
// the loader reads alike, having no byte of 192 or more).
inline std::string encoding_problem(const Header& h, const Bytes& file) {
  if (h.encoding == 1) return "";
  // The pixel bytes: up to the palette's marker, when the file ends in one.
  const bool marker = file.size() >= kHeaderBytes + 769 && file[file.size() - 769] == 0x0C;
  const size_t end = marker ? file.size() - 769 : file.size();
  size_t runs = 0;
  for (size_t i = kHeaderBytes; i < end; ++i) runs += file[i] > 191 ? 1 : 0;
  if (h.encoding == 0 && runs == 0) return "";
  return "not run-length coded (encoding " + std::to_string(h.encoding) + "): the demo would take each byte of 192 " +
         "or more for the start of a run, and the picture would come out garbled";
}

// A file size the loader cannot count, or "".
inline std::string size_problem(uint64_t size) {
  if (size < kSizeLimit) return "";
  return std::to_string(size) + " bytes, 65536 or more: the demo counts a file's size in 16 bits and would read " +
         "only the first " + plural(static_cast<long long>(size % kSizeLimit), "byte", "bytes");
}

// How many bytes the run-length codes of file[begin, end) expand to.
inline uint64_t expanded_size(const Bytes& file, size_t begin, size_t end) {
  uint64_t out = 0;
  size_t pos = begin;
  while (pos < end) {
    const uint8_t b = file[pos++];
    if (b > 191) {
      if (pos >= end) break;
      ++pos;
      out += b & 0x3Fu;
    } else {
      ++out;
    }
  }
  return out;
}

// The file's run-length stream expanded, as far as `limit` bytes.
inline Bytes expand_stream(const Bytes& file, size_t limit) {
  Bytes out;
  size_t pos = kHeaderBytes;
  while (pos < file.size() && out.size() < limit) {
    const uint8_t b = file[pos++];
    if (b > 191) {
      if (pos >= file.size()) break;
      out.insert(out.end(), b & 0x3Fu, file[pos++]);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

enum class Rows {
  kExact,       // rows of exactly the width
  kSheared,     // padded rows, or rows shorter than the width: the demo shows it sheared
  kRunThrough,  // rows padded in the header only: the pixels run on through the pad
};

// How rows of `width` pixels lie in the file's stream (one plane of 8 bits).
inline Rows row_layout(const Header& h, const Bytes& file, int width, int height) {
  const int bpl = h.bytes_per_line;
  // One row cannot shear; what its pad does to the palette the loader's
  // run shows.
  if (bpl == width || width <= 0 || height <= 1) return Rows::kExact;
  if (bpl < width) return Rows::kSheared;
  const Bytes stream = expand_stream(file, static_cast<size_t>(bpl) * static_cast<size_t>(height));
  const size_t rows = stream.size() / static_cast<size_t>(bpl);
  if (rows < 2) return Rows::kExact;  // cut short: the loader's run says how short
  const uint8_t pad = stream[static_cast<size_t>(width)];
  for (size_t y = 0; y < rows; ++y) {
    for (size_t x = static_cast<size_t>(width); x < static_cast<size_t>(bpl); ++x) {
      if (stream[y * static_cast<size_t>(bpl) + x] != pad) return Rows::kRunThrough;
    }
  }
  return Rows::kSheared;
}

inline std::string rows_problem(const Header& h, Rows rows, int width) {
  if (rows != Rows::kSheared) return "";
  const int bpl = h.bytes_per_line;
  const std::string shift = plural(std::abs(bpl - width), "pixel", "pixels");
  std::string text = "rows of " + plural(bpl, "byte", "bytes") + " for " + plural(width, "pixel", "pixels") +
                     " a row: the demo reads rows of " + std::to_string(width) + ", so each row would start " + shift +
                     (bpl > width ? " further on" : " earlier") + " and the picture would show sheared";
  // Decoding stops before the pad bytes of the last rows, and the palette
  // is read from there.
  if (bpl > width) {
    text += ", its palette read from the last rows' pixel data instead of the file's end (pcx encode --unpadded "
            "writes rows of exactly the width)";
  }
  return text;
}

// A note on data stored without run-length coding that the loader reads
// alike, or "".
inline const char* encoding_note(const Header& h, const Bytes& file) {
  return h.encoding == 0 && encoding_problem(h, file).empty()
             ? "stored without run-length coding; no pixel byte is 192 or more, so the demo reads it alike"
             : "";
}

inline const char* rows_note(Rows rows) {
  return rows == Rows::kRunThrough ? "the pixels run on through the pad bytes of each row, as the demo reads them: "
                                     "the demo shows it right, programs that honour bytes per line sheared"
                                   : "";
}

// What the demo's loader left, read twice over different fillings (see
// demo_pcx_load.h): how much of the pixels and the palette it wrote, and
// whether the palette is the one at the end of the file.
struct LoaderOutcome {
  uint32_t pixel_count = 0;    // width x height in 16 bits
  uint32_t pixels_written = 0;
  int palette_written = 0;     // of 768
  bool file_palette = false;   // the loader's palette is the file's own (after a 0x0C marker)
  bool has_marker = false;     // a 0x0C marker stands 769 bytes before the end
};

// `rows` is how the file's rows lie (row_layout): with pixels that run
// through the pad bytes the palette is taken from the pad bytes of the last
// rows.
inline std::string loader_problem(const LoaderOutcome& o, bool palette_expected, Rows rows = Rows::kExact) {
  if (o.pixels_written < o.pixel_count) {
    return "decodes to only " + std::to_string(o.pixels_written) + " of the " +
           plural(o.pixel_count, "pixel", "pixels") + " the demo reads";
  }
  if (o.palette_written < 768) {
    return "the file ends before the loader has its 768-byte palette (" +
           plural(o.palette_written, "byte", "bytes") + ")";
  }
  if (!palette_expected) return "";
  if (!o.has_marker) {
    return "no 256-colour palette at its end (no 0x0C marker 769 bytes before the end): the demo would take the " +
           std::string("768 bytes after the pixels for one");
  }
  if (!o.file_palette && rows == Rows::kRunThrough) {
    return "its pixels come out right, but the demo would take its palette from the pad bytes after pixel " +
           std::to_string(o.pixel_count) + ", not from the end of the file";
  }
  if (!o.file_palette) {
    return "the pixel data holds more than the demo reads: it would take its palette from the bytes after pixel " +
           std::to_string(o.pixel_count) + ", not from the end of the file";
  }
  return "";
}

}  // namespace tool::pcx_verdict
