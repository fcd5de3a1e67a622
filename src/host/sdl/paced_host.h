// paced_host.h - the machine's side of the window host.
//
// Runs on the machine's thread (every MachineHost callback comes from inside
// a dos.h call of the program). At each refresh it scans the complete frame
// out into the frame exchange, sleeps until the frame is due on the wall
// clock (Pacer), publishes it, and hands over the keys the window's thread
// typed. Like every host it forwards the machine's callbacks to ShowControl,
// so --stop-after, --screenshot and --trace work in a window as headless.
// The sound up to each refresh reaches it just before the refresh and goes
// straight on to the audio sink; when the pacer re-anchors, the sink is told
// to meet the present again.
//
// The window's thread talks to it through type(), hold_escape() and
// end_program(), which may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "host/sdl/audio_sink.h"
#include "host/sdl/frame_exchange.h"
#include "host/sdl/pacer.h"
#include "host/show_control.h"
#include "pc/machine.h"

namespace host::sdl {

class PacedHost : public pc::MachineHost {
 public:
  // `frame_ready` is called on the machine's thread when a frame was
  // published while the reader had nothing new (it may be idle).
  PacedHost(ShowControl& control, FrameExchange& frames, double pace, std::function<void()> frame_ready);

  // ---- any thread ----
  // Key codes for the keyboard buffer, in order; delivered at the machine's
  // next refresh or key wait.
  void type(std::span<const uint8_t> codes);
  // Presses Escape now, and again whenever the program has read it and the
  // buffer is empty, until the program ends: the show's own shutdown runs
  // even when the first Escape only answers a key prompt.
  void hold_escape();
  // Ends the program at its next safe point as if it had called
  // exit(status): the machine's run() returns with that status. The
  // program's own shutdown does not run.
  void end_program(int status);

  // ---- the machine's thread ----
  void console_output(std::string_view bytes) override;
  void refresh(pc::Machine& machine, uint64_t frame_index) override;
  void waiting_for_key(pc::Machine& machine) override;
  void alarm(pc::Machine& machine) override;
  void event(pc::Machine& machine, const pc::MachineEvent& event) override;
  // The chip's samples (the machine makes them only once the window has
  // enabled its audio), passed on to the sink.
  void audio(const int16_t* samples, size_t n) override;

  // Where the chip's samples go (nullptr: nowhere). Set before the machine
  // runs.
  void set_audio_sink(AudioSink* sink) { audio_ = sink; }

 private:
  // Throws pc::ProcessExit once end_program() was called: the machine's own
  // exit path, caught by Machine::run().
  void end_if_asked();
  void deliver_keys(pc::Machine& machine);
  // Scans out into the back slot; true when it differs from the frame
  // published last.
  bool scan_out(pc::Machine& machine, uint64_t frame_index);
  void sleep_until(Pacer::WallClock::time_point until);

  ShowControl& control_;
  FrameExchange& frames_;
  Pacer pacer_;
  std::function<void()> frame_ready_;
  AudioSink* audio_ = nullptr;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<uint8_t> typed_;  // guarded by mutex_
  bool escape_held_ = false;    // guarded by mutex_
  std::atomic<int> end_status_{-1};
};

}  // namespace host::sdl
