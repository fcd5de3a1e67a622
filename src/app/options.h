// options.h - the moonvale command line.
#pragma once

#include <string>
#include <vector>

#include "host/show_control.h"

namespace app {

struct Options {
  std::string data_dir = ".";
  bool headless = false;
  double speed = 1.0;
  unsigned conventional_kb = 600;
  host::ShowOptions show;
  bool help = false;
  bool version = false;
};

struct ParseResult {
  bool ok = true;
  std::string error;  // one line naming the bad option
};

ParseResult parse_options(const std::vector<std::string>& args, Options& options);
const char* usage_text();

}  // namespace app
