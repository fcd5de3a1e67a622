// moonvale-tool: inspect and convert the demo's files.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "command.h"

#ifndef MOONVALE_VERSION
// Finds the command named by argv[1] in a registry and runs it with the remaining arguments, its
// return value becoming the exit status. The registry fills before main looks at it, as the
// command files' static initialisers call register_command. Help and version requests are answered
// here, and usage_error and run_subcommand give the commands a common way to report misuse and
// pick a handler. The version falls back to "0" when the build does not define one.
#define MOONVALE_VERSION "0"
#endif

namespace tool {

namespace {

// A function-local static is built on first use, so registrations work in whatever order the
// files' static initialisers run.
std::vector<Command>& registry() {
  static std::vector<Command> list;
  return list;
}

void print_overview(std::FILE* out) {
  std::fprintf(out, "usage: moonvale-tool COMMAND [ARGS...]\n\nCommands:\n");
  // Sorts a copy, leaving the registry in registration order.
  std::vector<Command> sorted = registry();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const Command& c : sorted) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(out, "\n'moonvale-tool COMMAND --help' shows a command's usage.\n");
}

}  // namespace

bool register_command(const Command& command) {
  registry().push_back(command);
  // The value exists so that the macro can initialise a static bool with this call.
  return true;
}

const std::vector<Command>& commands() { return registry(); }

int usage_error(const Command& command, const std::string& message) {
  // The usage text must end with its own newline; none is added.
  std::fprintf(stderr, "moonvale-tool %s: %s\n%s", command.name, message.c_str(), command.usage);
  return 2;
}

int run_subcommand(const Command& command, const std::vector<std::string>& args,
                   std::initializer_list<Subcommand> subcommands, const char* missing) {
  if (args.empty()) return usage_error(command, missing);
  for (const Subcommand& s : subcommands) {
    // args goes on whole, so a handler's own arguments start at args[1].
    if (args[0] == s.name) return s.run(args);
  }
  return usage_error(command, "unknown subcommand '" + args[0] + "'");
}

}  // namespace tool

int main(int argc, char** argv) {
  // The argc test comes first, guarding argv[1]. A bare call is an error (stderr, 2); a request
  // for help is not (stdout, 0).
  if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
    tool::print_overview(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0) {
    std::printf("moonvale-tool %s\n", MOONVALE_VERSION);
    return 0;
  }
  for (const tool::Command& c : tool::commands()) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    // Looks at the first argument alone: `assets export --help` reaches run_export, which rejects
    // it as unexpected.
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
      std::fputs(c.usage, stdout);
      return 0;
    }
    return c.run(args);
  }
  std::fprintf(stderr, "moonvale-tool: unknown command '%s' (see --help)\n", argv[1]);
  return 2;
}
