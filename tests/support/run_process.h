// run_process.h - runs a program to its end and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace test {

struct ProcessResult {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args);

// The moonvale binary built with these tests.
inline ProcessResult run_moonvale(const std::vector<std::string>& args) {
  return run_process(MOONVALE_BINARY, args);
}

}  // namespace test

namespace test {

// The moonvale-tool binary built with these tests.
inline ProcessResult run_tool(const std::vector<std::string>& args) {
  return run_process(MOONVALE_TOOL_BINARY, args);
}

}  // namespace test
