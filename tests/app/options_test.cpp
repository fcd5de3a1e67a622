// The command line: the option table's errors, and --help made from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

// Checks the option parser against tables of command lines and their exact error texts, and the
// help text against a list of option names. Table rows are parsed into a fresh Options through a
// small wrapper, which takes the list by value so that a braced list can be passed directly. The
// tables shared by both builds pass --headless, so they hold with and without the window;
// MOONVALE_WINDOW picks which of the last two tests is compiled.
app::ParseResult parse(std::vector<std::string> args, app::Options& options) {
  return app::parse_options(args, options);
}

// A moment beyond what the clock can hold is a usage error naming the
// option, never a conversion out of range.
TEST(Options, MomentsBeyondTheClockAreRefusedByName) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string later = "is later than the clock can hold (at most 235902801 seconds)";
  // Two kinds of refusal are told apart: a well-formed number above 235902801 is too late, while
  // 1e99, -1, nan and inf are not accepted as times at all.
  const Case cases[] = {
      {{"--headless", "--stop-after", "99999999999999999999999"},
       "--stop-after: '99999999999999999999999' " + later},
      {{"--headless", "--seek", "scene3+1e99"}, "--seek: 'scene3+1e99' is not seconds or sceneN+S"},
      {{"--headless", "--seek", "scene3+300000000"}, "--seek: 'scene3+300000000' " + later},
      {{"--headless", "--screenshot", "300000000=a.png"}, "--screenshot: '300000000' " + later},
      {{"--headless", "--screenshot", "-1=a.png"}, "--screenshot: '-1' is not seconds, sceneN+S or prompt"},
      {{"--headless", "--stop-after", "nan"}, "--stop-after: 'nan' is not seconds or sceneN+S"},
      {{"--headless", "--stop-after", "inf"}, "--stop-after: 'inf' is not seconds or sceneN+S"},
      {{"--headless", "--stop-after"}, "--stop-after needs a time (seconds or sceneN+S)"},
  };
  for (const Case& c : cases) {
    app::Options options;
    const app::ParseResult r = parse(c.args, options);
    EXPECT_FALSE(r.ok) << c.args.back();
    EXPECT_EQ(r.error, c.error);
    // A refused moment must leave nothing behind in the options, whichever of the three it was
    // meant for.
    EXPECT_FALSE(options.show.stop_after.has_value());
    EXPECT_FALSE(options.show.seek.has_value());
    EXPECT_TRUE(options.show.screenshots.empty());
  }
  app::Options options;
  // The limit itself is still accepted. It is a whole number below 2^53, so a double holds it
  // exactly and an exact comparison is sound.
  ASSERT_TRUE(parse({"--headless", "--stop-after", "235902801"}, options).ok);
  EXPECT_EQ(options.show.stop_after->seconds, 235902801.0);
}

// --video-size takes the same strict WIDTHxHEIGHT as --window.
TEST(Options, VideoSizeIsStrict) {
  struct Case {
    const char* text;
    bool ok;
    int w, h;
  };
  // Rows sit on both sides of the width limits: 16x16 and 7680x4320 pass, 15x200 and 7681x4320
  // fail. The word native is stored as 0 by 0, though the text 0x0 is refused. In refused rows w
  // and h are not looked at.
  const Case cases[] = {
      {"640x480", true, 640, 480},     {"7680x4320", true, 7680, 4320}, {"native", true, 0, 0},
      {"16x16", true, 16, 16},         {" 320x+200", false, 0, 0},      {"320x", false, 0, 0},
      {"x200", false, 0, 0},           {"0x0", false, 0, 0},            {"320x200x", false, 0, 0},
      {"-320x200", false, 0, 0},       {"7681x4320", false, 0, 0},      {"15x200", false, 0, 0},
      {"99999999999x200", false, 0, 0}, {"320X200", true, 320, 200},
  };
  for (const Case& c : cases) {
    app::Options options;
    const app::ParseResult r = parse({"--headless", "--video-size", c.text}, options);
    ASSERT_EQ(r.ok, c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(options.show.record.video_width, c.w);
      EXPECT_EQ(options.show.record.video_height, c.h);
    } else {
      EXPECT_EQ(r.error, std::string("--video-size: '") + c.text +
                             "' is not WIDTHxHEIGHT (16x16 to 7680x4320) or native");
    }
  }
}

