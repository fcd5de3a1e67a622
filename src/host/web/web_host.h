// web_host.h - the machine's side of the show in a browser page.
//
// Every callback runs inside a dos.h call of the program, on the page's
// thread. The start-up (power-on to the key prompt) runs flat out, the
// console and the picture handed to the page as they come, so that the
// prompt is on the page at once. At the prompt the page's keys (or, with
// `answer_prompt`, an Enter at once, as the headless host does) start the
// show. From then on each refresh hands the page the picture and the sound
// up to it, and the machine waits while the page's sound queue holds more
// than kQueueSeconds: the machine follows the sound device's clock (or the
// wall clock when the page plays none), so nothing drifts and no gap opens
// while the page keeps up. A pause is the page's: its queue stops draining
// and the machine waits.
//
// A seek runs the machine flat out, unseen and unheard, to the first
// refresh at or after the moment, exactly as --seek does. A moment already
// behind the machine cannot be reached: the host asks for a fresh run that
// seeks to it from power-on (restart()), which the machine's determinism
// makes exact.
//
// Flat out (starting or seeking) the chip's samples are not made: the
// machine's sound fast-forward carries the chip over them exactly, on the
// page's one thread (the browser build has no others), so that the sound
// from the moment on is what a played-through run gives. Only while the
// sample hash still wants samples are they made (hashed, and dropped): a
// run that hashes its first N samples makes those N, flat out or not.
//
// The page talks to it through type(), seek(), capture() and end_run(),
// called between the machine's steps (while it sleeps); they take effect at
// the machine's next refresh or key wait.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/run/show_moment.h"
#include "host/web/page_link.h"
#include "host/web/sample_hash.h"
#include "pc/image.h"
#include "pc/machine.h"

namespace host::web {

// A picture the page asked for (WebHost::capture()).
struct PageCapture {
  int id = 0;
  ShowMoment when;
};

// How a run starts.
struct RunPlan {
  bool answer_prompt = false;         // the key prompt is answered at once
  std::optional<ShowMoment> seek;     // run flat out to this moment first
  uint64_t hash_samples = 0;          // samples the sample hash covers (made even flat out)
  std::vector<PageCapture> captures;  // still to be taken (a seek back carries them over)
};

class WebHost : public pc::MachineHost {
 public:
  // The sound queue the machine keeps ahead of the device.
  static constexpr double kQueueSeconds = 0.2;
  // Flat out, the page gets a turn at least this often.
  static constexpr double kTurnMs = 30;
  // A paced machine waits in steps of at most this, to take the page's requests.
  static constexpr double kMaxWaitMs = 50;

  WebHost(PageLink& page, RunPlan plan);

  // ---- the page's requests ----
  void type(uint8_t code) { typed_.push_back(code); }
  // Goes to `when`; a moment behind the machine ends this run and asks for
  // a fresh one that seeks there (restart()).
  void seek(const ShowMoment& when) { seek_asked_ = when; }
  // Hands the page the picture of the first refresh at or after `when`
  // (or at the key prompt for a "prompt" moment), as --screenshot takes it.
  void capture(int id, const ShowMoment& when) { captures_.push_back({id, when}); }
  // Ends the program at its next safe point, without its shutdown (for a
  // new run: other files, play again).
  void end_run() { end_asked_ = true; }

  // The program has ended: hands the page the picture as it was left.
  void finish(pc::Machine& machine);

  // Set when this run ended to make way for the plan of a fresh one.
  const std::optional<RunPlan>& restart() const { return restart_; }
  const SampleHash& sample_hash() const { return hash_; }
  PlayState play_state() const { return state_; }

  // ---- pc::MachineHost ----
  void console_output(std::string_view bytes) override;
  void refresh(pc::Machine& machine, uint64_t frame_index) override;
  void waiting_for_key(pc::Machine& machine) override;
  void audio(const int16_t* samples, size_t n) override;
  void event(pc::Machine& machine, const pc::MachineEvent& event) override;

 private:
  bool flat_out() const { return state_ == PlayState::kStarting || state_ == PlayState::kSeeking; }
  // Tells the page of a new state and has the sound follow it (follow_sound).
  void set_state(pc::Machine& machine, PlayState state);
  // Flat out, nobody hears the chip: its samples are skipped (the machine's
  // fast-forward, which leaves the chip as making them would), unless the
  // sample hash still needs them. Playing, they are made again from the
  // present on.
  void follow_sound(pc::Machine& machine);
  std::optional<uint64_t> resolve(const ShowMoment& when) const;
  FrameInfo info(const pc::Machine& machine, uint64_t frame_index) const;
  // Takes the page's requests: keys, a seek (ending the run for one behind
  // the machine), the end of the run (both throw pc::ProcessExit).
  void take_requests(pc::Machine& machine);
  void take_captures(pc::Machine& machine, uint64_t frame_index, bool at_prompt);
  // Flat out: the page's turn once kTurnMs have passed since the last.
  void turn_if_due(pc::Machine& machine, uint64_t frame_index);
  // Paced: waits while the page's sound queue is fuller than kQueueSeconds.
  void wait_for_the_page(pc::Machine& machine);
  // Scans the refresh out and hands it to the page.
  void hand_over(pc::Machine& machine, uint64_t frame_index);

  PageLink& page_;
  RunPlan plan_;
  PlayState state_ = PlayState::kStarting;
  bool sound_skipped_ = false;  // the machine's sound is fast-forwarded
  std::vector<uint8_t> typed_;
  std::optional<ShowMoment> seek_asked_;
  std::optional<ShowMoment> seek_;  // the moment being sought
  std::vector<PageCapture> captures_;
  bool end_asked_ = false;
  std::optional<RunPlan> restart_;
  std::optional<uint64_t> clock_start_;
  std::optional<uint64_t> scene_start_[DOS_SCENE_COUNT];
  int scene_ = -1;
  double last_turn_ms_ = 0;
  pc::Image picture_;
  pc::Image shown_;  // the picture handed over last
  pc::Image shot_;
  SampleHash hash_;
};

}  // namespace host::web
