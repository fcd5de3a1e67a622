// The one way files are written (host::OutputFile, write_whole_file): by
// what the name is, a regular file through a hidden temporary, a pipe
// directly, anything else refused; failures leave the old file and no
// temporary.
#include "host/capture/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/capture/png_writer.h"
#include "host/capture/wav_writer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Reads to the end of the data. On a pipe, opening waits for a writer and the read ends when the
// writer closes, which the pipe test relies on. A missing file reads as empty.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sorted because directory order is unspecified. Names beginning with a dot are listed too, so a
// temporary left behind shows up.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFile, ARegularFileIsReplacedWholeWithTheUsualPermissions) {
  test::TempDir dir;
  const fs::path path = dir.path() / "out.bin";
  dir.write("out.bin", std::string("old"));
  // A mode unlike the usual one, so that the check at the end can tell fresh permissions from ones
  // copied from the old file. With a mask of 022 the result must be 0644.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  host::OutputFile file;
  std::string error;
  ASSERT_TRUE(file.open(path.string(), &error)) << error;
  EXPECT_FALSE(file.is_stream());
  ASSERT_TRUE(file.write("new bytes", 9));
  EXPECT_EQ(read_text(path), "old") << "untouched until commit";
  EXPECT_EQ(listing(dir.path()).size(), 2u) << "the hidden temporary beside it";
  ASSERT_TRUE(file.commit(&error)) << error;
  EXPECT_EQ(read_text(path), "new bytes");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"out.bin"});
  // The mask can only be read by setting it, so it is put back at once; it belongs to the whole
  // process.
  const mode_t mask = umask(022);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(OutputFile, ALinkStaysALinkAndTheFileItNamesIsReplaced) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "real");
  dir.write("real/file.txt", std::string("old"));
  fs::create_symlink(dir.path() / "real" / "file.txt", dir.path() / "link.txt");
  std::string error;
  // A rename onto the name as given would turn link.txt into a regular file and leave
  // real/file.txt old. The checks below rule out both.
  ASSERT_TRUE(host::write_whole_file((dir.path() / "link.txt").string(), "new", 3, &error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
  EXPECT_EQ(read_text(dir.path() / "real" / "file.txt"), "new");
  EXPECT_EQ(listing(dir.path() / "real"), std::vector<std::string>{"file.txt"});
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"link.txt", "real"}));
}

TEST(OutputFile, AFailureLeavesTheOldFileAndNoTemporary) {
  test::TempDir dir;
  const fs::path path = dir.path() / "out.bin";
  dir.write("out.bin", std::string("old"));
  {
    host::OutputFile file;  // destroyed without commit
    ASSERT_TRUE(file.open(path.string(), nullptr));
    file.write("x", 1);
  }
  host::OutputFile file;
  ASSERT_TRUE(file.open(path.string(), nullptr));
  file.write("x", 1);
  // From here the file counts as failed: the next write is refused, and commit returns false with
  // this reason behind the path instead of replacing the old file.
  file.fail("a limit of the writer's own");
  EXPECT_FALSE(file.write("y", 1));
  std::string error;
  EXPECT_FALSE(file.commit(&error));
  EXPECT_EQ(error, "cannot record to " + path.string() + ": a limit of the writer's own");
  EXPECT_EQ(read_text(path), "old");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"out.bin"});
}

TEST(OutputFile, APipeIsWrittenDirectlyUnlessTheWriterMustSeek) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader needs its own thread, because opening a pipe blocks until the other end is opened
  // as well. Its get() below returns once the writer has closed.
  auto reader = std::async(std::launch::async, [&] { return read_text(fifo); });
  std::string error;
  ASSERT_TRUE(host::write_whole_file(fifo.string(), "through the pipe", 16, &error)) << error;
  EXPECT_EQ(reader.get(), "through the pipe");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"pipe"}) << "no temporary, the pipe still a pipe";
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A WAV's sizes are written last: it needs a file it can seek in.
  host::WavWriter wav;
  // No reader is left by now, so a plain open for writing would hang here. The refusal has to come
  // from looking at what the name is.
  EXPECT_FALSE(wav.open(fifo.string(), 48000, 2, &error));
  EXPECT_EQ(error, "cannot write " + fifo.string() + ": it exists and is not a regular file");
}

TEST(OutputFile, DevicesAndFoldersAreRefusedBeforeAnythingIsWritten) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "folder");
  const pc::Image image = [] {
    pc::Image i;
    i.resize(2, 2);
    return i;
  }();
  const std::vector<std::string> paths = {"/dev/null", "/dev/full", (dir.path() / "folder").string()};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_FALSE(host::write_whole_file(path, "x", 1, &error));
    EXPECT_EQ(error, "cannot write " + path + ": it exists and is not a regular file");
    EXPECT_FALSE(host::write_png(path, image, &error));
    EXPECT_EQ(error, "cannot write " + path + ": it exists and is not a regular file");
    host::OutputFile file;
    // OutputFile words its message "cannot record to", the two whole-file writers "cannot write";
    // the reason after it is the same.
    EXPECT_FALSE(file.open(path, &error));
    EXPECT_EQ(error, "cannot record to " + path + ": it exists and is not a regular file");
  }
  // Replacing by rename would put a regular file where the device was, if the test ran with the
  // rights to do so.
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"folder"});
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
}

}  // namespace
