/*
 * Turns RGB pictures into a YUV4MPEG2 stream in integer arithmetic. open() writes the stream
 * header and fixes the size and chroma layout that write_frame() then holds each picture to.
 * write_frame() keeps the last picture's RGB beside its encoded bytes, so a repeated picture is
 * written again without being converted.
 */
#include "host/y4m_writer.h"

#include <cstdio>
#include <cstring>

namespace host {

namespace {

// BT.709, limited range, in 1/65536 (rounded; each row of Cb/Cr sums to 0).
constexpr int kYr = 11966, kYg = 40254, kYb = 4064;       // x 219/255
constexpr int kUr = -6596, kUg = -22189, kUb = 28785;      // x 224/255
constexpr int kVr = 28785, kVg = -26145, kVb = -2640;

inline uint8_t luma(int r, int g, int b) {
  // Adding 32768, half of 65536, makes the shift round to nearest. White gives 56284 * 255 =
  // 14352420, which comes to 219, so 235; black gives 16. No clamp is needed.
  return static_cast<uint8_t>(16 + ((kYr * r + kYg * g + kYb * b + 32768) >> 16));
}
// Chroma from sums of 1 << `extra` pixels (1 or 4), rounded to nearest.
template <int extra>
inline uint8_t chroma(int32_t cr, int32_t cg, int32_t cb, int kr, int kg, int kb) {
  constexpr int shift = 16 + extra;
  // v can be negative, and the shift then rounds down, so the added half still gives the nearest
  // value. Pure blue in Cb is 28785 * 255, or 112 after the shift, giving 240; pure yellow gives
  // 16.
  const int32_t v = kr * cr + kg * cg + kb * cb + (1 << (shift - 1));
  return static_cast<uint8_t>(128 + (v >> shift));
}

}  // namespace

bool Y4mWriter::open(const std::string& path, int width, int height, FrameRate rate, bool chroma420,
                     std::string* error) {
  if (width <= 0 || height <= 0 || (chroma420 && (width % 2 || height % 2))) {
    if (error) *error = "cannot record to " + path + ": 4:2:0 needs an even width and height";
    return false;
  }
  if (!file_.open(path, error)) return false;
  width_ = width;
  height_ = height;
  chroma420_ = chroma420;
  char header[160];
  const int n = std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%llu:%llu Ip A1:1 %s XCOLORRANGE=LIMITED\n",
                              width, height, static_cast<unsigned long long>(rate.num),
                              static_cast<unsigned long long>(rate.den), chroma420 ? "C420jpeg" : "C444");
  file_.write(header, static_cast<size_t>(n));
  if (file_.failed()) {
    if (error) *error = file_.error();
    file_.abandon();
    return false;
  }
  return true;
}

void Y4mWriter::encode(const pc::Image& f, bool chroma420, std::vector<uint8_t>& out) {
  const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
  const size_t cw = chroma420 ? w / 2 : w, ch = chroma420 ? h / 2 : h;
  // A 4x2 picture in 4:2:0 takes 6 + 8 + 2 * 2 * 1 = 18 bytes.
  out.resize(6 + w * h + 2 * cw * ch);
  std::memcpy(out.data(), "FRAME\n", 6);
  uint8_t* y = out.data() + 6;
  uint8_t* u = y + w * h;
  uint8_t* v = u + cw * ch;
  const uint8_t* p = f.rgb.data();
  for (size_t i = 0; i < w * h; ++i, p += 3) y[i] = luma(p[0], p[1], p[2]);
  if (!chroma420) {
    p = f.rgb.data();
    for (size_t i = 0; i < w * h; ++i, p += 3) {
      u[i] = chroma<0>(p[0], p[1], p[2], kUr, kUg, kUb);
      v[i] = chroma<0>(p[0], p[1], p[2], kVr, kVg, kVb);
    }
    return;
  }
  for (size_t cy = 0; cy < ch; ++cy) {
    const uint8_t* r0 = f.rgb.data() + (2 * cy) * w * 3;
    const uint8_t* r1 = r0 + w * 3;
    for (size_t cx = 0; cx < cw; ++cx) {
      const size_t o = cx * 6;
      // The four pixels are summed undivided; chroma<2> shifts two bits further, so the mean is
      // rounded only once. A sum is at most 1020, which keeps the products within 32 bits.
      const int32_t sr = r0[o] + r0[o + 3] + r1[o] + r1[o + 3];
      const int32_t sg = r0[o + 1] + r0[o + 4] + r1[o + 1] + r1[o + 4];
      const int32_t sb = r0[o + 2] + r0[o + 5] + r1[o + 2] + r1[o + 5];
      u[cy * cw + cx] = chroma<2>(sr, sg, sb, kUr, kUg, kUb);
      v[cy * cw + cx] = chroma<2>(sr, sg, sb, kVr, kVg, kVb);
    }
  }
}

bool Y4mWriter::write_frame(const pc::Image& frame) {
  if (failed()) return false;
  // The header gave one size for the whole stream, so a picture of another size is refused before
  // anything is written.
  if (frame.width != width_ || frame.height != height_) return false;
  // A frame like the last one encodes to the same bytes.
  if (buffer_.empty() || frame.rgb != last_rgb_) {
    encode(frame, chroma420_, buffer_);
    last_rgb_ = frame.rgb;
  }
  return file_.write(buffer_.data(), buffer_.size());
}

}  // namespace host
