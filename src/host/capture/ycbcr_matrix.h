// ycbcr_matrix.h - the Y'CbCr matrices of the recordings' YUV pictures, and
// which one a picture of a given size uses.
//
// A file's matrix is chosen by its size, as players choose one for a
// picture that does not say: BT.709 from 1280 columns or above 576 lines
// (HD), BT.601 below (SD). A .y4m cannot say (the format has no field for
// it), so a player shows it right only with the matrix it expects for the
// size; the .mp4 uses the same one and also says so in its colour tags.
//
// Coefficients in 1/65536 at limited range (luma x 219/255, chroma x
// 224/255), rounded; each row of Cb and Cr sums to 0, so grey has no colour.
#pragma once

namespace host {

struct YcbcrMatrix {
  int yr, yg, yb;
  int ur, ug, ub;
  int vr, vg, vb;
  const char* ffmpeg_name;  // ffmpeg's -colorspace value
};

inline constexpr YcbcrMatrix kBt709 = {11966, 40254, 4064, -6596, -22189, 28785, 28785, -26145, -2640, "bt709"};
inline constexpr YcbcrMatrix kBt601 = {16829, 33039, 6416, -9714, -19071, 28785, 28785, -24103, -4682, "smpte170m"};

inline bool is_hd_size(int width, int height) { return width >= 1280 || height > 576; }

inline const YcbcrMatrix& matrix_for_size(int width, int height) {
  return is_hd_size(width, height) ? kBt709 : kBt601;
}

}  // namespace host
