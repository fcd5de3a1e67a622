/*
 * Turns RGB pictures into YUV4MPEG2 frames and writes them to a file after one header line. A
 * frame is the marker "FRAME\n" and then the whole Y, U and V planes, which layout() places in one
 * buffer and the row functions fill. Pictures already at their final size are converted directly,
 * while scaled ones are pulled row by row from a FrameScaler, whose row keys tell which rows can
 * be copied instead of converted. open() must succeed before frames are written, as it fixes the
 * size, the chroma format and the matrix that the later frames use.
 */
#include "host/capture/y4m_writer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace host {

namespace {

// What the conversions give for RGB 0, 0, 0: the rounding term alone shifts down to 0, leaving the
// offsets 16 and 128. Filled bars therefore match converted black pixels exactly.
constexpr uint8_t kBlackY = 16, kBlackC = 128;

// The conversions work on separate R, G and B rows, which the compiler
// turns into vector code.
using Planes3 = FrameScaler::Planes;

// `n` pixels of luma.
void luma_row(const YcbcrMatrix& m, Planes3 in, size_t n, uint8_t* __restrict y) {
  const uint8_t* __restrict r = in.r;
  const uint8_t* __restrict g = in.g;
  const uint8_t* __restrict b = in.b;
  const int kr = m.yr, kg = m.yg, kb = m.yb;
  for (size_t i = 0; i < n; ++i) {
    // The 32768 is one half in 1/65536 units, so the shift rounds to nearest. White under kBt709:
    // (11966 + 40254 + 4064) * 255 + 32768 = 14385188, shifted to 219, gives 235, the top of the
    // luma range.
    y[i] = static_cast<uint8_t>(16 + ((kr * r[i] + kg * g[i] + kb * b[i] + 32768) >> 16));
  }
}

void chroma444_row(const YcbcrMatrix& m, Planes3 in, size_t n, uint8_t* __restrict u, uint8_t* __restrict v) {
  const uint8_t* __restrict r = in.r;
  const uint8_t* __restrict g = in.g;
  const uint8_t* __restrict b = in.b;
  const int ur = m.ur, ug = m.ug, ub = m.ub, vr = m.vr, vg = m.vg, vb = m.vb;
  // Sums can be negative, and the shift must then round down, as an arithmetic shift does. With
  // kBt709 pure blue gives 128 + 112 = 240 and pure yellow 128 - 112 = 16, so the cast never
  // wraps.
  for (size_t i = 0; i < n; ++i) u[i] = static_cast<uint8_t>(128 + ((ur * r[i] + ug * g[i] + ub * b[i] + 32768) >> 16));
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(128 + ((vr * r[i] + vg * g[i] + vb * b[i] + 32768) >> 16));
}

// `n` chroma samples of two rows, each from a 2x2 block.
void chroma420_row(const YcbcrMatrix& m, Planes3 in0, Planes3 in1, size_t n, uint8_t* __restrict u,
                   uint8_t* __restrict v) {
  const int ur = m.ur, ug = m.ug, ub = m.ub, vr = m.vr, vg = m.vg, vb = m.vb;
  const uint8_t* __restrict r0 = in0.r;
  const uint8_t* __restrict g0 = in0.g;
  const uint8_t* __restrict b0 = in0.b;
  const uint8_t* __restrict r1 = in1.r;
  const uint8_t* __restrict g1 = in1.g;
  const uint8_t* __restrict b1 = in1.b;
  for (size_t i = 0; i < n; ++i) {
    // Sums of four pixels, up to 1020, are kept undivided; the shift by 18 below divides by 4 and
    // by 65536 in one step and so rounds once. Both input rows must hold 2 * n pixels.
    const int r = r0[2 * i] + r0[2 * i + 1] + r1[2 * i] + r1[2 * i + 1];
    const int g = g0[2 * i] + g0[2 * i + 1] + g1[2 * i] + g1[2 * i + 1];
    const int b = b0[2 * i] + b0[2 * i + 1] + b1[2 * i] + b1[2 * i + 1];
    u[i] = static_cast<uint8_t>(128 + ((ur * r + ug * g + ub * b + (1 << 17)) >> 18));
    v[i] = static_cast<uint8_t>(128 + ((vr * r + vg * g + vb * b + (1 << 17)) >> 18));
  }
}

Planes3 offset(Planes3 p, size_t at) { return {p.r + at, p.g + at, p.b + at}; }

// A picture's rows split into R, G and B.
struct Split {
  std::vector<uint8_t> bytes;
  // The returned pointers lead into `bytes` and last until the next call on the same Split, which
  // reuses the buffer.
  Planes3 of(const uint8_t* p, size_t n) {
    bytes.resize(3 * n);
    uint8_t* r = bytes.data();
    for (size_t i = 0; i < n; ++i) {
      r[i] = p[3 * i];
      r[n + i] = p[3 * i + 1];
      r[2 * n + i] = p[3 * i + 2];
    }
    return {r, r + n, r + 2 * n};
  }
};

// Where the planes of a width x height frame are in its bytes.
struct Planes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  size_t cw, ch;
};

