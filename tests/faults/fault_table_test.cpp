// docs/FAULTS.md against the program: each row of its table is provoked
// here (or names the test that provokes it), and the line the program
// prints and its exit status must be the row's. A row whose message the
// program does not print, or a fault the program meets with another line,
// fails here.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "faults/fault_checks.h"
#include "faults/stalled_pipe.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Compares a documented table of faults with what the program does, in both directions. table_rows
// parses the document, and provocations maps a fault's exact text to a function that runs the
// program into it and returns an Outcome. The test looks up a row's fault, runs it in a fresh
// folder, and compares the printed line and the exit status with the row's. Entries are erased
// from the map as rows claim them, so what is left at the end has no row in the table.
struct Row {
  std::string fault, message, status;
};

// The table's rows: | fault | message | status | left on disk |.
std::vector<Row> table_rows() {
  std::vector<Row> rows;
  std::stringstream lines(faults::read_text(fs::path(MOONVALE_SOURCE_DIR) / "docs/FAULTS.md"));
  bool in_table = false;
  for (std::string line; std::getline(lines, line);) {
    // The header has to match character for character; lines before it are skipped.
    if (line == "| fault | message | status | left on disk |") {
      in_table = true;
      continue;
    }
    if (!in_table || line.rfind("|---", 0) == 0) continue;
    // The first line that is not a row ends the table, so later tables in the document are not
    // read.
    if (line.rfind("| ", 0) != 0) break;
    std::vector<std::string> cells;
    // Starts after the leading "| " and cuts at " | ". The last cell has no such separator, so its
    // closing " |" is dropped by the - 2: in "| a | b |", of size 9, the second cell starts at 6
    // and has length 9 - 6 - 2 = 1.
    for (size_t at = 2; at < line.size();) {
      const size_t end = line.find(" | ", at);
      cells.push_back(line.substr(at, end == std::string::npos ? line.size() - at - 2 : end - at));
      if (end == std::string::npos) break;
      at = end + 3;
    }
    // A row must split into exactly four cells, so no cell may contain " | " itself. The fourth
    // cell is not kept.
    if (cells.size() == 4) rows.push_back({cells[0], cells[1], cells[2]});
  }
  return rows;
}

// The row's message: the text of its first `...` (empty when it has none).
std::string quoted(const std::string& cell) {
  const size_t open = cell.find('`');
  // A cell beginning with "none" counts as having no message even if it quotes something later,
  // and the test then does not run that row.
  if (open == std::string::npos || cell.rfind("none", 0) == 0) return "";
  return cell.substr(open + 1, cell.find('`', open + 1) - open - 1);
}

// The status a row gives for a run ended by `signal` (if any).
int row_status(const std::string& cell, int signal) {
  // For SIGINT, which is 2, this gives 130. Other cells give their first number, and a cell
  // without a digit gives -1.
  if (cell.rfind("128 + the signal", 0) == 0) return 128 + signal;
  const size_t digit = cell.find_first_of("0123456789");
  return digit == std::string::npos ? -1 : std::stoi(cell.substr(digit));
}

