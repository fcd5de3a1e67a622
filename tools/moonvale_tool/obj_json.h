// obj_json.h - what `moonvale-tool obj` and `moonvale-tool model` share: a
// machine whose DOS drive is the model's folder, and the number and string
// formats of their output. A model file named on the command line is found
// by find_user_file (user_files.h): its folder becomes the drive's root and
// the file is opened by its name there, so that the names inside it (the
// material library) resolve as they do for the demo.
//
// Floats are printed with %.9g, which reads back to the same 32-bit value;
// in JSON, NaN and infinities are null. Strings in JSON escape quotes,
// backslashes and control characters, and write bytes 80h-FFh as \u0080 to
// \u00FF so that the output is valid UTF-8 whatever the file held.
#pragma once

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "console_host.h"
#include "user_files.h"
#include "pc/machine.h"

namespace tool::objout {

inline std::string number(float v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

inline std::string json_number(float v) { return std::isfinite(v) ? number(v) : "null"; }

// `s` in double quotes with C-style escapes; other control and non-ASCII
// bytes as `hex_format` gives them (JSON's \u00XX, or C's \xXX).
inline std::string quoted(std::string_view s, const char* hex_format) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    char buf[8];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          std::snprintf(buf, sizeof buf, hex_format, c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

inline std::string json_string(std::string_view s) { return quoted(s, "\\u%04x"); }

inline std::string json_string_or_null(const char* s) { return s == nullptr ? "null" : json_string(s); }

// A name for the text output: quoted with C escapes, or (null).
inline std::string text_string(const char* s) { return s == nullptr ? "(null)" : quoted(s, "\\x%02x"); }

// The arguments both model commands take: FILE.obj and an optional --json.
// Returns -1 when they are good, else the usage error's exit status.
inline int parse_file_args(const tool::Command& command, const std::vector<std::string>& args, bool* json,
                           std::string* file) {
  std::vector<std::string> positional;
  for (const std::string& a : args) {
    if (a == "--json") {
      *json = true;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return tool::usage_error(command, "unknown option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 1) return tool::usage_error(command, "expected one FILE.obj");
  *file = positional[0];
  return -1;
}

using tool::ConsoleHost;

// Runs `program` on a machine without extended memory whose drive is
// `folder`; the console bytes collect in host->console.
inline pc::RunResult run_on_drive(const std::string& folder, ConsoleHost* host, const std::function<int()>& program) {
  pc::MachineConfig config;
  config.data_dir = folder;
  config.xms.installed = false;
  config.xms.extended_kb = 0;
  pc::Machine machine(config, host);
  return machine.run(program);
}

}  // namespace tool::objout