Planes layout(size_t w, size_t h, bool chroma420, std::vector<uint8_t>& out) {
  const size_t cw = chroma420 ? w / 2 : w, ch = chroma420 ? h / 2 : h;
  // 1440x1080 in 4:2:0 takes 6 + 1555200 + 2 * 720 * 540 = 2332806 bytes. The returned pointers
  // hold until `out` is resized again. A reused buffer keeps its old bytes, so the caller has to
  // fill every plane completely.
  out.resize(6 + w * h + 2 * cw * ch);
  std::memcpy(out.data(), "FRAME\n", 6);
  uint8_t* y = out.data() + 6;
  return {y, y + w * h, y + w * h + cw * ch, cw, ch};
}

}  // namespace

std::string Y4mWriter::size_error(int width, int height, bool chroma420) {
  if (width <= 0 || height <= 0) return "the picture size must be above 0";
  if (chroma420 && (width % 2 || height % 2)) {
    return "4:2:0 needs an even width and height (" + std::to_string(width) + "x" + std::to_string(height) + ")";
  }
  return "";
}

std::string Y4mWriter::header(int width, int height, FrameRate rate, bool chroma420) {
  char text[160];
  // The longest possible values still fit the 160 characters. The rate stays a fraction,
  // F25175000:359200 by default (about 70.09 frames a second), so no rounding builds up over a
  // long recording.
  std::snprintf(text, sizeof text, "YUV4MPEG2 W%d H%d F%llu:%llu Ip A1:1 %s XCOLORRANGE=LIMITED\n", width, height,
                static_cast<unsigned long long>(rate.num), static_cast<unsigned long long>(rate.den),
                chroma420 ? "C420jpeg" : "C444");
  return text;
}

bool Y4mWriter::open(const std::string& path, int width, int height, FrameRate rate, bool chroma420,
                     std::string* error) {
  // Tested before the file is opened, so a refused size leaves nothing to clean up.
  const std::string wrong_size = size_error(width, height, chroma420);
  if (!wrong_size.empty()) {
    if (error) *error = "cannot record to " + path + ": " + wrong_size;
    return false;
  }
  if (!file_.open(path, error)) return false;
  width_ = width;
  height_ = height;
  chroma420_ = chroma420;
  // Chosen by the recorded size, not by the size of the pictures that are later scaled to it.
  matrix_ = &matrix_for_size(width, height);
  const std::string text = header(width, height, rate, chroma420);
  file_.write(text.data(), text.size());
  if (file_.failed()) {
    if (error) *error = file_.error();
    file_.abandon();
    return false;
  }
  return true;
}

