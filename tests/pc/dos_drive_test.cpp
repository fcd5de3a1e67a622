/*
 * Checks a read-only DOS-style file layer: names are looked up regardless of case and must stay
 * under a host folder, and the files opened from them are read with C-runtime rules. Each test
 * builds a small tree in a temporary folder, resolves or opens names through a drive, and compares
 * paths, bytes, positions and the end-of-file flag with a table of expected results. Opening goes
 * through a drive object, which counts its open files, while reading and seeking are static calls
 * that work on the file handle alone. The last test swaps the folder for a table of byte arrays
 * and expects the same name rules to hold.
 */
#include "pc/dos_drive.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Everything a read delivers from the start of the file.
std::string contents(DosFile* f) {
  // Rewinding first lets a caller pass a handle at any position.
  pc::DosDrive::seek(f, 0, 0);
  std::string out(f->size, '\0');
  // In text mode a read can return fewer bytes than the file's size, because CRs before LFs are
  // dropped and Ctrl-Z ends the text, so the buffer is cut to the count actually delivered.
  out.resize(pc::DosDrive::read(f, out.data(), 1, out.size()));
  return out;
}

// A drive rooted at <tmp>/root with a file beside the root that nothing on the
// drive may reach.
class DosDriveNames : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.write("outside.txt", "secret");
    tmp_.write("root/README.TXT", "readme");
    tmp_.write("root/data/Scene1.DAT", "scene");
    // Three names that differ only in case need a case-sensitive host file system; elsewhere they
    // would collapse into one file and the tie-breaking rows would fail.
    tmp_.write("root/case/ABC.TXT", "upper");
    tmp_.write("root/case/Abc.txt", "mixed");
    tmp_.write("root/case/abc.txt", "lower");
    fs::create_directories(root() / "folder");
    // The target is relative to the link's own folder, so it does reach the existing outside.txt.
    // A refusal therefore comes from leaving the root, not from a broken link.
    fs::create_symlink("../outside.txt", root() / "link_out");
    fs::create_symlink(tmp_.path() / "outside.txt", root() / "link_abs");
    fs::create_symlink("nowhere.txt", root() / "dangling");
    fs::create_symlink("README.TXT", root() / "link_in");
    fs::create_symlink("..", root() / "dirlink_out");
    fs::create_symlink("data", root() / "dirlink_in");
    // A FIFO has a name like a file but holds no regular data, and an ordinary blocking open for
    // reading would hang until a writer appeared. The drive has to turn it down by its type.
    ASSERT_EQ(mkfifo((root() / "pipe").c_str(), 0600), 0);
    drive_.set_root(root());
  }

  fs::path root() const { return tmp_.path() / "root"; }

  test::TempDir tmp_;
  pc::DosDrive drive_;
};

