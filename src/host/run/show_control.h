// show_control.h - what every host does for the command line while the show
// runs: the trace, screenshots at named moments, the Escape press of
// --stop-after, and the recordings (host/recorder.h) with the --seek moment
// they start at. Hosts forward their machine callbacks here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/capture/recorder.h"
#include "host/run/show_moment.h"
#include "host/run/trace_writer.h"
#include "pc/image.h"
#include "pc/machine.h"

namespace host {

struct Screenshot {
  ShowMoment when;
  std::string path;
};

struct ShowOptions {
  std::optional<ShowMoment> stop_after;
  std::vector<Screenshot> screenshots;
  std::string trace_path;
  bool trace_opl = false;
  // Recordings start here (the show runs unseen and unheard up to it).
  std::optional<ShowMoment> seek;
  RecordOptions record;
};

class ShowControl {
 public:
  explicit ShowControl(ShowOptions options);

  // Opens the trace file; false with `error` set when it cannot.
  bool start(std::string* error);
  // Writes the exit event and closes the trace.
  bool finish(const pc::Machine& machine, int exit_code, std::string* error);

  void event(pc::Machine& machine, const pc::MachineEvent& event);
  // Also keeps the sound in fast-forward (Machine::fast_forward_audio, on
  // a thread of its own) while seeking, and ends it at the seek's moment.
  void refresh(pc::Machine& machine, uint64_t frame_index);
  void waiting_for_key(pc::Machine& machine);
  void alarm(pc::Machine& machine);
  // The chip's samples (hosts forward MachineHost::audio here).
  void audio(const int16_t* samples, size_t n);

  // Opens the recordings; false with a one-line `error` when one cannot be,
  // or when a screenshot's name is one a screenshot may not replace.
  bool start_recording(std::string* error);
  // The recordings need the machine's sound (Machine::enable_audio(true)
  // from power-on, so that a --seek run hears the chip as a full run does).
  bool wants_audio() const { return recorder_.wants_audio(); }
  // Completes the recordings; false with the first failure met while the
  // show ran or now.
  bool finish_recording(const pc::Machine& machine, std::string* error);
  // Before the --seek moment (always false without --seek).
  bool seeking(const pc::Machine& machine) const;
  // A --seek was asked for.
  bool seeks() const { return options_.seek.has_value(); }
  // The scene last set up (-1 before the first), and show time in seconds
  // (-1 before the music clock started).
  int scene() const { return scene_; }
  double show_seconds(const pc::Machine& machine) const;

  // Failures met while the show ran (a screenshot that could not be written).
  const std::vector<std::string>& errors() const { return errors_; }
  // One line for each screenshot whose moment never came, once the program
  // has ended ("screenshot FILE was not taken: ...").
  std::vector<std::string> screenshots_not_taken() const;
  bool stop_pressed() const { return stop_pressed_; }

 private:
  struct Pending {
    Screenshot shot;
    uint64_t due_cycle = UINT64_MAX;  // known once its reference moment came
    bool done = false;
  };

  // Turns a spec into an absolute cycle once its reference moment is known.
  std::optional<uint64_t> resolve(const ShowMoment& spec) const;
  void update_due(pc::Machine& machine);
  void capture(pc::Machine& machine, uint64_t frame_index, Pending& pending);

  ShowOptions options_;
  TraceWriter trace_;
  std::vector<Pending> shots_;
  std::optional<uint64_t> clock_start_;
  std::optional<uint64_t> scene_start_[DOS_SCENE_COUNT];
  uint64_t stop_cycle_ = UINT64_MAX;
  uint64_t seek_cycle_ = 0;  // UINT64_MAX while --seek's moment is unknown
  int scene_ = -1;
  Recorder recorder_;
  bool stop_pressed_ = false;
  bool audio_fast_forward_ = false;  // as last set by refresh()
  pc::Image image_;
  std::vector<std::string> errors_;
};

}  // namespace host