void Y4mWriter::encode(const pc::Image& f, bool chroma420, const YcbcrMatrix& m, std::vector<uint8_t>& out) {
  const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
  const Planes pl = layout(w, h, chroma420, out);
  // Two buffers, used in turn by even and odd rows, because 4:2:0 needs the row above still intact
  // when the odd row arrives.
  Split split[2];
  Planes3 rows[2];
  for (size_t y = 0; y < h; ++y) {
    rows[y % 2] = split[y % 2].of(f.rgb.data() + y * w * 3, w);
    luma_row(m, rows[y % 2], w, pl.y + y * w);
    if (!chroma420) {
      chroma444_row(m, rows[y % 2], w, pl.u + y * w, pl.v + y * w);
    } else if (y % 2) {
      // Runs on odd rows, when both halves of the pair are split: y = 3 makes chroma row 1 from
      // rows 2 and 3. With an even height no row is left without a partner.
      chroma420_row(m, rows[0], rows[1], pl.cw, pl.u + (y / 2) * pl.cw, pl.v + (y / 2) * pl.cw);
    }
  }
}

namespace {

// A scaled frame's planes and the columns that may differ from black: the
// picture, and for 4:2:0 the chroma blocks it touches.
struct ScaledFrame {
  FrameScaler& scaler;
  const YcbcrMatrix& m;
  Planes pl;
  size_t w = 0, h = 0;
  size_t x0 = 0, x1 = 0, c0 = 0, c1 = 0;