// What a run leaves to compare: one line of its output and its exit status. Which stream the line
// comes from is decided by `said` or `console`.
struct Outcome {
  std::string line;
  int status = -1;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The position moves past the inserted text, so a `to` that contains `from` is not replaced
  // again. An empty `from` would match everywhere and never finish, hence the check.
  for (size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The last line of `text` (that starts with `prefix`, when given).
std::string last_line(const std::string& text, const std::string& prefix = "") {
  std::string last;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // An rfind limited to position 0 is a starts-with test, and the empty default prefix accepts
    // any line. Blank lines do not count; without a match the result is empty.
    if (!line.empty() && line.rfind(prefix, 0) == 0) last = line;
  }
  return last;
}

// moonvale's own last line on standard error (ffmpeg's come before).
Outcome said(const test::ProcessResult& r) { return {last_line(r.err, "moonvale: "), r.exit_status}; }
// The console's last line (the demo's start-up report).
Outcome console(const test::ProcessResult& r) { return {last_line(r.out), r.exit_status}; }

Outcome moonvale(const std::vector<std::string>& args, const test::ProcessOptions& options = {}) {
  return said(test::run_moonvale(args, options));
}

test::ProcessOptions with_env(std::vector<std::string> env) {
  test::ProcessOptions options;
  options.env = std::move(env);
  return options;
}

test::ProcessOptions with_size_limit(long long bytes) {
  test::ProcessOptions options;
  options.file_size_limit = bytes;
  return options;
}

fs::path write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // program is started on it.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The built-in files in `dir`/data with `music` as music.dat (none when
// empty); the console's end of a run on them.
Outcome with_music(const fs::path& dir, const std::string& music) {
  const fs::path data = dir / "data";
  // Exports a full set of files first, so that the music is the one thing wrong with the folder.
  // The exported music.dat is then removed, which is the whole fault when `music` is empty.
  test::run_tool({"assets", "export", data.string()});
  fs::remove(data / "music.dat");
  if (!music.empty()) write_file(data / "music.dat", music);
  return console(test::run_moonvale({"--headless", "--stop-after", "1", "--data", data.string()}));
}

Outcome memory(const std::vector<std::string>& args) {
  // A short headless run; the caller's memory options are appended, and the outcome is read from
  // standard output.
  std::vector<std::string> all = {"--headless", "--stop-after", "1"};
  all.insert(all.end(), args.begin(), args.end());
  return console(test::run_moonvale(all));
}

std::string dir_arg(const fs::path& dir, const char* name) { return (dir / name).string(); }

using Provoke = std::function<Outcome(const fs::path& dir)>;

// Each row's fault, as the table writes it, and how to provoke it here.
std::map<std::string, Provoke> provocations() {
  // The keys must equal the table's fault cells character for character, backquotes included.
  // Rewording a row means changing its key here too, otherwise the test reports both a row nobody
  // provokes and a key without a row.
  std::map<std::string, Provoke> p;
#if MOONVALE_WINDOW
  p["window: no display (neither DISPLAY nor WAYLAND_DISPLAY set)"] = [](const fs::path&) {
    return moonvale({"--stop-after", "1"}, with_env({"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}));
  };
  p["window: the display cannot be opened (here a name that is no display)"] = [](const fs::path&) {
    return moonvale({"--stop-after", "1"}, with_env({"DISPLAY=:x", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}));
  };
  p["window: no audio device"] = [](const fs::path&) {
    // SDL's dummy video driver opens a window without a display, so the unknown audio driver is
    // the only obstacle. The run has no --stop-after and is ended by SIGINT.
    test::ProcessOptions options = with_env({"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=no-such-driver"});
    options.signal_when = "press any key to start demo\n";
    options.signals = {SIGINT};
    return moonvale({"--pace", "8"}, options);
  };
#else
  p["usage: a window option in a moonvale built with `-DMOONVALE_WINDOW=OFF`"] = [](const fs::path&) {
    return moonvale({"--window", "640x480"});
  };
  p["usage: no `--headless` in a moonvale built without the window"] = [](const fs::path&) {
    return moonvale({"--stop-after", "5"});
  };
#endif
  p["signal: the second, while a write is held up (a named pipe whose reader has stopped reading, an ffmpeg that "
    "does not finish)"] = [](const fs::path& dir) {
    // The signal has to agree with the SIGINT that the test gives to row_status, or a "128 + the
    // signal" row would expect another number.
    const faults::StalledRun run = faults::run_into_stalled_pipe(
        MOONVALE_BINARY,
        {"--headless", "--stop-after", "120", "--record-video", dir_arg(dir, "pipe.y4m"), "--video-size", "320x240"},
        dir / "pipe.y4m", {}, SIGINT);
    return Outcome{last_line(run.err, "moonvale: "), run.exit_status};
  };
  p["usage: a moment later than the clock can hold (`--stop-after`, `--seek`, `--screenshot`: over 235902801 s, the "
    "last whole second of the clock's 2^48 - 1 PIT cycles)"] = [](const fs::path&) {
    // Far above the limit of 235902801 and too large even for an unsigned 64-bit integer.
    return moonvale({"--headless", "--stop-after", "99999999999999999999999"});
  };
  p["usage: a moment that is not one (a sign, an exponent, `inf`, `nan`)"] = [](const fs::path&) {
    return moonvale({"--headless", "--seek", "nan"});
  };
  p["usage: `--data` naming no folder (nothing there, or a file)"] = [](const fs::path&) {
    return moonvale({"--headless", "--data", "/nonexistent"});
  };
  p["usage: a file name whose extension the option does not write (in any case: `.MP4` is `.mp4`)"] =
      [](const fs::path& dir) { return moonvale({"--headless", "--record-audio", dir_arg(dir, "a.mp3")}); };
  p["usage: `--video-quality` not one of its presets"] = [](const fs::path&) {
    return moonvale({"--headless", "--video-quality", "superb"});
  };
  p["trace: the file cannot be made (a folder that does not exist, no permission)"] = [](const fs::path&) {
    return moonvale({"--headless", "--stop-after", "1", "--trace", "/no/such/t.jsonl"});
  };
  p["trace: a write fails while the show runs (a full disk, `/dev/full`)"] = [](const fs::path&) {
    // On Linux /dev/full opens normally and fails on writing with "no space left", so this reaches
    // the write error and not the open error of the row above.
    return moonvale({"--headless", "--stop-after", "1", "--trace", "/dev/full"});
  };
  p["screenshot: the folder does not exist"] = [](const fs::path&) {
    return moonvale({"--headless", "--stop-after", "1", "--screenshot", "0.5=/no/such/s.png"});
  };
  p["screenshot: the name is a device, a folder or a named pipe"] = [](const fs::path&) {
    return moonvale({"--headless", "--stop-after", "1", "--screenshot", "0.5=/dev/full"});
  };
  p["screenshot: the name is a symbolic link (to a file, or leading nowhere)"] = [](const fs::path& dir) {
    // The link's target is never created, which covers the "leading nowhere" half of the row.
    fs::create_symlink(dir / "nowhere", dir / "s.png");
    return moonvale({"--headless", "--stop-after", "1", "--screenshot", "0.5=" + dir_arg(dir, "s.png")});
  };
  p["screenshot: its moment never comes (the show stopped before it, or the program ended early)"] =
      [](const fs::path& dir) {
        // The show stops one second into scene 1, long before the moment in scene 6 for which the
        // picture is asked.
        return moonvale({"--headless", "--stop-after", "scene1+1", "--screenshot", "scene6+5=" + dir_arg(dir, "x.png")});
      };
  p["music: no `music.dat`"] = [](const fs::path& dir) { return with_music(dir, ""); };
  p["music: a DRO file of another version"] = [](const fs::path& dir) {
    // The length is given because the string contains zero bytes, at which a plain C string would
    // end. The byte after the eight letters is the version, 3 here where a DRO 2.0 file has 2.
    return with_music(dir, std::string("DBRAWOPL\x03\x00\x00\x00", 12));
  };
  p["music: a DRO 2.0 file that is compressed or of another format"] = [](const fs::path& dir) {
    std::string dro("DBRAWOPL\x02\x00\x00\x00", 12);
    // Fills the header up to its 26 bytes: 12 + 14. The pair count and the code map length stay 0,
    // so the file's size agrees with its header and the format byte at 21 is what is wrong with
    // it.
    dro += std::string(14, '\0');
    dro[12 + 9] = 1;  // the format
    return with_music(dir, dro);
  };
  p["memory: no XMS driver (`--no-xms`)"] = [](const fs::path&) { return memory({"--no-xms"}); };
  p["memory: too little extended memory for block 1, 2 or 3 (`--xms-kb` 6399, 6899, 7399; 0)"] =
      [](const fs::path&) { return memory({"--xms-kb", "6899"}); };
  p["memory: too little conventional memory for the model file's buffer (`--conventional-kb` 0 to 2)"] =
      [](const fs::path&) { return memory({"--conventional-kb", "1"}); };
  p["memory: ... for the model's conversion (3 to 35)"] = [](const fs::path&) {
    return memory({"--conventional-kb", "20"});
  };
  p["memory: ... for the pictures or a work buffer (36 to 314)"] = [](const fs::path&) {
    return memory({"--conventional-kb", "200"});
  };
  p["memory: ... for the 320x200 screen (315 to 345)"] = [](const fs::path&) {
    return memory({"--conventional-kb", "330"});
  };
  p["recording: the sound's name is a device (`/dev/full`), a folder or a named pipe"] = [](const fs::path&) {
    return moonvale({"--headless", "--stop-after", "1", "--record-audio", "/dev/full"});
  };
  p["recording: the pictures' name is a device with no `.y4m`/`.mkv`/`.mp4` (a PNG folder is asked for)"] =
      [](const fs::path&) { return moonvale({"--headless", "--stop-after", "1", "--record-video", "/dev/full"}); };
  p["recording: the DRO capture's or a Y4M's name is a device or a folder"] = [](const fs::path&) {
    return moonvale({"--headless", "--stop-after", "1", "--record-opl", "/dev/full"});
  };
  p["recording: an odd width or height for a 4:2:0 output (`.mp4`, or `.y4m` with `--video-chroma 420`)"] =
      [](const fs::path& dir) {
        // Both sides are odd. In 4:2:0 a colour sample covers two pixels each way, so neither 641
        // nor 481 can be halved evenly.
        return moonvale(
            {"--headless", "--stop-after", "1", "--record-video", dir_arg(dir, "o.mp4"), "--video-size", "641x481"});
      };
  p["recording: a folder that does not exist"] = [](const fs::path&) {
    return moonvale({"--headless", "--stop-after", "1", "--record-video", "/no/such/v.y4m"});
  };
  p["recording: no `ffmpeg` on the PATH for `.mkv`/`.mp4`"] = [](const fs::path& dir) {
    // The folder on the PATH is never created, so no ffmpeg can be found even on a machine that
    // has one.
    return moonvale({"--headless", "--stop-after", "1", "--record-video", dir_arg(dir, "v.mkv")},
                    with_env({"PATH=" + dir_arg(dir, "no-programs")}));
  };
  p["recording: `ffmpeg` exits early (after reading a little, or at once; with 0 or an error status)"] =
      [](const fs::path& dir) {
        const fs::path script = write_file(dir / "bin/ffmpeg", "#!/bin/sh\nexit 1\n");
        fs::permissions(script, fs::perms::owner_all);
        return moonvale({"--headless", "--stop-after", "5", "--record-video", dir_arg(dir, "v.mkv"), "--video-size",
                         "64x48"},
                        with_env({"PATH=" + (dir / "bin").string() + ":/usr/bin:/bin"}));
      };
  p["recording: a file size limit (EFBIG) met by the sound"] = [](const fs::path& dir) {
    return moonvale({"--headless", "--stop-after", "20", "--record-audio", dir_arg(dir, "a.wav")},
                    with_size_limit(1 << 20));
  };
  p["recording: a file size limit met by the pictures"] = [](const fs::path& dir) {
    // The limit is 1048576 bytes. Even at 4:2:0 a 320x240 frame takes 115200, so the tenth frame
    // already goes past it.
    return moonvale({"--headless", "--stop-after", "20", "--record-video", dir_arg(dir, "v.y4m"), "--video-size",
                     "320x240"},
                    with_size_limit(1 << 20));
  };
  p["recording: a file size limit met by the DRO capture (written whole at the end)"] = [](const fs::path& dir) {
    // Much smaller than the limits above, since a capture of register writes takes far less room
    // than sound or pictures.
    return moonvale({"--headless", "--stop-after", "20", "--record-opl", dir_arg(dir, "o.dro")},
                    with_size_limit(1024));
  };
  return p;
}

// A row another test provokes says which (or why none can).
bool checked_elsewhere(const Row& row) {
  // These phrases in the message cell exempt a row from being run here, so they must keep their
  // wording in the document.
  if (row.message.find("checked by `") != std::string::npos ||
      row.message.find("not provoked by a test") != std::string::npos ||
      row.message.find("not reachable by memory size") != std::string::npos) {
    return true;
  }
  // The other build's rows.
#if MOONVALE_WINDOW
  return row.fault.find("MOONVALE_WINDOW=OFF") != std::string::npos ||
         row.fault.find("built without the window") != std::string::npos;
#else
  // Without the window support these rows have no entry in the map, since provocations leaves them
  // out under the same condition.
  return row.fault.rfind("window: ", 0) == 0;
#endif
}

TEST(FaultTable, EveryRowsMessageAndStatusAreTheProgramsOwn) {
  const std::vector<Row> rows = table_rows();
  // Stops here with one clear message if the table was moved or its header changed; otherwise the
  // loop would do nothing and every provocation would be reported as lacking a row.
  ASSERT_GT(rows.size(), 30u) << "docs/FAULTS.md's table was not found";
  std::map<std::string, Provoke> provoke = provocations();
  for (const Row& row : rows) {
    const std::string message = quoted(row.message);
    if (message.empty() || checked_elsewhere(row)) {
      // Erased although it is not run, so that an entry for such a row is not reported as left
      // over below.
      provoke.erase(row.fault);
      continue;
    }
    const auto found = provoke.find(row.fault);
    if (found == provoke.end()) {
      ADD_FAILURE() << "no test provokes the row '" << row.fault << "'";
      continue;
    }
    // A new folder for each row, so files, links and pipes left by one fault cannot affect the
    // next.
    test::TempDir dir;
    const Outcome got = found->second(dir.path());
    // Done after the run, because erasing invalidates `found`. A second row with the same fault
    // text would then be reported as not provoked.
    provoke.erase(found);
    // The temporary folder's path differs from run to run, so the table writes DIR in its place.
    EXPECT_EQ(replaced(got.line, dir.path().string(), "DIR"), message) << row.fault;
    EXPECT_EQ(got.status, row_status(row.status, SIGINT)) << row.fault;
  }
  for (const auto& [fault, unused] : provoke) ADD_FAILURE() << "the table has no row '" << fault << "'";
}

}  // namespace