// Each recording option takes its own kind of file, by its extension in
// any case (or a name without one); any other extension is a usage error
// naming the kinds it takes.
TEST(Options, RecordingsTakeTheirOwnKindsOfFile) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  };
  // A trailing slash marks a folder, so frames.d/ passes while frames.d is taken as a file with an
  // unknown extension. The path /dev/stdout has no extension and passes. A valid quality word is
  // still refused for .mkv and when no recording is asked for.
  const Case cases[] = {
      {{"--record-video", "up.MP4"}, ""},
      {{"--record-video", "show.Y4M"}, ""},
      {{"--record-video", "frames"}, ""},
      {{"--record-video", "frames.d/"}, ""},
      {{"--record-video", "frames.d"},
       "--record-video: 'frames.d' is not a .y4m, .mkv or .mp4 file, nor a folder for PNG files (a name ending in / "
       "or without an extension)"},
      {{"--record-audio", "a.WAV"}, ""},
      {{"--record-audio", "a.mp3"}, "--record-audio: 'a.mp3' is not a .wav file (--record-audio writes WAV files)"},
      {{"--record-audio", "sound"}, ""},
      {{"--record-opl", "/dev/stdout"}, ""},
      {{"--record-opl", "x.DRO"}, ""},
      {{"--record-opl", "x.imf"}, "--record-opl: 'x.imf' is not a .dro file (--record-opl writes DRO 2.0 captures)"},
      {{"--screenshot", "prompt=a.PNG"}, ""},
      {{"--screenshot", "prompt=a.jpg"}, "--screenshot: 'a.jpg' is not a .png file (--screenshot writes PNG pictures)"},
      {{"--record-video", "a.mp4", "--video-quality", "best"}, ""},
      {{"--record-video", "a.mkv", "--video-quality", "fast"},
       "--video-quality is for an .mp4 recording (--record-video FILE.mp4); .mkv is lossless"},
      {{"--video-quality", "standard"},
       "--video-quality is for an .mp4 recording (--record-video FILE.mp4); .mkv is lossless"},
      {{"--record-video", "a.mp4", "--video-quality", "ultra"}, "--video-quality needs fast, standard or best"},
  };
  for (const Case& c : cases) {
    app::Options options;
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const app::ParseResult r = parse(args, options);
    // An empty error stands for success, so one column gives both the verdict and the text. Index
    // 1 is in range because each row has at least an option and its value.
    EXPECT_EQ(r.ok, c.error.empty()) << c.args[1];
    EXPECT_EQ(r.error, c.error);
  }
  app::Options options;
  // The table checks only the verdict and message; this shows the chosen word reaching the
  // recording settings.
  ASSERT_TRUE(parse({"--headless", "--record-video", "a.mp4", "--video-quality", "fast"}, options).ok);
  EXPECT_EQ(options.show.record.quality, host::VideoQuality::kFast);
}

// Every option of the table is in --help, at the start of its line.
TEST(Options, HelpListsEveryOption) {
  const std::string help = app::usage_text();
  for (const char* name : {"--data", "--headless", "--stop-after", "--screenshot", "--record-audio", "--record-video",
                           "--video-size", "--video-fps", "--video-chroma", "--video-quality", "--record-opl", "--seek", "--trace",
                           "--trace-opl", "--speed", "--conventional-kb", "--no-xms", "--xms-kb", "--clock-start",
                           "-h, --help", "-V, --version"}) {
    // The line start and the trailing space pin the whole name: without the space, the --trace-opl
    // line would satisfy the search for --trace.
    EXPECT_NE(help.find(std::string("\n  ") + name + " "), std::string::npos) << name;
  }
  // The --window line must be present in builds with the window and absent from the others.
  EXPECT_EQ(help.find("--window WxH") != std::string::npos, MOONVALE_WINDOW != 0);
}

#if MOONVALE_WINDOW
TEST(Options, WindowOptionsAreTaken) {
  app::Options options;
  ASSERT_TRUE(parse({"--window", "800x600", "--fullscreen", "--scale", "nearest", "--mute", "--volume", "5"},
                    options)
                  .ok);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(options.window, (host::window::WindowSize{800, 600}));
  EXPECT_TRUE(options.fullscreen);
  EXPECT_TRUE(options.mute);
  EXPECT_EQ(options.volume, 5);
  for (const char* bad : {" 320x+200", "320x", "x200", "0x0", "99999999999x200", "320x200x", "-320x200"}) {
    EXPECT_FALSE(parse({"--window", bad}, options).ok) << bad;
  }
}
#else
// Without the window its options are refused by name, and so is a run
// that is not --headless.
TEST(Options, WindowOptionsSayTheWindowIsNotBuilt) {
  const std::vector<std::vector<std::string>> cases = {
      {"--window", "800x600"}, {"--fullscreen"}, {"--scale", "sharp"}, {"--renderer", "gpu"},
      {"--pace", "2"},         {"--mute"},       {"--volume", "5"},    {"--capture-dir", "x"},
  };
  for (const auto& args : cases) {
    app::Options options;
    // These rows lack --headless as well, yet the error must name the window option rather than
    // the missing --headless.
    const app::ParseResult r = parse(args, options);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, args[0] + ": the window is not built into this moonvale (built with MOONVALE_WINDOW=OFF); "
                                 "use --headless");
  }
  app::Options options;
  // An option that needs no window gets the general message instead, while --help works without
  // --headless.
  EXPECT_EQ(parse({"--stop-after", "5"}, options).error, "the window is not built in; run with --headless");
  EXPECT_TRUE(parse({"--help"}, options).ok);
}
#endif

}  // namespace
