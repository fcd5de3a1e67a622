// headless_host.h - runs the machine flat out with no window or audio device.
// Console bytes go to standard output, flushed at the next refresh or key
// wait (a pipe sees each line about when the program prints it); the key
// prompt is answered at once. When standard error is a terminal, a progress
// line is kept there.
//
// SIGINT and SIGTERM are taken as the window takes them (SignalWatch): the
// first presses Escape at the next refresh or key wait and holds it (pressed
// again whenever the program has read it), so the show's own shutdown runs
// and the recordings are completed; the second ends the program at its next
// refresh or key wait as if it had called exit(128 + the signal's number),
// without its shutdown; a third ends the process from the handler.
#pragma once

#include <functional>
#include <string_view>

#include "host/run/progress_line.h"
#include "host/run/show_control.h"
#include "host/run/show_host.h"
#include "host/run/signal_watch.h"
#include "pc/machine.h"

namespace host {

struct HeadlessOptions {
  bool progress = ProgressLine::stderr_is_terminal();
  // Tests: called at every refresh just before the signals are looked at,
  // so that a signal raised here is taken at this refresh.
  std::function<void(pc::Machine&)> on_refresh;
};

class HeadlessHost : public ShowHost {
 public:
  // `signals` may be nullptr: no signal is looked at.
  HeadlessHost(ShowControl& control, SignalWatch* signals, HeadlessOptions options = {})
      : ShowHost(control), signals_(signals), options_(std::move(options)), progress_(options_.progress) {}

  void console_output(std::string_view bytes) override;
  void refresh(pc::Machine& machine, uint64_t frame_index) override;
  void waiting_for_key(pc::Machine& machine) override;
  void audio(const int16_t* samples, size_t n) override;
  // Clears the progress line and flushes standard output (call once the
  // program has ended).
  void finish();
  // 128 + the signal's number once a second signal has ended the program,
  // otherwise -1.
  int ended_by_signal() const { return end_status_; }

 private:
  // Takes the signals that came: holds Escape after the first, and after
  // the second ends the program (throws pc::ProcessExit).
  void take_signals(pc::Machine& machine);
  void flush_console();

  SignalWatch* signals_;
  HeadlessOptions options_;
  ProgressLine progress_;
  bool console_pending_ = false;
  int signals_taken_ = 0;
  HeldEscape escape_;
  int end_status_ = -1;
};

// What a host does once the program has ended (the trace's last line, the
// recordings); returns the exit status.
using FinishRun = std::function<int(const pc::Machine& machine, const pc::RunResult& result)>;

// Runs `program` on a machine of `config` with the headless host, SIGINT
// and SIGTERM watched until it returns. The status is finish's, or after a
// second signal 128 + its number (the recordings are completed up to that
// moment, as after the first, within SignalWatch::kEndGrace).
int run_headless(pc::MachineConfig config, ShowControl& control, const HeadlessOptions& options,
                 const std::function<int()>& program, const FinishRun& finish);

}  // namespace host
