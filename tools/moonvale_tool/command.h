// command.h - the subcommands of moonvale-tool.
//
// Each subcommand lives in its own file and registers itself with a static
// MOONVALE_TOOL_COMMAND(...) line; the files are linked straight into the
// executable, so every registration runs.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace tool {

// Runs a subcommand with the arguments after its name; returns the exit
// status (0 success, 1 failure, 2 usage error).
using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;     // "obj", "pcx", ...
  const char* summary;  // one line for the overview
  const char* usage;    // full usage text, printed by --help and on usage errors
  CommandFn run;
};

bool register_command(const Command& command);

// "1 row", "2 rows": a count with its noun.
inline std::string plural(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
const std::vector<Command>& commands();

// Prints "moonvale-tool NAME: MESSAGE" and the command's usage to stderr;
// returns 2.
int usage_error(const Command& command, const std::string& message);

// One of a command's subcommands ("info", "decode", ...); it gets the
// command's arguments, its own name first.
struct Subcommand {
  const char* name;
  CommandFn run;
};

// Runs the subcommand that args[0] names; a usage error when there is none
// (`missing` is the message) or args[0] names none of them.
int run_subcommand(const Command& command, const std::vector<std::string>& args,
                   std::initializer_list<Subcommand> subcommands, const char* missing = "missing subcommand");

}  // namespace tool

#define MOONVALE_TOOL_CONCAT2(a, b) a##b
#define MOONVALE_TOOL_CONCAT(a, b) MOONVALE_TOOL_CONCAT2(a, b)
#define MOONVALE_TOOL_COMMAND(...) \
  static const bool MOONVALE_TOOL_CONCAT(registered_command_, __LINE__) = ::tool::register_command(__VA_ARGS__)
