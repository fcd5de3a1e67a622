// trace_writer.h - the machine's events as JSON lines, in time order.
//
// Each line is one object with "tick" (the program's tick count), "us"
// (virtual microseconds since power-on) and "ev", followed by the event's own
// fields. The format is documented in docs/TRACE.md.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pc/machine.h"

namespace host {

class TraceWriter {
 public:
  TraceWriter() = default;
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Opens (truncates) the file; false with `error` set when it cannot.
  bool open(const std::string& path, bool with_opl, std::string* error);
  bool is_open() const { return file_ != nullptr; }

  void event(const pc::Machine& machine, const pc::MachineEvent& event);
  void exit(const pc::Machine& machine, int code);
  // Flushes and closes; false when anything failed to reach the file.
  bool close(std::string* error);

 private:
  void begin(const pc::Machine& machine, const char* ev);
  void end();

  std::FILE* file_ = nullptr;
  std::string path_;
  bool with_opl_ = false;
  bool failed_ = false;
};

}  // namespace host
