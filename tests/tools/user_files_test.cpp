// Every moonvale-tool command that reads a file named on its command line
// finds it by one rule, the DOS drive's, and words its refusals alike.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/capture/png_writer.h"
#include "support/pcx_header.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A file each command reads without complaint.
struct Reader {
  // Also the name that refusals start with: "pcx" alone, without the "info" or "decode" held in
  // `before`.
  const char* command;
  std::vector<std::string> before;  // arguments before FILE
  std::vector<std::string> after;   // arguments after it ("OUT" is replaced by an output path)
  std::string content;              // a file the command takes ("" for the PNG)
};

// A 4 x 2 picture of 256 colours.
std::string pcx_4x2() {
  test::PcxHeader h;
  h.xmax = 3;
  h.ymax = 1;
  h.bytes_per_line = 4;
  const std::vector<uint8_t> header = test::pcx_header(h);
  // Eight pixel bytes below 192 stand for themselves, two rows of four. The byte 0x0C then marks
  // the palette, whose 256 colours of 3 bytes make up the 768 bytes at the end.
  return std::string(header.begin(), header.end()) + std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + '\x0C' +
         std::string(768, '\x10');
}

// The music strings carry an explicit length because they contain zero bytes; without it they
// would end after their first byte. An empty content makes the test write a PNG instead.
const Reader kReaders[] = {
    {"pcx", {"info"}, {}, pcx_4x2()},
    {"pcx", {"decode"}, {"4", "2", "OUT"}, pcx_4x2()},
    {"pcx", {"encode"}, {"OUT"}, ""},
    {"obj", {}, {}, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
    {"model", {}, {}, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
    {"music", {"info"}, {}, std::string("\x04\x00\x20\x01\x00\x00", 6)},
    {"music", {"events"}, {}, std::string("\x04\x00\x20\x01\x00\x00", 6)},
    {"opl", {"render"}, {"OUT"}, "0 32 1\nend 100\n"},
};

enum class Place { kLinkInside, kLinkOut, kDangling, kFifo, kFolder, kMissing };

// Tries each of the 8 readers on each of the 6 places. Refusals must match to the letter, so a
// command that words its own error fails here.
TEST(ToolUserFiles, EveryCommandFollowsTheDrivesRuleInOneWording) {
  const struct {
    const char* label;
    Place place;
    const char* reason;  // nullptr: read as the file itself
  } places[] = {
      {"a link to a file inside the folder", Place::kLinkInside, nullptr},
      {"a link that leads out of the folder", Place::kLinkOut, "a link that leads out of its folder"},
      {"a dangling link", Place::kDangling, "a link to nothing"},
      {"a FIFO", Place::kFifo, "not a regular file"},
      {"a folder", Place::kFolder, "not a regular file"},
      {"nothing", Place::kMissing, "no such file"},
  };
  for (const Reader& reader : kReaders) {
    for (const auto& p : places) {
      SCOPED_TRACE(std::string(reader.command) + " " + (reader.before.empty() ? "" : reader.before[0]) + " on " +
                   p.label);
      // A new directory for each pair, so neither file.in nor an output of an earlier run can
      // affect this one.
      test::TempDir dir;
      const fs::path data = dir.path() / "data";
      const fs::path real = reader.content.empty() ? data / "sub" / "real.png" : data / "sub" / "real.dat";
      if (reader.content.empty()) {
        pc::Image image;
        image.resize(4, 2);
        fs::create_directories(real.parent_path());
        ASSERT_TRUE(host::write_png(real.string(), image, nullptr));
      } else {
        dir.write("data/sub/real.dat", reader.content);
      }
      // A good copy outside `data`: a link to it can only be refused for where it leads, not for
      // what the file holds.
      fs::copy_file(real, dir.path() / "outside.dat");
      const fs::path file = data / "file.in";
      switch (p.place) {
        // A relative target is resolved from the link's own folder, so this leads to data/sub.
        case Place::kLinkInside: fs::create_symlink(fs::path("sub") / real.filename(), file); break;
        case Place::kLinkOut: fs::create_symlink(dir.path() / "outside.dat", file); break;
        case Place::kDangling: fs::create_symlink("nowhere", file); break;
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The
        // tool has to find out the file's type without waiting on it.
        case Place::kFifo: ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); break;
        case Place::kFolder: fs::create_directories(file); break;
        case Place::kMissing: break;
      }
      std::vector<std::string> args = {reader.command};
      args.insert(args.end(), reader.before.begin(), reader.before.end());
      args.push_back(file.string());
      // The file under test sits between `before` and `after`; "OUT" becomes a path outside `data`
      // that does not exist yet.
      for (const std::string& a : reader.after) args.push_back(a == "OUT" ? (dir.path() / "out").string() : a);
      const test::ProcessResult r = test::run_tool(args);
      if (p.reason == nullptr) {
        EXPECT_EQ(r.exit_status, 0) << r.err;
      } else {
        EXPECT_EQ(r.exit_status, 1);
        // The path is the one given on the command line, not the target of the link.
        EXPECT_EQ(r.err, "moonvale-tool " + std::string(reader.command) + ": cannot open " + file.string() + ": " +
                             p.reason + "\n");
        EXPECT_FALSE(fs::exists(dir.path() / "out")) << "nothing written";
      }
    }
  }
}

}  // namespace
