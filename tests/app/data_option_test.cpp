// --data: the folder is checked before the show starts, so that the demo
// never runs against nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

TEST(DataOption, AFolderThatIsNotThereIsAUsageError) {
  test::TempDir dir;
  const std::string file = dir.write("music.dat", std::string("x")).string();
  const std::string missing = (dir.path() / "nothing").string();
  const struct {
    std::string value;
    std::string error;  // "" when taken
  } cases[] = {
      {dir.path().string(), ""},
      {missing, "--data: '" + missing + "' does not exist"},
      {file, "--data: '" + file + "' is not a folder"},
      {"", "--data needs a folder"},
  };
  for (const auto& c : cases) {
    app::Options options;
    const app::ParseResult r = app::parse_options({"--headless", "--data", c.value}, options);
    EXPECT_EQ(r.ok, c.error.empty()) << c.value;
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(options.data_dir, c.error.empty() ? c.value : "");
  }
  // As the program runs it: status 2 and the message, and no demo.
  const test::ProcessResult run = test::run_moonvale({"--headless", "--data", missing});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("--data: '" + missing + "' does not exist"), std::string::npos) << run.err;
}

}  // namespace
