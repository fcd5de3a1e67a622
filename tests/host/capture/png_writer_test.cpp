/*
 * Writes generated pictures with host::write_png and reads them back through libpng, comparing
 * size and pixels. Because libpng converts to the layout it is asked for, the stored format is
 * checked separately from the raw header bytes. The folder is listed after each write, so a
 * leftover temporary or a half-made file fails the test. The failure cases put a subfolder in the
 * way and expect it to be untouched and still alone.
 */
#include "host/capture/png_writer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "support/temp_dir.h"

namespace {

pc::Image make_image(int w, int h) {
  pc::Image img;
  img.resize(w, h);
  // Neighbouring channels and pixels differ, so swapped channels or shifted rows show up. The
  // first pixel is 0, 37, 74 and the second 112, 149, 186; larger values wrap at 256.
  for (size_t i = 0; i < img.rgb.size(); ++i) img.rgb[i] = static_cast<uint8_t>(i * 37 + i / 3);
  return img;
}

// Reads an 8-bit RGB PNG with libpng; false when it is not one.
bool read_png(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The order matters: the begin call fills in the image's own format, this line replaces it, and
  // PNG_IMAGE_SIZE then computes the buffer from the replacement.
  image.format = PNG_FORMAT_RGB;
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  return true;
}

std::vector<std::string> listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

TEST(PngWriter, RoundTrip) {
  struct Case {
    int w, h;
  };
  const std::vector<Case> cases = {{1, 1}, {320, 200}, {720, 400}, {1024, 768}, {3, 7}};
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    const pc::Image img = make_image(c.w, c.h);
    // The same name in each round, so from the second case on an existing picture is replaced,
    // sometimes by a smaller one.
    const std::string path = (dir.path() / "shot.png").string();
    std::string error;
    ASSERT_TRUE(host::write_png(path, img, &error)) << error;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_png(path, w, h, rgb));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(rgb, img.rgb);
    // The format: 8-bit RGB, not interlaced (IHDR right after the signature).
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // 8 bytes of signature, 4 of length, 4 of chunk type and 13 of IHDR data make 29. Width and
    // height take bytes 16 to 23, so bit depth is at 24.
    uint8_t head[29] = {};
    ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    EXPECT_EQ(head[24], 8);  // bit depth
    EXPECT_EQ(head[25], 2);  // colour type RGB
    EXPECT_EQ(head[28], 0);  // no interlace
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"shot.png"});  // no temporary left
  }
}

TEST(PngWriter, FailuresLeaveNoFile) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "taken.png");  // a folder in the way
  struct Case {
    std::string relative;
    pc::Image image;
  };
  pc::Image bad = make_image(4, 4);
  // Leaves 47 bytes where 4x4 needs 48.
  bad.rgb.pop_back();
  const std::vector<Case> cases = {
      {"missing/folder/shot.png", make_image(4, 4)},  // folder does not exist
      {"taken.png", make_image(4, 4)},                // rename onto a folder fails
      {"bad.png", bad},                               // pixels do not match the size
      {"empty.png", pc::Image{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    std::string error;
    EXPECT_FALSE(host::write_png((dir.path() / c.relative).string(), c.image, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"taken.png"});
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken.png"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "taken.png"));
  }
  // The caller may pass no error string, even when the write fails.
  EXPECT_FALSE(host::write_png((dir.path() / "x" / "y.png").string(), make_image(2, 2), nullptr));
}

}  // namespace
