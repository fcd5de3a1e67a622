// Colours as players see them: a frame of colour bars goes through the
// recording's own path (the video pipeline and its sink), and ffmpeg decodes
// the file to RGB as a player would, each bar within 2 levels of what was
// sent. The .mp4 says its matrix in its tags; a .y4m cannot, so it uses the
// matrix ffmpeg is told with one option at HD sizes and assumes below.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/ffmpeg_pipe.h"
#include "host/capture/recorder.h"
#include "host/capture/video_pipeline.h"
#include "host/capture/y4m_writer.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};

// White, yellow, cyan, green, magenta, red, blue, black, and a dark grey.
const Rgb kBars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255},
                     {255, 0, 0},     {0, 0, 255},   {0, 0, 0},     {64, 64, 64}};
constexpr int kBarCount = static_cast<int>(std::size(kBars));

// A 4:3 picture of upright bars, 40 source pixels each.
pc::Image bars_picture() {
  pc::Image image;
  image.resize(40 * kBarCount, 270);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgb& c = kBars[x / 40];
      uint8_t* p = image.rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(image.width) + x) * 3;
      p[0] = static_cast<uint8_t>(c.r);
      p[1] = static_cast<uint8_t>(c.g);
      p[2] = static_cast<uint8_t>(c.b);
    }
  }
  return image;
}

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Records a frame of bars through the pipeline into `path`.
void record_bars(const std::string& path, int width, int height, bool chroma420) {
  const host::FrameRate rate = host::video_rate(70);
  std::unique_ptr<host::VideoSink> sink;
  std::string error;
  if (host::video_format_for(path) == host::VideoFormat::kY4m) {
    auto y4m = std::make_unique<host::Y4mWriter>();
    ASSERT_TRUE(y4m->open(path, width, height, rate, chroma420, &error)) << error;
    sink = std::move(y4m);
  } else {
    auto ff = std::make_unique<host::FfmpegPipe>();
    host::FfmpegPipe::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.rate = rate;
    ASSERT_TRUE(ff->open(path, settings, &error)) << error;
    sink = std::move(ff);
  }
  host::VideoPipeline pipeline(std::move(sink));
  const pc::Image picture = bars_picture();
  ASSERT_TRUE(pipeline.write_frame(picture));
  ASSERT_TRUE(pipeline.close(&error)) << error;
}

std::string ffprobe_colour(const std::string& ffprobe, const std::string& file) {
  const test::ProcessResult r = test::run_process(
      ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                "stream=color_space,color_primaries,color_transfer,color_range", "-of", "default=nw=1", file});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

TEST(RecordColours, BarsDecodeToTheColoursSentWithinTwoLevels) {
  const std::string ffmpeg = host::FfmpegPipe::find_ffmpeg();
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* name;
    int width, height;
    bool chroma420;
    std::vector<std::string> decode_options;  // before -i
  };
  const Case cases[] = {
      {"hd.mp4", 1440, 1080, true, {}},
      {"sd.mp4", 640, 480, true, {}},
      // What docs/RECORDING.md tells ffmpeg about an HD .y4m.
      {"hd444.y4m", 1440, 1080, false, {"-colorspace", "bt709"}},
      {"hd420.y4m", 1280, 720, true, {"-colorspace", "bt709"}},
      {"sd444.y4m", 640, 480, false, {}},
      {"sd420.y4m", 720, 540, true, {}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (dir.path() / c.name).string();
    record_bars(file, c.width, c.height, c.chroma420);
    const fs::path rgb = dir.path() / "decoded.rgb";
    std::vector<std::string> args = {"-v", "error", "-y"};
    args.insert(args.end(), c.decode_options.begin(), c.decode_options.end());
    for (const char* a : {"-i", file.c_str(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24"}) args.push_back(a);
    args.push_back(rgb.string());
    const test::ProcessResult r = test::run_process(ffmpeg, args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<uint8_t> pixels = read_file(rgb);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 3);
    // The picture is 4:3 inside the frame (1280x720: black at the sides).
    const int picture_w = c.height * 4 / 3, left = (c.width - picture_w) / 2;
    for (int bar = 0; bar < kBarCount; ++bar) {
      const int x = left + (2 * bar + 1) * picture_w / (2 * kBarCount);
      const uint8_t* p = pixels.data() + (static_cast<size_t>(c.height / 2) * static_cast<size_t>(c.width) + x) * 3;
      const Rgb& want = kBars[bar];
      EXPECT_NEAR(p[0], want.r, 2) << "bar " << bar;
      EXPECT_NEAR(p[1], want.g, 2) << "bar " << bar;
      EXPECT_NEAR(p[2], want.b, 2) << "bar " << bar;
    }
  }
  // The .mp4 says how to read its colours.
  const std::string ffprobe = (fs::path(ffmpeg).parent_path() / "ffprobe").string();
  if (!fs::exists(ffprobe)) GTEST_SKIP() << "ffprobe is not installed";
  EXPECT_EQ(ffprobe_colour(ffprobe, (dir.path() / "hd.mp4").string()),
            "color_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709\n");
  EXPECT_EQ(ffprobe_colour(ffprobe, (dir.path() / "sd.mp4").string()),
            "color_range=tv\ncolor_space=smpte170m\ncolor_transfer=bt709\ncolor_primaries=bt709\n");
}

}  // namespace
