/*
 * Writes the trace one JSON object per line. begin() opens the object with the common fields,
 * event() or exit() appends its own, and end() closes the line, so the three steps must run in
 * that order. A failure seen by begin() or end() is kept in failed_ and only reported by close(),
 * which lets the show run on.
 */
#include "host/run/trace_writer.h"

#include <cerrno>
#include <cstring>

namespace host {

TraceWriter::~TraceWriter() {
  if (file_) std::fclose(file_);
}

bool TraceWriter::open(const std::string& path, bool with_opl, std::string* error) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    if (error) *error = "cannot write trace file '" + path + "': " + std::strerror(errno);
    return false;
  }
  path_ = path;
  with_opl_ = with_opl;
  return true;
}

// Leaves the object open without a newline, so each field added afterwards starts with its own
// comma, as in {"tick":5,"us":1000,"ev":"scene","scene":2}.
void TraceWriter::begin(const pc::Machine& machine, const char* ev) {
  const long long tick = machine.program_ticks();
  if (std::fprintf(file_, "{\"tick\":%lld,\"us\":%llu,\"ev\":\"%s\"", tick,
                   static_cast<unsigned long long>(machine.clock().microseconds()), ev) < 0) {
    failed_ = true;
  }
}

void TraceWriter::end() {
  if (std::fputs("}\n", file_) < 0) failed_ = true;
}

void TraceWriter::event(const pc::Machine& machine, const pc::MachineEvent& e) {
  // Without an opened trace file events are dropped, so callers need not ask first.
  if (!file_) return;
  using Kind = pc::MachineEvent::Kind;
  switch (e.kind) {
    case Kind::kMode:
      begin(machine, "mode");
      std::fprintf(file_, ",\"mode\":%d", e.value);
      break;
    case Kind::kFont8x8:
      begin(machine, "font8x8");
      break;
    case Kind::kPit:
      begin(machine, "pit");
      std::fprintf(file_, ",\"divisor\":%d", e.value);
      break;
    case Kind::kVector:
      begin(machine, "vector");
      // Handler names are C identifiers or "bios": nothing to escape.
      std::fprintf(file_, ",\"int\":%d,\"to\":\"%s\"", e.value, e.name ? e.name : "?");
      break;
    case Kind::kScene:
      begin(machine, "scene");
      std::fprintf(file_, ",\"scene\":%d", e.value);
      break;
    case Kind::kKey:
      begin(machine, "key");
      std::fprintf(file_, ",\"code\":%d", e.value);
      break;
    case Kind::kOpl:
      // Must return before begin(), or an unfinished object would stay in the file.
      if (!with_opl_) return;
      begin(machine, "opl");
      std::fprintf(file_, ",\"reg\":%d,\"val\":%d", e.value, e.value2);
      break;
    case Kind::kXms:
      begin(machine, "xms");
      std::fprintf(file_, ",\"fn\":%d,\"handle\":%d,\"kb\":%d,\"ok\":%d", e.value, e.value2, e.value3,
                   e.value4);
      break;
    // Not traced; it returns past end() because no object was begun.
    case Kind::kClockStart:
      return;
  }
  end();
}

void TraceWriter::exit(const pc::Machine& machine, int code) {
  if (!file_) return;
  begin(machine, "exit");
  std::fprintf(file_, ",\"code\":%d,\"conventional_peak\":%u", code, machine.conventional_peak());
  end();
}

// With no file open there is nothing to lose, so that counts as success.
bool TraceWriter::close(std::string* error) {
  if (!file_) return true;
  // Buffered text may fail to reach the disk only now, so both the flush and the close are
  // checked.
  if (std::fflush(file_) != 0) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  // Cleared even after a failure, so that the destructor does not close the file twice.
  file_ = nullptr;
  if (failed_ && error) *error = "writing trace file '" + path_ + "' failed";
  return !failed_;
}

}  // namespace host
