// Recordings that cannot be completed: an ffmpeg that ends early, a full
// disk (a file size limit, or a small tmpfs when this host lets us mount
// one), a folder that cannot be written. Each is one line on standard
// error, exit status 3, and nothing left behind: neither the file nor a
// hidden temporary. (/dev/full and a missing folder: tests/host/record_test.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "faults/fault_checks.h"
#include "host/capture/ffmpeg_pipe.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// An `ffmpeg` first on the PATH that runs `body` (a shell script).
fs::path fake_ffmpeg(const test::TempDir& dir, const std::string& body) {
  const fs::path script = dir.write("bin/ffmpeg", "#!/bin/sh\n" + body + "\n");
  fs::permissions(script, fs::perms::owner_all);
  return script.parent_path();
}

// moonvale's own lines on standard error (ffmpeg's own report of its
// failure, when it writes one, comes before).
size_t moonvale_lines(const std::string& err) {
  size_t n = 0;
  for (size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
    n += err.compare(at, 10, "moonvale: ") == 0;
    if (err.find('\n', at) == std::string::npos) break;
  }
  return n;
}

void expect_one_line_and_nothing_left(const test::ProcessResult& r, const std::string& what, const std::string& name,
                                      const fs::path& folder, bool ffmpeg_may_report = false) {
  EXPECT_EQ(r.exit_status, 3) << what << ": " << r.err;
  EXPECT_EQ(moonvale_lines(r.err), 1u) << what << ": " << r.err;
  if (!ffmpeg_may_report) {
    EXPECT_EQ(faults::count_lines(r.err), 1u) << what << ": " << r.err;
  }
  EXPECT_NE(r.err.find(name), std::string::npos) << what << ": " << r.err;
  EXPECT_TRUE(faults::folder_names(folder).empty()) << what;
}

TEST(RecordingFault, FfmpegEndingEarlyStopsTheShowWithOneLine) {
  struct Case {
    const char* what;
    const char* script;
    const char* name;
  };
  const Case cases[] = {
      {"reads a little, then exits 1", "head -c 100000 > /dev/null; exit 1", "show.mkv"},
      {"exits at once with 1", "exit 1", "show.mp4"},
      {"reads a little, then exits 0", "head -c 300000 > /dev/null; exit 0", "show.mkv"},
  };
  for (const Case& c : cases) {
    test::TempDir tools;
    test::TempDir out;
    test::ProcessOptions options;
    options.env = {"PATH=" + fake_ffmpeg(tools, c.script).string() + ":/usr/bin:/bin"};
    const test::ProcessResult r = test::run_moonvale(
        {"--headless", "--stop-after", "20", "--record-video", (out.path() / c.name).string(), "--video-size",
         "320x240"},
        options);
    expect_one_line_and_nothing_left(r, c.what, c.name, out.path());
  }
}

TEST(RecordingFault, AFileSizeLimitFailsLikeAFullDisk) {
  struct Case {
    const char* option;
    const char* name;
    long long limit;
    bool needs_ffmpeg;
  };
  // The DRO capture is written whole at the end; ffmpeg meets the limit
  // itself and ends.
  const Case cases[] = {{"--record-opl", "show.dro", 1024, false}, {"--record-video", "show.mkv", 65536, true}};
  for (const Case& c : cases) {
    if (c.needs_ffmpeg && host::FfmpegPipe::find_ffmpeg().empty()) continue;
    test::TempDir out;
    test::ProcessOptions options;
    options.file_size_limit = c.limit;
    const test::ProcessResult r = test::run_moonvale(
        {"--headless", "--stop-after", "20", c.option, (out.path() / c.name).string(), "--video-size", "320x240"},
        options);
    expect_one_line_and_nothing_left(r, c.name, c.name, out.path(), c.needs_ffmpeg);
  }
}

// Runs moonvale on `folder` mounted as a tmpfs with `mount_options` in a
// mount namespace of its own; standard output ends with "left:" and the
// names left in the folder. Exit status 77: no namespace or mount here.
test::ProcessResult run_on_tmpfs(const fs::path& folder, const std::string& mount_options,
                                 const std::vector<std::string>& record) {
  std::string script = "mount -t tmpfs -o " + mount_options + " tmpfs \"$1\" 2>/dev/null || exit 77; \"$0\"";
  for (const std::string& a : record) script += " " + a;
  script += " > /dev/null; status=$?; echo \"left:$(ls -A \"$1\")\"; exit $status";
  return test::run_process("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", script, MOONVALE_BINARY, folder.string()});
}

