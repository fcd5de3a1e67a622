/*
 * Paces the machine against the wall clock while another thread feeds it keys and the request to
 * end. That thread leaves its wishes in typed_, escape_held_ and end_status_; the machine's thread
 * picks them up inside its own callbacks. A refresh scans out first, then sleeps, publishes and
 * delivers keys, and an end request leaves through an exception at fixed points along that path.
 */
#include "host/sdl/paced_host.h"

#include <cstdio>

namespace host::sdl {

namespace {

constexpr uint8_t kEscape = 27;

}  // namespace

PacedHost::PacedHost(ShowControl& control, FrameExchange& frames, double pace,
                     std::function<void()> frame_ready)
    : control_(control), frames_(frames), pacer_(pace), frame_ready_(std::move(frame_ready)) {}

void PacedHost::type(std::span<const uint8_t> codes) {
  std::lock_guard lock(mutex_);
  typed_.insert(typed_.end(), codes.begin(), codes.end());
}

void PacedHost::hold_escape() {
  std::lock_guard lock(mutex_);
  escape_held_ = true;
  typed_.push_back(kEscape);
}

// The status must not be negative, since -1 stands for no request. It is stored under the mutex
// although it is atomic: otherwise it could slip in between the sleeper's test and its wait, and
// the wake-up would be lost.
void PacedHost::end_program(int status) {
  {
    std::lock_guard lock(mutex_);
    end_status_.store(status);
  }
  wake_.notify_all();
}

void PacedHost::end_if_asked() {
  const int status = end_status_.load();
  if (status >= 0) throw pc::ProcessExit{status};
}

void PacedHost::deliver_keys(pc::Machine& machine) {
  std::lock_guard lock(mutex_);
  pc::Keyboard& keyboard = machine.keyboard();
  for (uint8_t code : typed_) keyboard.push(code);
  typed_.clear();
  // Tested after the typed keys are pushed, so a held Escape is added only when the buffer is
  // still empty.
  if (escape_held_ && !keyboard.waiting()) keyboard.push(kEscape);
}

bool PacedHost::scan_out(pc::Machine& machine, uint64_t frame_index) {
  Frame& back = frames_.back();
  machine.vga().scan_out(back.picture, frame_index);
  back.frame_index = frame_index;
  // With nothing published yet the frame counts as changed; the sizes are compared before the
  // pixels, which cost the most.
  const Frame* last = frames_.last_published();
  return last == nullptr || last->picture.width != back.picture.width ||
         last->picture.height != back.picture.height || last->picture.aspect_w != back.picture.aspect_w ||
         last->picture.aspect_h != back.picture.aspect_h || last->picture.rgb != back.picture.rgb;
}

void PacedHost::sleep_until(Pacer::WallClock::time_point until) {
  std::unique_lock lock(mutex_);
  // The wait releases the mutex, so keys can be typed meanwhile, and the condition ends it early
  // once a status is set.
  wake_.wait_until(lock, until, [this] { return end_status_.load() >= 0; });
}

void PacedHost::console_output(std::string_view bytes) {
  // Mirrored as it comes: the window's viewer may be watching the terminal
  // (or a pipe) too.
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  // Flushed before the check below, which may throw, so the program's last text still gets out.
  std::fflush(stdout);
  end_if_asked();
}

void PacedHost::refresh(pc::Machine& machine, uint64_t frame_index) {
  end_if_asked();
  control_.refresh(machine, frame_index);
  // The frame is complete now; scan it out while there is time, show it
  // when it is due.
  const bool changed = scan_out(machine, frame_index);
  // The sound up to this refresh has gone to the sink already (audio()).
  const Pacer::Step step = pacer_.step(machine.clock().cycles(), Pacer::WallClock::now());
  if (step.reanchored && audio_) audio_->resync();
  if (step.sleep) sleep_until(step.until);
  // The sleep may have been cut short by end_program(); then the frame is not published.
  end_if_asked();
  if (changed && frames_.publish() && frame_ready_) frame_ready_();
  // Comes after the sleep, so keys typed during it arrive with this refresh.
  deliver_keys(machine);
}

void PacedHost::waiting_for_key(pc::Machine& machine) {
  end_if_asked();
  control_.waiting_for_key(machine);
  deliver_keys(machine);
}

void PacedHost::alarm(pc::Machine& machine) { control_.alarm(machine); }

void PacedHost::audio(const int16_t* samples, size_t n) {
  control_.audio(samples, n);  // --record-audio
  if (audio_) audio_->submit({samples, n});
}

void PacedHost::event(pc::Machine& machine, const pc::MachineEvent& event) { control_.event(machine, event); }

}  // namespace host::sdl
