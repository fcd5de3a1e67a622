// Too little memory at every allocation step of the start-up. Extended
// memory: the blocks a normal run allocates are read from its trace and
// --xms-kb is set just below each running total. Conventional memory: its
// allocations are not in the trace, so every value where the outcome
// changes is found by bisection over --conventional-kb 0..640 (more memory
// only ever gets the start-up further). Each value just below a step must
// give a documented message and status, and hand back every block it got.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "faults/fault_checks.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kPrompt = "press any key to start demo";

struct Outcome {
  int status = -1;
  std::string out;
  std::string last_line;
  std::vector<std::string> xms;  // the trace's xms events
  unsigned conventional_peak = 0;
};

Outcome run_with(const std::vector<std::string>& memory, const std::string& stop_after = "scene2+0") {
  test::TempDir dir;
  const auto trace = dir.path() / "trace.jsonl";
  std::vector<std::string> args = {"--headless", "--stop-after", stop_after, "--trace", trace.string()};
  args.insert(args.end(), memory.begin(), memory.end());
  const test::ProcessResult r = test::run_moonvale(args);
  Outcome o;
  o.status = r.exit_status;
  o.out = r.out;
  const size_t end = o.out.find_last_not_of('\n');
  if (end != std::string::npos) o.last_line = o.out.substr(o.out.rfind('\n', end) + 1, end - o.out.rfind('\n', end));
  for (const faults::TraceEvent& e : faults::trace_events(trace)) {
    if (e.ev.find("\"xms\"") != std::string::npos) o.xms.push_back(e.ev);
  }
  const std::string text = faults::read_text(trace);
  const size_t peak = text.find("\"conventional_peak\":");
  if (peak != std::string::npos) o.conventional_peak = static_cast<unsigned>(std::stoul(text.substr(peak + 20)));
  return o;
}

// Handles of the successful allocations, and of the frees, in the order given.
void blocks(const Outcome& o, std::vector<int>* allocated, std::vector<int>* freed) {
  for (const std::string& e : o.xms) {
    if (e.find("\"ok\":1") == std::string::npos) continue;
    const int handle = std::stoi(e.substr(e.find("\"handle\":") + 9));
    if (e.find("\"fn\":9,") != std::string::npos) allocated->push_back(handle);
    if (e.find("\"fn\":10,") != std::string::npos) freed->push_back(handle);
  }
}

// What each failure prints last and its status. Every one hands back the
// XMS blocks allocated before it (the start-up registers their release to
// run however the program ends).
struct Documented {
  const char* last_line;
  int status;
};
const Documented kDocumented[] = {
    {"Unable to find XMS driver.", 1},
    {"xms alloc failed!", 1},
    {"cannot load 3d file", 255},
    {"failed to load & conv 3d model", 255},
    {"not enough conventional memory for the pictures", 1},
    {"failed to alloc text buffer", 1},
    {"failed to alloc vga buffer", 1},
};

void expect_documented_failure(const Outcome& o, const std::string& what) {
  const Documented* doc = nullptr;
  for (const Documented& d : kDocumented) {
    if (o.last_line == d.last_line) doc = &d;
  }
  ASSERT_NE(doc, nullptr) << what << ": " << o.out;
  EXPECT_EQ(o.status, doc->status) << what;
  std::vector<int> allocated, freed;
  blocks(o, &allocated, &freed);
  EXPECT_EQ(freed, allocated) << what;
}

TEST(MemoryFault, ExtendedMemoryJustBelowEachBlockOfANormalRun) {
  const Outcome normal = run_with({});
  ASSERT_EQ(normal.status, 0);
  std::vector<int> sizes;
  for (const std::string& e : normal.xms) {
    if (e.find("\"fn\":9,") != std::string::npos) sizes.push_back(std::stoi(e.substr(e.find("\"kb\":") + 5)));
  }
  ASSERT_EQ(sizes.size(), 3u);
  int total = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    total += sizes[i];
    const std::string kb = std::to_string(total - 1);
    const Outcome o = run_with({"--xms-kb", kb});
    expect_documented_failure(o, "--xms-kb " + kb);
    EXPECT_EQ(o.last_line, "xms alloc failed!");
    // The blocks before it were allocated, this one refused.
    std::vector<int> allocated, freed;
    blocks(o, &allocated, &freed);
    EXPECT_EQ(allocated.size(), i) << kb;
  }
  // The smallest that is accepted at all: every block fits exactly.
  const Outcome fits = run_with({"--xms-kb", std::to_string(total)});
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(fits.last_line, kPrompt);
  expect_documented_failure(run_with({"--xms-kb", "0"}), "--xms-kb 0");
  expect_documented_failure(run_with({"--no-xms"}), "--no-xms");
}

TEST(MemoryFault, ConventionalMemoryJustBelowEveryStep) {
  std::map<int, Outcome> seen;
  auto outcome = [&](int kb) -> const Outcome& {
    auto it = seen.find(kb);
    if (it == seen.end()) it = seen.emplace(kb, run_with({"--conventional-kb", std::to_string(kb)})).first;
    return it->second;
  };
  auto same = [](const Outcome& a, const Outcome& b) { return a.status == b.status && a.out == b.out; };
  std::vector<int> steps;  // each the smallest value with a new outcome
  std::function<void(int, int)> split = [&](int lo, int hi) {
    if (same(outcome(lo), outcome(hi))) return;
    if (hi - lo == 1) {
      steps.push_back(hi);
      return;
    }
    const int mid = (lo + hi) / 2;
    split(lo, mid);
    split(mid, hi);
  };
  split(0, 640);
  ASSERT_FALSE(steps.empty());
  std::set<std::string> messages;
  for (int step : steps) {
    const Outcome& below = outcome(step - 1);
    expect_documented_failure(below, "--conventional-kb " + std::to_string(step - 1));
    messages.insert(below.last_line);
  }
  // Every kind of conventional allocation of the start-up was met but the
  // text screen's: its 32000 bytes fit wherever the 64000-byte work buffer
  // released just before did, so memory size alone cannot fail it.
  EXPECT_EQ(messages, (std::set<std::string>{"cannot load 3d file", "failed to load & conv 3d model",
                                              "not enough conventional memory for the pictures",
                                              "failed to alloc vga buffer"}));
  // The last step is the smallest value accepted at all: the whole show
  // runs in it, and the trace's peak fits it.
  const int smallest = steps.back();
  EXPECT_EQ(outcome(smallest).last_line, kPrompt);
  EXPECT_EQ(outcome(smallest).status, 0);
  const Outcome whole = run_with({"--conventional-kb", std::to_string(smallest)}, "scene6+10");
  EXPECT_EQ(whole.status, 0);
  EXPECT_LE(whole.conventional_peak, static_cast<unsigned>(smallest) * 1024u);
  EXPECT_GT(whole.conventional_peak, static_cast<unsigned>(smallest - 1) * 1024u - 1024u);
}

}  // namespace