TEST(RecordingFault, AFullOrReadOnlyFilesystem) {
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare";
  struct Case {
    const char* what;
    const char* mount_options;
    const char* record;
  };
  const Case cases[] = {
      {"a 256 KB tmpfs filling up with Y4M", "size=256k", "--record-video \"$1/show.y4m\" --video-size 320x240"},
      {"a 256 KB tmpfs filling up with WAV", "size=256k", "--record-audio \"$1/show.wav\""},
      {"a read-only folder", "ro", "--record-audio \"$1/show.wav\""},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const test::ProcessResult r = run_on_tmpfs(dir.path(), c.mount_options, {"--headless --stop-after 20", c.record});
    if (r.exit_status == 77) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(r.exit_status, 3) << c.what << ": " << r.err;
    EXPECT_EQ(faults::count_lines(r.err), 1u) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("show."), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "left:\n") << c.what;
  }
}

// When the show ended, in seconds of the machine's clock, by the trace's
// last line; and whether the show's own shutdown ran (Escape).
double trace_end_s(const fs::path& trace, bool* shutdown) {
  const auto events = faults::trace_events(trace);
  *shutdown = faults::last_events(events, 8) == faults::shutdown_events();
  return events.empty() ? -1 : static_cast<double>(events.back().us) / 1e6;
}

TEST(RecordingFault, ADiskFillingDuringASoundOnlyRecordingStopsTheShowAtTheFailingWrite) {
  // The sound grows by 192,000 bytes a second; the DRO capture is written
  // whole at the end and is far smaller. The failing write is the WAV's,
  // seconds into the show: the show stops there (Escape), not at its end.
  struct Case {
    const char* what;
    bool tmpfs;
    const char* reason;
    double latest_end_s;
  };
  const Case cases[] = {
      {"a 1 MB file size limit", false, "File too large", 9.0},
      {"a 2 MB tmpfs", true, "No space left on device", 16.0},
  };
  for (const Case& c : cases) {
    test::TempDir out;
    test::TempDir traces;
    const fs::path trace = traces.path() / "trace.jsonl";
    test::ProcessResult r;
    if (c.tmpfs) {
      if (access("/usr/bin/unshare", X_OK) != 0) continue;
      r = run_on_tmpfs(out.path(), "size=2m",
                       {"--headless --stop-after 60 --trace", trace.string(),
                        "--record-audio \"$1/a.wav\" --record-opl \"$1/o.dro\""});
      if (r.exit_status == 77) GTEST_SKIP() << "cannot mount a tmpfs here (the size limit case ran)";
      EXPECT_EQ(r.out, "left:\n") << c.what;
    } else {
      test::ProcessOptions options;
      options.file_size_limit = 1 << 20;
      r = test::run_moonvale({"--headless", "--stop-after", "60", "--trace", trace.string(), "--record-audio",
                              (out.path() / "a.wav").string(), "--record-opl", (out.path() / "o.dro").string()},
                             options);
      EXPECT_TRUE(faults::folder_names(out.path()).empty()) << c.what;
    }
    EXPECT_EQ(r.exit_status, 3) << c.what << ": " << r.err;
    EXPECT_EQ(faults::count_lines(r.err), 1u) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("moonvale: cannot write "), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("/a.wav: " + std::string(c.reason)), std::string::npos) << c.what << ": " << r.err;
    bool shutdown = false;
    const double end_s = trace_end_s(trace, &shutdown);
    EXPECT_TRUE(shutdown) << c.what;
    EXPECT_GT(end_s, 2.5) << c.what;
    EXPECT_LT(end_s, c.latest_end_s) << c.what;
  }
}

TEST(RecordingFault, AFolderWithoutWritePermission) {
  // Permissions do not bind root: as root, moonvale runs as nobody.
  const bool as_nobody = geteuid() == 0;
  if (as_nobody && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to drop it";
  test::TempDir dir;
  const fs::path folder = dir.path() / "locked";
  fs::create_directory(folder);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  const std::vector<std::string> args = {"--headless", "--stop-after", "1", "--record-audio",
                                         (folder / "show.wav").string()};
  std::vector<std::string> dropped = {"--reuid=65534", "--regid=65534", "--clear-groups", MOONVALE_BINARY};
  dropped.insert(dropped.end(), args.begin(), args.end());
  const test::ProcessResult r =
      as_nobody ? test::run_process("/usr/bin/setpriv", dropped) : test::run_moonvale(args);
  fs::permissions(folder, fs::perms::owner_all);
  expect_one_line_and_nothing_left(r, "a folder without write permission", "show.wav", folder);
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
}

}  // namespace