TEST_F(DosDriveNames, ResolvesNamesInsideTheRootOnly) {
  struct Case {
    // A std::string rather than a char pointer, so that the row with an embedded NUL keeps all 13
    // of its characters; cut at the NUL it would read "readme.txt" and resolve.
    std::string dos_name;
    std::optional<std::string> host;  // relative to the root; nullopt = not found
  };
  // ".." cancels the component before it by text alone: the numbered folders do not exist, yet ten
  // of them followed by ten ".." land back at the root. Nine followed by eight leave 1\readme.txt,
  // which is missing. For case\aBC.txt no exact name exists, and ABC.TXT wins because 'B' (0x42)
  // sorts before 'b' (0x62).
  const std::vector<Case> cases = {
      {"README.TXT", "README.TXT"},
      {"readme.txt", "README.TXT"},
      {"C:\\README.TXT", "README.TXT"},
      {"c:readme.txt", "README.TXT"},
      {"\\readme.txt", "README.TXT"},
      {"/readme.txt", "README.TXT"},
      {"data\\scene1.dat", "data/Scene1.DAT"},
      {"DATA/SCENE1.DAT", "data/Scene1.DAT"},
      {"data\\\\\\scene1.dat", "data/Scene1.DAT"},
      {".\\data\\.\\scene1.dat", "data/Scene1.DAT"},
      {"data\\..\\readme.txt", "README.TXT"},
      {"..\\..\\README.TXT", "README.TXT"},  // ".." stops at the root
      {"..\\..\\outside.txt", std::nullopt},
      {"../outside.txt", std::nullopt},
      {"data\\..\\..\\outside.txt", std::nullopt},
      // More components than a name usually has, taken away again by "..".
      {"1\\2\\3\\4\\5\\6\\7\\8\\9\\10\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\data\\scene1.dat", "data/Scene1.DAT"},
      {"1\\2\\3\\4\\5\\6\\7\\8\\9\\..\\..\\..\\..\\..\\..\\..\\..\\readme.txt", std::nullopt},
      // An exact name wins; otherwise the first match in byte order.
      {"case\\abc.txt", "case/abc.txt"},
      {"case\\Abc.txt", "case/Abc.txt"},
      {"case\\aBC.txt", "case/ABC.TXT"},
      {"folder", std::nullopt},
      {"FOLDER\\", std::nullopt},
      {"data", std::nullopt},
      {"", std::nullopt},
      {"C:", std::nullopt},
      {"\\", std::nullopt},
      {"missing.txt", std::nullopt},
      {"data\\missing.txt", std::nullopt},
      {"readme.txt\\x", std::nullopt},  // a file is not a folder
      {"link_in", "README.TXT"},
      {"LINK_IN", "README.TXT"},
      {"dirlink_in\\scene1.dat", "data/Scene1.DAT"},
      {"link_out", std::nullopt},
      {"link_abs", std::nullopt},
      {"dirlink_out\\outside.txt", std::nullopt},
      {"dangling", std::nullopt},
      {"pipe", std::nullopt},
      {"/dev/null", std::nullopt},
      {"readme.txt\x01", std::nullopt},
      {std::string("readme.txt\0.x", 13), std::nullopt},
      {"read\x7Fme.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name: \"" + c.dos_name + "\"");
    const std::optional<fs::path> got = drive_.resolve(c.dos_name);
    if (c.host) {
      ASSERT_TRUE(got.has_value());
      // The result is the canonical path, with links already followed: link_in must give
      // README.TXT itself, not the name of the link.
      EXPECT_EQ(*got, fs::canonical(root() / *c.host));
    } else {
      // Dereferencing is fine here, since the message is evaluated only when the check fails,
      // which is when a value is present.
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}

TEST_F(DosDriveNames, ANameThatDoesNotResolveCannotBeOpened) {
  for (const char* name : {"link_out", "dangling", "folder", "pipe", "..\\outside.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(drive_.open(name, "rb"), nullptr);
  }
  // Refused opens must not be counted, or the count would drift from the handles a caller can
  // close.
  EXPECT_EQ(drive_.open_count(), 0);
  DosFile* f = drive_.open("dirlink_in\\SCENE1.dat", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(contents(f), "scene");
  drive_.close(f);
}

// What stands in the way of a name that does not resolve, for the tools
// that tell a user.
TEST_F(DosDriveNames, SaysWhyANameDoesNotResolve) {
  using F = pc::ResolveFailure;
  // "..\outside.txt" is missing rather than outside the root: ".." stops at the root, so the
  // search is for root/outside.txt. In these rows only links give kLeavesRoot. The empty name
  // stands for the root itself, a folder, hence kNotRegular.
  const struct {
    const char* dos_name;
    F why;
  } cases[] = {
      {"readme.txt", F::kNone},          {"link_in", F::kNone},         {"nothing.txt", F::kMissing},
      {"nofolder\\x.txt", F::kMissing}, {"readme.txt\\x", F::kMissing}, {"..\\outside.txt", F::kMissing},
      {"link_out", F::kLeavesRoot},      {"link_abs", F::kLeavesRoot},  {"dirlink_out\\outside.txt", F::kLeavesRoot},
      {"dangling", F::kBrokenLink},      {"pipe", F::kNotRegular},      {"folder", F::kNotRegular},
      {"", F::kNotRegular},
  };
  for (const auto& c : cases) {
    // Preset to kNone so that a failure which reports no reason shows up as a mismatch.
    F why = F::kNone;
    EXPECT_EQ(drive_.resolve(c.dos_name, &why).has_value(), c.why == F::kNone) << c.dos_name;
    EXPECT_EQ(why, c.why) << c.dos_name;
  }
}

// Names answered from folder listings resolve exactly as names looked up on
// the host one by one: the same file, the same reason when there is none.
TEST_F(DosDriveNames, ListedFoldersAnswerEveryNameAsTheHostDoes) {
  // Two names equal but for case, made before any lookup. "twin.pcx" matches neither exactly, so
  // Twin.pcx wins with 'T' before 't', while "twin.PCX" is an exact hit. Listings must settle both
  // the way the host lookup does.
  tmp_.write("root/data/deeper/Twin.pcx", "a");
  tmp_.write("root/data/deeper/twin.PCX", "b");
  // Declared before the drive that is given its address, so it is destroyed after that drive.
  pc::FolderListings listings;
  pc::DosDrive listed(root());
  listed.use_listings(&listings);
  for (const std::string name :
       {"README.TXT", "readme.txt", "c:readme.txt", "data\\scene1.dat", "DATA/SCENE1.DAT", "..\\..\\README.TXT",
        "../outside.txt", "case\\abc.txt", "case\\Abc.txt", "case\\aBC.txt", "case\\ABC.TXT", "folder", "data",
        "", "missing.txt", "data\\missing.txt", "readme.txt\\x", "link_in", "LINK_IN", "dirlink_in\\scene1.dat",
        "DIRLINK_IN\\SCENE1.DAT", "link_out", "link_abs", "dirlink_out\\outside.txt", "dangling", "pipe",
        "nofolder\\x.txt", "data\\deeper\\twin.pcx", "data\\deeper\\TWIN.PCX", "data\\deeper\\twin.PCX"}) {
    SCOPED_TRACE("name: \"" + name + "\"");
    pc::ResolveFailure host_why = pc::ResolveFailure::kNone;
    pc::ResolveFailure listed_why = pc::ResolveFailure::kNone;
    // drive_ has no listings attached and serves as the reference; comparing the optionals covers
    // both the path and the absence of one.
    EXPECT_EQ(listed.resolve(name, &listed_why), drive_.resolve(name, &host_why));
    EXPECT_EQ(listed_why, host_why);
  }
  // A listing is kept until cleared: a file made since is not seen, then is.
  tmp_.write("root/new.txt", "new");
  // The loop above has already had the root listed, so the new file is hidden by the kept listing.
  EXPECT_FALSE(listed.resolve("new.txt").has_value());
  listings.clear();
  EXPECT_TRUE(listed.resolve("NEW.TXT").has_value());
}

TEST_F(DosDriveNames, RootGivenThroughALinkOrMissing) {
  fs::create_symlink(root(), tmp_.path() / "root_link");
  pc::DosDrive via_link(tmp_.path() / "root_link");
  // The root is canonicalised too: the expected path runs through the real folder and does not
  // contain root_link.
  EXPECT_EQ(via_link.resolve("readme.txt"), fs::canonical(root() / "README.TXT"));
  EXPECT_FALSE(via_link.resolve("..\\outside.txt").has_value());

  // A root that does not exist is no error at construction; it shows only as names that do not
  // resolve and opens that return null.
  pc::DosDrive missing(tmp_.path() / "no_such_folder");
  EXPECT_FALSE(missing.resolve("readme.txt").has_value());
  EXPECT_EQ(missing.open("readme.txt", "r"), nullptr);
}

TEST(DosDriveOpen, ModesThatReadOpenAndOthersFail) {
  test::TempDir tmp;
  tmp.write("F.TXT", "x");
  pc::DosDrive drive(tmp.path());
  // Starting with 'r' is not enough: a '+', 'w' or 'a' after it asks for writing and is refused,
  // and a bare "b" or "t" names no access at all.
  for (const char* mode : {"w", "wb", "a", "r+", "rb+", "rw", "ra", "", "b", "t"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(drive.open("f.txt", mode), nullptr);
  }
  EXPECT_EQ(drive.open("f.txt", nullptr), nullptr);
  EXPECT_EQ(drive.open(nullptr, "r"), nullptr);
  EXPECT_EQ(drive.open_count(), 0);

  // The same file can be open several times at once, each handle with its own mode. Without a 'b'
  // the mode is text.
  DosFile* a = drive.open("f.txt", "r");
  DosFile* b = drive.open("f.txt", "rt");
  DosFile* c = drive.open("f.txt", "rb");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(a->text);
  EXPECT_TRUE(b->text);
  EXPECT_FALSE(c->text);
  EXPECT_EQ(drive.open_count(), 3);
  drive.close(b);
  // Closing null must leave the count alone, so it drops from 3 to 2 for b only.
  drive.close(nullptr);
  EXPECT_EQ(drive.open_count(), 2);
  drive.close(a);
  drive.close(c);
  EXPECT_EQ(drive.open_count(), 0);
}

TEST(DosDriveOpen, TextModeEndsAtCtrlZAndTurnsCrLfIntoLf) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // In "\n\r\n\r\r\n" the first LF stays, CR LF becomes LF, and CR CR LF keeps its first CR,
  // giving "\n\n\r\n". The Ctrl-Z literal is split in two because a hex escape would otherwise
  // swallow the "cd" after it.
  const std::vector<Case> cases = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\n\r", "a\rb\n\r"},         // a lone CR stays
      {"a\r\r\nb", "a\r\nb"},           // only the CR right before LF goes
      {"\n\r\n\r\r\n", "\n\n\r\n"},
      {"ab\x1A" "cd\r\n", "ab"},        // Ctrl-Z ends the text
      {"ab\r\x1A\ncd", "ab\r"},         // the CR LF is split by the end
      {"\x1A", ""},
      {"", ""},
      {std::string("a\0b\r\n", 5), std::string("a\0b\n", 4)},
  };
  test::TempDir tmp;
  pc::DosDrive drive(tmp.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    tmp.write("T.DAT", std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    DosFile* text = drive.open("t.dat", "rt");
    DosFile* binary = drive.open("t.dat", "rb");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(contents(text), c.text);
    EXPECT_EQ(contents(binary), c.bytes);
    // Positions stay byte offsets: the end is the file's size in both modes.
    pc::DosDrive::seek(text, 0, 2);
    // For "ab", Ctrl-Z, "cd", CR, LF the text is 2 characters long, yet the end position is 7, the
    // count of raw bytes.
    EXPECT_EQ(pc::DosDrive::tell(text), static_cast<long>(c.bytes.size()));
    drive.close(text);
    drive.close(binary);
  }
}

TEST(DosDriveOpen, FilesOverTheSizeCapAreRefused) {
  test::TempDir tmp;
  pc::DosDrive drive(tmp.path());
  // The cap is inclusive: exactly 64 MiB opens, one byte more does not.
  const off_t cap = off_t{64} * 1024 * 1024;
  const fs::path at_cap = tmp.write("AT_CAP.BIN", "");
  const fs::path over_cap = tmp.write("OVER.BIN", "");
  ASSERT_EQ(truncate(at_cap.c_str(), cap), 0);  // sparse: no disk space used
  ASSERT_EQ(truncate(over_cap.c_str(), cap + 1), 0);

  EXPECT_EQ(drive.open("over.bin", "rb"), nullptr);
  DosFile* f = drive.open("at_cap.bin", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->data.size(), static_cast<size_t>(cap));
  drive.close(f);
}

// ---- reading ----------------------------------------------------------------

class DosDriveRead : public ::testing::Test {
 protected:
  DosFile* open(const std::string& bytes, const char* mode = "rb") {
    tmp_.write("F.BIN", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    DosFile* f = drive_.open("f.bin", mode);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. A null handle still goes into the list, which is harmless as
    // close() accepts null.
    EXPECT_NE(f, nullptr);
    opened_.push_back(f);
    return f;
  }
  void TearDown() override {
    for (DosFile* f : opened_) drive_.close(f);
  }

  test::TempDir tmp_;
  // Built from tmp_.path(), so tmp_ must stay declared above it; members are initialised in
  // declaration order.
  pc::DosDrive drive_{tmp_.path()};
  std::vector<DosFile*> opened_;
};

TEST_F(DosDriveRead, FreadReturnsWholeItemsAndSetsEofOnAShortRead) {
  struct Case {
    size_t start;
    size_t size;
    size_t count;
    size_t items;
    std::string bytes;  // what lands in the buffer
    bool eof;
  };
  // Three items of 4 ask for 12 bytes of 10: all ten land, 10 / 4 gives 2 whole items, and eof is
  // set. In the last row 2 * (SIZE_MAX / 2 + 1) wraps to 0, so an unchecked product would read
  // nothing instead of five items.
  const std::vector<Case> cases = {
      {0, 1, 4, 4, "0123", false},
      {0, 4, 2, 2, "01234567", false},
      {0, 1, 10, 10, "0123456789", false},  // exactly to the end: no eof yet
      {0, 1, 11, 10, "0123456789", true},
      {0, 4, 3, 2, "0123456789", true},     // the partial item's bytes are read too
      {8, 4, 1, 0, "89", true},
      {10, 1, 1, 0, "", true},
      {15, 1, 1, 0, "", true},               // past the end after a seek
      {0, 0, 5, 0, "", false},
      {0, 5, 0, 0, "", false},
      {0, SIZE_MAX, 2, 0, "0123456789", true},       // size * count overflows
      {0, 2, SIZE_MAX / 2 + 1, 5, "0123456789", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " size " << c.size << " count " << c.count);
    DosFile* f = open("0123456789");
    ASSERT_EQ(pc::DosDrive::seek(f, static_cast<long>(c.start), 0), 0);
    char buf[16] = {};
    EXPECT_EQ(pc::DosDrive::read(f, buf, c.size, c.count), c.items);
    EXPECT_EQ(std::string(buf, c.bytes.size()), c.bytes);
    EXPECT_EQ(buf[c.bytes.size()], '\0');  // nothing written beyond
    EXPECT_EQ(f->eof, c.eof);
    // The position moves by bytes delivered, not by whole items: from 8, one item of 4 returns 0
    // yet ends at 10. A start at 15 stays at 15.
    EXPECT_EQ(pc::DosDrive::tell(f), static_cast<long>(c.start + c.bytes.size()));
  }
}

TEST_F(DosDriveRead, GetcReturnsUnsignedBytesThenEof) {
  DosFile* f = open(std::string("\xFF\x00\x80", 3));
  // 0xFF must not be sign-extended, or a data byte would look the same as the -1 that means end of
  // file.
  EXPECT_EQ(pc::DosDrive::getc(f), 0xFF);
  EXPECT_EQ(pc::DosDrive::getc(f), 0x00);
  EXPECT_EQ(pc::DosDrive::getc(f), 0x80);
  EXPECT_FALSE(f->eof);
  EXPECT_EQ(pc::DosDrive::getc(f), -1);
  EXPECT_TRUE(f->eof);
  EXPECT_EQ(pc::DosDrive::getc(f), -1);
}

TEST_F(DosDriveRead, FgetsReadsLinesLikeTheCRunTime) {
  struct Step {
    int size;
    std::optional<std::string> line;  // nullopt: returns nullptr
    bool eof;
  };
  struct Case {
    std::string bytes;
    std::vector<Step> steps;
  };
  // eof is set only when a read runs out of bytes looking for more. "last" with size 100 does so,
  // but with size 5 it stops at four characters without looking further. Size 1 has room just for
  // the terminator, so it returns "" and does not move.
  const std::vector<Case> cases = {
      {"ab\ncd\n\nlast", {{100, "ab\n", false}, {100, "cd\n", false}, {100, "\n", false},
                          {100, "last", true}, {100, std::nullopt, true}}},
      // size - 1 bytes at most; the rest of the line comes next.
      {"abcdef\n", {{4, "abc", false}, {4, "def", false}, {4, "\n", false}, {4, std::nullopt, true}}},
      // A line that fills the buffer exactly at the end has not hit the end yet.
      {"last", {{5, "last", false}, {5, std::nullopt, true}}},
      {"x\n", {{1, "", false}, {1, "", false}, {3, "x\n", false}, {3, std::nullopt, true}}},
      {"", {{1, "", false}, {2, std::nullopt, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    DosFile* f = open(c.bytes);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(::testing::Message() << "step " << i);
      char buf[128];
      std::memset(buf, '#', sizeof buf);
      char* got = pc::DosDrive::gets(f, buf, s.size);
      if (s.line) {
        // Must stop the step on failure: a buffer left untouched is all '#' with no terminator,
        // and building a string from it would run past its end.
        ASSERT_EQ(got, buf);
        EXPECT_EQ(std::string(buf), *s.line);
      } else {
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(buf[0], '#');  // the buffer is left alone
      }
      EXPECT_EQ(f->eof, s.eof);
    }
  }
}

TEST_F(DosDriveRead, FgetsRejectsEmptyBuffers) {
  DosFile* f = open("abc");
  char buf[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(pc::DosDrive::gets(f, buf, 0), nullptr);
  EXPECT_EQ(pc::DosDrive::gets(f, buf, -5), nullptr);
  EXPECT_EQ(pc::DosDrive::gets(f, nullptr, 4), nullptr);
  EXPECT_EQ(buf[0], '#');
  // A rejected call consumes nothing, so a later valid read still starts at the first byte.
  EXPECT_EQ(pc::DosDrive::tell(f), 0);
}

TEST_F(DosDriveRead, FseekMovesWithinAndPastTheEndButNotBeforeTheStart) {
  struct Case {
    long start;
    long offset;
    int whence;
    int result;
    long pos;  // afterwards
  };
  // Whence 0, 1 and 2 count from the start, the current position and the end. From the end, -11
  // would give 10 - 11 = -1, so the call fails and the position stays 4. LONG_MAX from 4 overflows
  // a long, whereas LONG_MIN merely lands far below zero; both are refused.
  const std::vector<Case> cases = {
      {4, 0, 0, 0, 0},
      {4, 7, 0, 0, 7},
      {4, -1, 0, -1, 4},
      {4, 2, 1, 0, 6},
      {4, -4, 1, 0, 0},
      {4, -5, 1, -1, 4},
      {4, 0, 2, 0, 10},
      {4, -3, 2, 0, 7},
      {4, 5, 2, 0, 15},
      {4, -11, 2, -1, 4},
      {4, LONG_MAX, 1, -1, 4},  // overflow
      {4, LONG_MIN, 1, -1, 4},
      {4, 0, 3, -1, 4},
      {4, 0, -1, -1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " offset " << c.offset << " whence " << c.whence);
    DosFile* f = open("0123456789");
    ASSERT_EQ(pc::DosDrive::seek(f, c.start, 0), 0);
    EXPECT_EQ(pc::DosDrive::seek(f, c.offset, c.whence), c.result);
    EXPECT_EQ(pc::DosDrive::tell(f), c.pos);
  }
}

TEST_F(DosDriveRead, FseekClearsEofAndReadsPastTheEndGiveNothing) {
  DosFile* f = open("0123456789");
  char buf[20];
  EXPECT_EQ(pc::DosDrive::read(f, buf, 1, sizeof buf), 10u);
  EXPECT_TRUE(f->eof);
  ASSERT_EQ(pc::DosDrive::seek(f, -2, 2), 0);
  EXPECT_FALSE(f->eof);
  EXPECT_EQ(pc::DosDrive::getc(f), '8');

  ASSERT_EQ(pc::DosDrive::seek(f, 100, 0), 0);
  // Seeking past the end does not itself set eof; only the read that finds nothing does, and it
  // leaves the position at 100.
  EXPECT_FALSE(f->eof);
  EXPECT_EQ(pc::DosDrive::getc(f), -1);
  EXPECT_TRUE(f->eof);
  EXPECT_EQ(pc::DosDrive::gets(f, buf, 4), nullptr);
  EXPECT_EQ(pc::DosDrive::tell(f), 100);
}

TEST_F(DosDriveRead, TextModePositionsAreByteOffsets) {
  DosFile* f = open("ab\r\ncd\r\n", "r");
  char line[16];
  ASSERT_NE(pc::DosDrive::gets(f, line, sizeof line), nullptr);
  EXPECT_STREQ(line, "ab\n");
  // Three characters were returned but four bytes consumed, as the dropped CR still counts towards
  // the position.
  EXPECT_EQ(pc::DosDrive::tell(f), 4);
  ASSERT_EQ(pc::DosDrive::seek(f, 0, 2), 0);
  EXPECT_EQ(pc::DosDrive::tell(f), 8);
  // A read of the whole size delivers the converted characters only.
  ASSERT_EQ(pc::DosDrive::seek(f, 0, 0), 0);
  char all[16] = {};
  EXPECT_EQ(pc::DosDrive::read(f, all, 1, 8), 6u);
  EXPECT_STREQ(all, "ab\ncd\n");
}

TEST(DosDriveNull, NullFilesAreRefusedWithoutCrashing) {
  char buf[4] = {};
  EXPECT_EQ(pc::DosDrive::read(nullptr, buf, 1, 4), 0u);
  EXPECT_EQ(pc::DosDrive::getc(nullptr), -1);
  EXPECT_EQ(pc::DosDrive::gets(nullptr, buf, 4), nullptr);
  EXPECT_EQ(pc::DosDrive::seek(nullptr, 0, 0), -1);
  EXPECT_EQ(pc::DosDrive::tell(nullptr), -1);

  // Filled by hand so that the 0 comes from the null buffer and not from an empty file; the
  // position must not move either.
  DosFile f;
  f.data = {1, 2, 3};
  f.text_end = 3;
  EXPECT_EQ(pc::DosDrive::read(&f, nullptr, 1, 3), 0u);
  EXPECT_EQ(f.pos, 0u);
}

}  // namespace

namespace {

TEST(DosDriveEmbedded, ResolvesNamesLikeTheFolderDrive) {
  static const uint8_t music[] = {1, 2, 3};
  static const uint8_t frame[] = {'a', '\r', '\n', 'b'};
  static const pc::EmbeddedFile files[] = {{"music.dat", music, sizeof music}, {"a/a00.pcx", frame, sizeof frame}};
  // The folder is meant not to exist, so every successful open has to come from the embedded
  // table.
  pc::DosDrive drive("/nonexistent");
  drive.set_embedded(files, 2);
  struct Case {
    const char* name;
    const char* mode;
    size_t size;  // 0: cannot be opened
  };
  // In mode "r" the four bytes a, CR, LF, b give 3, so text conversion applies to embedded data
  // too. "a" is just the leading part of a stored name and acts as a folder, which cannot be
  // opened.
  const Case cases[] = {
      {"music.dat", "rb", 3}, {"MUSIC.DAT", "rb", 3}, {"a\\A00.pcx", "rb", 4}, {"C:\\a\\..\\a\\a00.pcx", "rb", 4},
      {"a/a00.pcx", "r", 3},  {"a", "rb", 0},          {"a/a01.pcx", "rb", 0}, {"music.dat", "wb", 0},
      {"1/2/3/4/5/6/7/8/9/../../../../../../../../../a/a00.pcx", "rb", 4},
  };
  for (const Case& c : cases) {
    DosFile* f = drive.open(c.name, c.mode);
    EXPECT_EQ(f != nullptr, c.size != 0) << c.name;
    if (f) {
      // Measures what a read delivers, since the handle's own size would not show the dropped CR.
      EXPECT_EQ(contents(f).size(), c.size) << c.name;
      drive.close(f);
    }
  }
}

}  // namespace
