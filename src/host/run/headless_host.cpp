#include "host/run/headless_host.h"

#include <cstdio>
#include <string>

namespace host {

namespace {

constexpr uint8_t kEnter = 13;

}  // namespace

void HeadlessHost::console_output(std::string_view bytes) {
  progress_.finish();  // redrawn at a later refresh
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  console_pending_ = true;
}

void HeadlessHost::flush_console() {
  if (!console_pending_) return;
  console_pending_ = false;
  std::fflush(stdout);
}

void HeadlessHost::take_signals(pc::Machine& machine) {
  if (signals_ != nullptr) {
    int number = 0;
    for (int n = signals_->take(&number); n > 0; --n) {
      if (++signals_taken_ == 1) {
        escape_.hold();
      } else if (end_status_ < 0) {
        end_status_ = 128 + number;
      }
    }
  }
  if (end_status_ >= 0) throw pc::ProcessExit{end_status_};
  escape_.press(machine.keyboard());
}

void HeadlessHost::refresh(pc::Machine& machine, uint64_t frame_index) {
  control_.refresh(machine, frame_index);
  flush_console();
  if (options_.on_refresh) options_.on_refresh(machine);
  take_signals(machine);
  progress_.update(control_.scene(), control_.show_seconds(machine),
                   static_cast<double>(machine.clock().cycles()) / static_cast<double>(pc::kPitHz),
                   control_.seeking(machine));
}

void HeadlessHost::audio(const int16_t* samples, size_t n) { control_.audio(samples, n); }

void HeadlessHost::waiting_for_key(pc::Machine& machine) {
  control_.waiting_for_key(machine);
  flush_console();
  take_signals(machine);
  // The prompt is answered at once (with the held Escape after a signal).
  if (!machine.keyboard().waiting()) machine.keyboard().push(kEnter);
}

void HeadlessHost::finish() {
  progress_.finish();
  std::fflush(stdout);
}

int run_headless(pc::MachineConfig config, ShowControl& control, const HeadlessOptions& options,
                 const std::function<int()>& program, const FinishRun& finish) {
  // Watched until the end, so that a signal while the recordings are being
  // completed is only counted (a third still ends the process).
  SignalWatch signals;
  HeadlessHost host(control, &signals, options);
  pc::Machine machine(std::move(config), &host);
  // From power-on, so that a --seek run hears the chip as a full run does.
  if (control.wants_audio()) machine.enable_audio(true);
  // After a second signal the program's status is 128 + its number; the
  // recordings are completed up to that moment, as the window host does,
  // and the status stays the signal's whatever finishing them meets.
  const pc::RunResult result = machine.run(program);
  host.finish();
  const int status = finish ? finish(machine, result) : result.exit_status;
  return SignalWatch::second_status() >= 0 ? SignalWatch::second_status() : status;
}

}  // namespace host
