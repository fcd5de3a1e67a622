// Replays the fuzz corpora through the fuzz targets' own entry functions
// (fuzz/entries.h), without libFuzzer: every file of
// fuzz/corpus-regression/<target>/ (inputs of findings, kept once fixed) and
// fuzz/corpus-seed/<target>/ must keep every promise the entry checks. Under
// the sanitizer preset this also checks each input for reads and writes
// outside memory and for undefined behaviour.
//
// The corpora are found beside this file's source folder; MOONVALE_FUZZ_DIR
// points elsewhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "../../fuzz/entries.h"

namespace fuzz {
// Test names and failure messages show a target by its name.
void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }
}  // namespace fuzz

namespace {

namespace fs = std::filesystem;

fs::path fuzz_dir() {
  if (const char* dir = std::getenv("MOONVALE_FUZZ_DIR")) return dir;
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz";
}

// The regular files of a folder, in name order; names starting with '.' are
// not inputs. A folder that does not exist holds none.
std::vector<fs::path> inputs_in(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Corpus : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(Corpus, EveryFileKeepsItsPromises) {
  const fuzz::Target& target = GetParam();
  const std::vector<fs::path> seeds = inputs_in(fuzz_dir() / "corpus-seed" / target.name);
  const std::vector<fs::path> regressions = inputs_in(fuzz_dir() / "corpus-regression" / target.name);
  // The seeds are committed: none found means the folder was not found.
  ASSERT_FALSE(seeds.empty()) << "no seeds under " << (fuzz_dir() / "corpus-seed" / target.name);

  fuzz::Rig rig;  // one machine for all files, as in a fuzzing process
  std::vector<fs::path> all = regressions;
  all.insert(all.end(), seeds.begin(), seeds.end());
  for (const fs::path& file : all) {
    const std::vector<uint8_t> bytes = read_file(file);
    const fuzz::Finding finding = target.entry(rig, bytes.data(), bytes.size());
    EXPECT_EQ(finding, nullptr) << file << ": " << (finding != nullptr ? finding : "");
  }
}

INSTANTIATE_TEST_SUITE_P(FuzzReplay, Corpus, ::testing::ValuesIn(fuzz::kTargets),
                         [](const ::testing::TestParamInfo<fuzz::Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
