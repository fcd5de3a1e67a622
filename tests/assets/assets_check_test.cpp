// moonvale-tool assets: export, check on good and broken copies, sheet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Drives the moonvale-tool assets commands through test::run_tool and judges them by exit status,
// printed text and the files they leave. The export tests write a set into a fresh TempDir and
// then run check on the same folder, so the export must succeed before the check means anything.
// The tests expect 0 for success, 1 when check finds problems and 2 for a music layout the tool
// does not know. The broken-copy test damages one thing in a good export and expects exactly one
// line about it.
std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an error, so it is the callers' size
  // assertions that catch it.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A newline ends a line and does not begin another: "a\nb\n" gives two entries, and "a\nb" gives
// the same two. Empty text gives none, so the size of the result counts the messages printed.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    // Without a further newline nl is npos and the count is huge; substr clamps it to the rest of
    // the text.
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

TEST(AssetsTool, CheckPassesOnAnExportedSet) {
  test::TempDir dir;
  const test::ProcessResult exported = test::run_tool({"assets", "export", dir.path().string()});
  ASSERT_EQ(exported.exit_status, 0) << exported.err;
  EXPECT_TRUE(fs::exists(dir.path() / "a" / "a99.pcx"));
  EXPECT_TRUE(fs::exists(dir.path() / "vazuzor.obj"));
  const test::ProcessResult checked = test::run_tool({"assets", "check", dir.path().string()});
  EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("present and usable"), std::string::npos) << checked.out;
}

TEST(AssetsTool, ExportWritesTheMusicInEveryLayout) {
  struct Case {
    const char* layout;
    std::string starts;  // the first bytes of music.dat
  } cases[] = {{"imf0", ""}, {"imf1", ""}, {"dro1", std::string("DBRAWOPL\0\0\1\0", 12)},
               {"dro2", std::string("DBRAWOPL\2\0\0\0", 12)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    test::TempDir dir;
    ASSERT_EQ(test::run_tool({"assets", "export", dir.path().string(), "--music", c.layout}).exit_status, 0);
    const std::vector<uint8_t> song = read_file(dir.path() / "music.dat");
    // Must stop the test on failure: the lines below read up to 12 bytes from the start and index
    // song[0] and song[1].
    ASSERT_GE(song.size(), 16u);
    EXPECT_EQ(std::string(song.begin(), song.begin() + static_cast<long>(c.starts.size())), c.starts);
    // The demo tells type 0 by a first record of two zero bytes; type 1
    // starts with the (non-zero) length of its records.
    if (std::string(c.layout) == "imf0") {
      EXPECT_EQ(song[0] | song[1], 0);
    }
    if (std::string(c.layout) == "imf1") {
      // The OR is non-zero when either byte is, so a length whose low byte happens to be 0 still
      // passes.
      EXPECT_NE(song[0] | song[1], 0);
    }
    const test::ProcessResult checked = test::run_tool({"assets", "check", dir.path().string()});
    EXPECT_EQ(checked.exit_status, 0) << checked.out;
  }
  EXPECT_EQ(test::run_tool({"assets", "export", "/tmp", "--music", "mp3"}).exit_status, 2);
}

TEST(AssetsTool, CheckNamesEachProblemOnBrokenCopies) {
  struct Case {
    const char* what;
    // Gets the folder of a fresh export and must cause one problem only, since the loop insists on
    // a single line of output.
    std::function<void(const fs::path&)> damage;
    std::string line;  // the one line check prints
  } cases[] = {
      {"truncated picture",
       [](const fs::path& d) { fs::resize_file(d / "f00.pcx", 1000); },
       "f00.pcx: decodes to only"},
      {"missing frame", [](const fs::path& d) { fs::remove(d / "a" / "a37.pcx"); }, "a/a37.pcx: missing"},
      {"picture of the wrong size",
       [](const fs::path& d) { fs::copy_file(d / "citybg.pcx", d / "moonvale.pcx", fs::copy_options::overwrite_existing); },
       "moonvale.pcx: 272 x 160 pixels; the demo reads it as 320 x 200"},
      {"palette cut off",
       [](const fs::path& d) { fs::resize_file(d / "toti2.pcx", fs::file_size(d / "toti2.pcx") - 400); },
       "toti2.pcx: the file ends before the loader has its 768-byte palette"},
      {"missing music", [](const fs::path& d) { fs::remove(d / "music.dat"); }, "music.dat: missing"},
      {"music that is not music",
       [](const fs::path& d) {
         // The temporary stream truncates the old song, writes 12 + 20 bytes and closes at the end
         // of the statement, so the data is on disk before check runs.
         std::ofstream(d / "music.dat", std::ios::binary) << std::string("DBRAWOPL\7\0\0\0", 12) << std::string(20, '\0');
       },
       "music.dat: cannot be opened as IMF or DRO music (unsupported DRO version!)"},
      {"missing model", [](const fs::path& d) { fs::remove(d / "vazuzor.obj"); }, "vazuzor.obj: missing"},
      {"missing material library",
       [](const fs::path& d) {
         // Whatever library the model names.
         std::ifstream in(d / "vazuzor.obj");
         std::string line;
         while (std::getline(in, line)) {
           // The name starts after the 7 characters of "mtllib " and ends at a space or carriage
           // return. For "mtllib vazuzor.mtl\r" the search stops at 18, and 18 - 7 = 11 characters
           // remain. With neither found, substr runs to the end of the line.
           if (line.rfind("mtllib ", 0) == 0) fs::remove(d / line.substr(7, line.find_first_of(" \r", 7) - 7));
         }
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    ASSERT_EQ(test::run_tool({"assets", "export", dir.path().string()}).exit_status, 0);
    c.damage(dir.path());
    const test::ProcessResult checked = test::run_tool({"assets", "check", dir.path().string()});
    EXPECT_EQ(checked.exit_status, 1);
    const std::vector<std::string> said = lines(checked.out);
    // Guards said[0] below; a second line would mean that the damage upset something else too.
    ASSERT_EQ(said.size(), 1u) << checked.out;
    if (c.line.empty()) {
      // The library's name comes from the model and is not fixed here, so only the text after it
      // is looked for.
      EXPECT_NE(said[0].find(": missing (named by vazuzor.obj)"), std::string::npos) << said[0];
    } else {
      // rfind from position 0 can match only at the start, so the table may give just the
      // beginning of a message.
      EXPECT_EQ(said[0].rfind(c.line, 0), 0u) << said[0];
    }
  }
}

TEST(AssetsTool, CheckOnAnEmptyFolderListsEveryFile) {
  test::TempDir dir;
  const test::ProcessResult checked = test::run_tool({"assets", "check", dir.path().string()});
  EXPECT_EQ(checked.exit_status, 1);
  const std::vector<std::string> said = lines(checked.out);
  // The material library gets no line of its own here: with the model gone, nothing names it.
  EXPECT_EQ(said.size(), 112u + 2u);  // every picture, the model, the music
  EXPECT_EQ(said.front(), "f00.pcx: missing");
  EXPECT_EQ(said.back(), "music.dat: missing");
}

TEST(AssetsTool, SheetDrawsEveryPicture) {
  test::TempDir dir;
  const fs::path out = dir.path() / "sheet.png";
  const test::ProcessResult drawn = test::run_tool({"assets", "sheet", out.string()});
  ASSERT_EQ(drawn.exit_status, 0) << drawn.err;
  const std::vector<uint8_t> png = read_file(out);
  ASSERT_GT(png.size(), 100000u);
  // Skips the signature's first byte, 0x89, which is not text; the size assertion above keeps
  // these iterators in range.
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
}

}  // namespace
