// run_process.h - runs a program to its end and collects what it printed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace test {

struct ProcessResult {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
  int term_signal = 0;   // the signal that ended it, when one did
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args);

struct ProcessOptions {
  // NAME=VALUE entries set in the child's environment (the rest is inherited).
  std::vector<std::string> env;
  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored: a write past it fails with
  // EFBIG, as on a full disk. Negative: no limit.
  long long file_size_limit = -1;
  // Once `signal_when` has appeared on standard output, `signals` are sent
  // in order while the child is stopped, so that they all arrive together.
  std::string signal_when;
  std::vector<int> signals;
  // The child leads a process group of its own and the signals go to the
  // whole group, as a terminal's Ctrl+C does.
  bool to_process_group = false;
  // Called once `signal_when` has appeared (after the signals, if any).
  std::function<void()> when_seen;
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options);

// The moonvale binary built with these tests.
inline ProcessResult run_moonvale(const std::vector<std::string>& args) {
  return run_process(MOONVALE_BINARY, args);
}
inline ProcessResult run_moonvale(const std::vector<std::string>& args, const ProcessOptions& options) {
  return run_process(MOONVALE_BINARY, args, options);
}

}  // namespace test

namespace test {

// The moonvale-tool binary built with these tests.
inline ProcessResult run_tool(const std::vector<std::string>& args) {
  return run_process(MOONVALE_TOOL_BINARY, args);
}

}  // namespace test