  // The scaler must already be started for this picture, since its geometry is read here. The
  // object keeps references to the scaler and matrix, which must outlive it.
  ScaledFrame(FrameScaler& s, const YcbcrMatrix& matrix, const Planes& planes, size_t width, size_t height,
              bool chroma420)
      : scaler(s), m(matrix), pl(planes), w(width), h(height) {
    const ScaleGeometry& g = s.geometry();
    x0 = static_cast<size_t>(g.x);
    x1 = x0 + static_cast<size_t>(g.width);
    c0 = chroma420 ? x0 / 2 : x0;
    // The start rounds down and the end up, so a block that is partly picture is converted, not
    // filled. Columns 3 to 7 (x0 = 3, x1 = 8) touch chroma columns 1 to 3: c0 = 1, c1 = 4.
    c1 = chroma420 ? (x1 + 1) / 2 : x1;
  }
  void luma(Planes3 row, uint8_t* y) const {
    std::memset(y, kBlackY, x0);
    luma_row(m, offset(row, x0), x1 - x0, y + x0);
    std::memset(y + x1, kBlackY, w - x1);
  }
  void chroma_bars(uint8_t* u, uint8_t* v) const {
    std::memset(u, kBlackC, c0);
    std::memset(v, kBlackC, c0);
    std::memset(u + c1, kBlackC, pl.cw - c1);
    std::memset(v + c1, kBlackC, pl.cw - c1);
  }
};

// 4:4:4: a row with the same key as the one above is copied from it.
void encode_scaled_444(const ScaledFrame& f) {
  const Planes& pl = f.pl;
  const size_t w = f.w;
  // kBlendedRow as the start value keeps row 0 from copying a row above the plane.
  int prev_key = FrameScaler::kBlendedRow;
  for (size_t y = 0; y < f.h; ++y) {
    const int key = f.scaler.row_key(static_cast<int>(y));
    uint8_t* py = pl.y + y * w;
    uint8_t* pu = pl.u + y * w;
    uint8_t* pv = pl.v + y * w;
    // Two blended rows share a key without having the same content, so that key never permits a
    // copy.
    if (key != FrameScaler::kBlendedRow && key == prev_key) {
      std::memcpy(py, py - w, w);
      std::memcpy(pu, pu - w, w);
      std::memcpy(pv, pv - w, w);
      continue;
    }
    // Set before the black case as well, so that a run of black rows is filled once and then
    // copied.
    prev_key = key;
    if (key == FrameScaler::kBlackRow) {
      std::memset(py, kBlackY, w);
      std::memset(pu, kBlackC, w);
      std::memset(pv, kBlackC, w);
      continue;
    }
    const Planes3 row = f.scaler.planes(static_cast<int>(y));
    f.luma(row, py);
    f.chroma_bars(pu, pv);
    chroma444_row(f.m, offset(row, f.c0), f.c1 - f.c0, pu + f.c0, pv + f.c0);
  }
}

// 4:2:0, by pairs of rows: a chroma row repeats when both its rows' keys do.
void encode_scaled_420(const ScaledFrame& f) {
  const Planes& pl = f.pl;
  const size_t w = f.w;
  int prev_key = FrameScaler::kBlendedRow;
  int prev_pair[2] = {FrameScaler::kBlendedRow, FrameScaler::kBlendedRow};
  for (size_t cy = 0; cy < pl.ch; ++cy) {
    const int y0 = static_cast<int>(2 * cy), y1 = y0 + 1;
    const int k0 = f.scaler.row_key(y0), k1 = f.scaler.row_key(y1);
    uint8_t* py0 = pl.y + static_cast<size_t>(y0) * w;
    uint8_t* py1 = py0 + w;
    uint8_t* pu = pl.u + cy * pl.cw;
    uint8_t* pv = pl.v + cy * pl.cw;
    // Three separate tests: the upper row against the last row of the pair before, the lower
    // against the upper, and the chroma against the whole pair before. With keys (5,6) after
    // (5,6), neither luma row repeats its neighbour but the chroma row is copied.
    const bool same0 = k0 != FrameScaler::kBlendedRow && k0 == prev_key;
    const bool same1 = k1 != FrameScaler::kBlendedRow && k1 == k0;
    const bool same_chroma = k0 != FrameScaler::kBlendedRow && k1 != FrameScaler::kBlendedRow &&
                             k0 == prev_pair[0] && k1 == prev_pair[1];
    Planes3 row0{}, row1{};
    // The scaler is left alone when everything repeats. Otherwise both rows are fetched, as chroma
    // needs the two together; row0 is still read after the second planes() call.
    if (!same0 || !same1 || !same_chroma) {
      row0 = f.scaler.planes(y0);
      row1 = f.scaler.planes(y1);
    }
    if (same0) {
      std::memcpy(py0, py0 - w, w);
    } else {
      f.luma(row0, py0);
    }
    if (same1) {
      // Relies on the upper row having been finished just above, whether by copy or by conversion.
      std::memcpy(py1, py0, w);
    } else {
      f.luma(row1, py1);
    }
    if (same_chroma) {
      std::memcpy(pu, pu - pl.cw, pl.cw);
      std::memcpy(pv, pv - pl.cw, pl.cw);
    } else {
      f.chroma_bars(pu, pv);
      // The rows start at pixel 2 * c0, which may be one column left of the picture. The scaler's
      // planes must therefore hold proper black there, so that an edge block averages picture and
      // bar.
      chroma420_row(f.m, offset(row0, 2 * f.c0), offset(row1, 2 * f.c0), f.c1 - f.c0, pu + f.c0, pv + f.c0);
    }
    prev_key = k1;
    prev_pair[0] = k0;
    prev_pair[1] = k1;
  }
}

}  // namespace

// Row by row from the scaler. A row with the same key as the one above is
// the same bytes, so its planes are copied from the row above; the black
// outside the picture is written as constants.
void Y4mWriter::encode_scaled(const pc::Image& source, FrameScaler& scaler, int width, int height, bool chroma420,
                              const YcbcrMatrix& matrix, std::vector<uint8_t>& out) {
  // Has to come first: the ScaledFrame below reads the geometry, and the row loops read the keys,
  // of the picture started here.
  scaler.start(source, width, height);
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const ScaledFrame frame(scaler, matrix, layout(w, h, chroma420, out), w, h, chroma420);
  if (chroma420) {
    encode_scaled_420(frame);
  } else {
    encode_scaled_444(frame);
  }
}

// Changes no member, so several threads may call it, each with its own scaler and `out`. It has no
// failure to report, hence the unnamed error argument.
bool Y4mWriter::encode(const pc::Image& source, FrameScaler& scaler, std::vector<uint8_t>& out, std::string*) const {
  encode_scaled(source, scaler, width_, height_, chroma420_, *matrix_, out);
  return true;
}

bool Y4mWriter::write_encoded(const uint8_t* data, size_t n) { return file_.write(data, n); }

}  // namespace host
