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
// With --seek the machine first runs flat out, unseen and unheard (the
// chip's samples are not made: it is fast-forwarded over them exactly, on a
// thread of its own; a prompt is answered at once, as the headless host
// does), up to the first refresh at or after the seek's moment; that
// refresh's picture is published at once, and from there on the machine
// plays paced, the pacer anchored afresh and the sound meeting the present.
//
// The window's hotkeys reach it too: a pause holds the machine's thread at
// its next refresh (the virtual clock stops; the device is fed silence, so
// the pause is no underrun), fast forward paces at kFastForward times the
// pace without sound, and Ctrl+R's recording (HotkeyRecording) starts and
// stops at a refresh. After each break the pacer starts afresh.
//
// The window's thread talks to it through type(), hold_escape(),
// end_program() and the hotkey calls, which may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/window/audio_sink.h"
#include "host/window/frame_exchange.h"
#include "host/window/hotkey_recording.h"
#include "host/window/pacer.h"
#include "host/run/show_control.h"
#include "host/run/show_host.h"
#include "pc/machine.h"

namespace host::window {

class PacedHost : public ShowHost {
 public:
  // Fast forward plays this many times the pace.
  static constexpr double kFastForward = 8.0;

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

  // Pauses at the machine's next refresh, or resumes. hold_escape() resumes
  // too, so that a close or a signal always reaches the program.
  void toggle_pause();
  bool paused() const;
  // The machine's thread is waiting in a pause (the frame on show is the
  // last before it).
  bool pause_reached() const { return pause_reached_.load(); }
  // Fast forward on while the key is held, off when it is let go.
  void set_fast_forward(bool on) { fast_asked_.store(on); }
  // Starts or stops the hotkey recording at the machine's next refresh.
  void toggle_recording() { record_toggles_.fetch_add(1); }
  HotkeyRecordingStatus recording() const { return recording_.status(); }
  // Still before --seek's moment (flat out, nothing shown).
  bool seeking() const { return seeking_.load(); }

  // ---- the machine's thread ----
  void console_output(std::string_view bytes) override;
  void refresh(pc::Machine& machine, uint64_t frame_index) override;
  void waiting_for_key(pc::Machine& machine) override;
  // The chip's samples (the machine makes them only once the window has
  // enabled its audio), passed on to the sink.
  void audio(const int16_t* samples, size_t n) override;

  // Where the chip's samples go (nullptr: nowhere). Set before the machine
  // runs.
  void set_audio_sink(AudioSink* sink) { audio_ = sink; }
  // In the 256-colour modes, hand the window the picture before its palette
  // is applied (for a reader that scales it itself). Set before the machine
  // runs.
  void set_indexed_frames(bool on) { indexed_ = on; }
  // Where and how Ctrl+R records. Set before the machine runs.
  void configure_recording(std::string dir, const RecordOptions& settings, VideoFormat format) {
    recording_.configure(std::move(dir), settings, format);
  }
  // The program has ended: completes a hotkey recording still running.
  void finish(const pc::Machine& machine) { recording_.finish(machine); }

 private:
  // Throws pc::ProcessExit once end_program() was called: the machine's own
  // exit path, caught by Machine::run().
  void end_if_asked();
  void deliver_keys(pc::Machine& machine);
  // Brings the picture on the screen up to date (only what changed is
  // scanned out again) and, when it differs from the frame published last,
  // the back slot with it; true then.
  bool scan_out(pc::Machine& machine, uint64_t frame_index);
  void wait_until_first_frame_taken();
  void sleep_until(Pacer::WallClock::time_point until);
  // Starts the pacing afresh at the present (and the sound with it).
  void restart_pacing();
  // Holds the machine while paused.
  void wait_while_paused();
  // Silence for the device for the wall time since the last call, in place
  // of the sound a pause or fast forward does not play.
  void feed_silence(Pacer::WallClock::time_point now);

  FrameExchange& frames_;
  // The machine's thread's own: the picture as the monitor shows it now,
  // what its scan-out left (so the next converts only what changed), and
  // the blocks the last scan-out changed.
  pc::Image screen_;
  pc::ScanOutMemo memo_;
  std::vector<uint64_t> scanned_;
  bool indexed_ = false;
  pc::IndexedImage indexed_screen_;  // the same before its palette, with its own memo
  pc::ScanOutMemo indexed_memo_;
  Pacer pacer_;
  std::function<void()> frame_ready_;
  AudioSink* audio_ = nullptr;
  HotkeyRecording recording_;
  double pace_ = 1.0;
  // The machine's thread's own:
  bool sound_on_ = true;  // the samples that arrive go to the sink
  bool fast_ = false;     // fast forward in effect
  bool show_first_ = false;  // the next frame published is the seek's first
  Pacer::WallClock::time_point silence_from_{};
  double silence_owed_ = 0;  // chip samples of silence not yet fed
  std::vector<int16_t> silence_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<uint8_t> typed_;  // guarded by mutex_
  HeldEscape escape_;           // guarded by mutex_
  bool paused_ = false;         // guarded by mutex_
  std::atomic<int> end_status_{-1};
  std::atomic<bool> pause_reached_{false};
  std::atomic<bool> fast_asked_{false};
  std::atomic<int> record_toggles_{0};
  std::atomic<bool> seeking_{false};
};

}  // namespace host::window
