// app.h - moonvale's main(): options -> machine -> host -> demo_main().
#pragma once

#include <vector>
#include <string>

namespace app {

// Runs the program with the given arguments (without argv[0]); returns the
// process exit status.
int run(const std::vector<std::string>& args);

}  // namespace app
