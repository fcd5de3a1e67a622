// Screenshots that cannot or must not be written: a name that is a pipe or
// a symbolic link is refused before the show (the pipe still a pipe, the
// link and the file it names untouched), and a screenshot whose moment
// never comes is named at the end. Each ends with status 3.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "faults/fault_checks.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ScreenshotFault, APipeOrALinkIsRefusedBeforeTheShowAndLeftAsItWas) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  dir.write("real.png", std::string("not to be replaced"));
  fs::create_symlink("real.png", dir.path() / "link.png");
  fs::create_symlink(dir.path() / "nowhere" / "x.png", dir.path() / "dangling.png");
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"pipe.png", "it exists and is not a regular file"},
               {"link.png", "it exists and is not a regular file (a symbolic link)"},
               {"dangling.png", "it exists and is not a regular file (a symbolic link)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir.path() / c.name).string();
    // A pipe nobody reads would block the show if it were opened.
    const test::ProcessResult r =
        test::run_moonvale({"--headless", "--stop-after", "1", "--screenshot", "prompt=" + path});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.err, "moonvale: cannot write " + path + ": " + c.reason + "\n");
    EXPECT_TRUE(r.out.empty()) << "the show never started";
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.png"));
  EXPECT_EQ(faults::read_text(dir.path() / "real.png"), "not to be replaced");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  EXPECT_EQ(faults::folder_names(dir.path()),
            (std::vector<std::string>{"dangling.png", "link.png", "pipe.png", "real.png"}));
}

TEST(ScreenshotFault, AMomentThatNeverComesIsNamedAtTheEnd) {
  test::TempDir dir;
  const std::string taken = (dir.path() / "taken.png").string();
  const std::string late = (dir.path() / "late.png").string();
  const std::string later = (dir.path() / "later.png").string();
  const test::ProcessResult r =
      test::run_moonvale({"--headless", "--stop-after", "scene1+1", "--screenshot", "scene0+0.5=" + taken,
                          "--screenshot", "scene6+5=" + late, "--screenshot", "100000=" + later});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.err, "moonvale: screenshot " + late +
                       " was not taken: the program ended before scene6+5 (scene 6 was never set up)\n"
                       "moonvale: screenshot " +
                       later + " was not taken: the program ended before 100000\n");
  EXPECT_TRUE(fs::is_regular_file(taken));
  EXPECT_EQ(faults::folder_names(dir.path()), std::vector<std::string>{"taken.png"});
}

}  // namespace
