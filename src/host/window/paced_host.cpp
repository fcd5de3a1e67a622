#include "host/window/paced_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "host/window/changed_blocks.h"
#include "pc/opl2_audio.h"

namespace host::window {

namespace {

constexpr uint8_t kEnter = 13;
// A paused machine's thread wakes this often to feed the device silence.
constexpr auto kPauseTick = std::chrono::milliseconds(10);
// The most silence fed at once (a longer gap is not made up).
constexpr double kMaxSilenceSeconds = 0.1;
// Silence is fed a quarter faster than the wall clock: the device's own
// clock may run faster than ours (SDL's dummy driver does by several per
// cent), and the ring trims what is too much, never a gap.
constexpr double kSilenceMargin = 1.25;
// Silence fed ahead when the sound stops: the queue may be nearly drained
// just before the machine's next block, and the next feed is a tick away.
constexpr auto kSilenceLead = std::chrono::milliseconds(20);
// How long the machine waits for the window to take the first frame after a
// seek (a window that is not drawing, minimised say, takes none).
constexpr auto kFirstFrameWait = std::chrono::milliseconds(250);

}  // namespace

PacedHost::PacedHost(ShowControl& control, FrameExchange& frames, double pace,
                     std::function<void()> frame_ready)
    : ShowHost(control),
      frames_(frames),
      pacer_(pace),
      frame_ready_(std::move(frame_ready)),
      pace_(pacer_.pace()),
      sound_on_(!control.seeks()),
      seeking_(control.seeks()) {}

void PacedHost::type(std::span<const uint8_t> codes) {
  std::lock_guard lock(mutex_);
  typed_.insert(typed_.end(), codes.begin(), codes.end());
}

void PacedHost::hold_escape() {
  {
    std::lock_guard lock(mutex_);
    escape_.hold();
    paused_ = false;
    typed_.push_back(pc::kKeyEscape);
  }
  wake_.notify_all();
}

void PacedHost::end_program(int status) {
  {
    std::lock_guard lock(mutex_);
    end_status_.store(status);
  }
  wake_.notify_all();
}

void PacedHost::toggle_pause() {
  {
    std::lock_guard lock(mutex_);
    paused_ = !paused_;
  }
  wake_.notify_all();
}

bool PacedHost::paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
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
  escape_.press(keyboard);
}

bool PacedHost::scan_out(pc::Machine& machine, uint64_t frame_index) {
  const bool indexed = indexed_ && machine.vga().scan_out_indexed(indexed_screen_, indexed_memo_, scanned_);
  if (indexed) {
    memo_.valid = false;  // screen_ is behind: the next RGB scan-out is whole
  } else {
    indexed_memo_.valid = false;
    machine.vga().scan_out(screen_, frame_index, memo_, scanned_);
  }
  const Frame* last = frames_.last_published();
  const int width = indexed ? indexed_screen_.width : screen_.width;
  const int height = indexed ? indexed_screen_.height : screen_.height;
  if (last != nullptr && last->is_indexed == indexed && last->width() == width && last->height() == height &&
      !any_marked(scanned_)) {
    return false;
  }
  if (indexed) {
    frames_.fill_back(indexed_screen_, scanned_);
  } else {
    frames_.fill_back(screen_, scanned_);
  }
  frames_.back().frame_index = frame_index;
  return true;
}

void PacedHost::sleep_until(Pacer::WallClock::time_point until) {
  std::unique_lock lock(mutex_);
  wake_.wait_until(lock, until, [this] { return end_status_.load() >= 0; });
}

void PacedHost::restart_pacing() {
  pacer_.restart(fast_ ? pace_ * kFastForward : pace_);
  if (audio_) audio_->resync();
}

void PacedHost::feed_silence(Pacer::WallClock::time_point now) {
  if (!audio_) return;
  const double seconds = std::chrono::duration<double>(now - silence_from_).count();
  silence_from_ = now;
  if (seconds <= 0) return;
  silence_owed_ += std::min(seconds, kMaxSilenceSeconds) * pc::Opl2Audio::kSampleRateHz * pace_ * kSilenceMargin;
  const auto n = static_cast<size_t>(silence_owed_);
  if (n == 0) return;
  silence_owed_ -= static_cast<double>(n);
  silence_.assign(n, 0);
  audio_->submit(silence_);
}

void PacedHost::wait_while_paused() {
  std::unique_lock lock(mutex_);
  if (!paused_) return;
  pause_reached_.store(true);
  const Pacer::WallClock::time_point now = Pacer::WallClock::now();
  silence_from_ = now - kSilenceLead;
  lock.unlock();
  feed_silence(now);
  lock.lock();
  while (paused_ && end_status_.load() < 0) {
    wake_.wait_for(lock, kPauseTick);
    lock.unlock();
    feed_silence(Pacer::WallClock::now());
    lock.lock();
  }
  pause_reached_.store(false);
  lock.unlock();
  restart_pacing();
}

void PacedHost::console_output(std::string_view bytes) {
  // Mirrored as it comes: the window's viewer may be watching the terminal
  // (or a pipe) too.
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
  end_if_asked();
}

void PacedHost::refresh(pc::Machine& machine, uint64_t frame_index) {
  end_if_asked();
  bool published_first = false;
  if (seeking_.load() && !control_.seeking(machine)) {
    // The seek's moment: play from this frame on. Its picture is published
    // before ShowControl ends the sound's fast-forward, which waits for the
    // chip's thread should it be behind, so that the picture is on the
    // screen meanwhile.
    seeking_.store(false);
    sound_on_ = true;
    show_first_ = true;
    published_first = scan_out(machine, frame_index) && frames_.publish();
    if (published_first && frame_ready_) frame_ready_();
  }
  control_.refresh(machine, frame_index);
  if (record_toggles_.load() > 0) {
    record_toggles_.fetch_sub(1);  // one a refresh: a start and a stop never meet
    recording_.toggle(machine, frame_index);
  }
  recording_.refresh(machine, frame_index);
  if (seeking_.load()) {
    // Flat out: nothing scanned out, paced or heard. The chip's samples are
    // not even made (ShowControl keeps the sound in fast-forward), unless a
    // Ctrl+R recording started during the seek takes them.
    if (recording_.status().recording) machine.fast_forward_audio(false);
    deliver_keys(machine);
    return;
  }
  if (show_first_) restart_pacing();
  // The frame is complete now; scan it out while there is time, show it
  // when it is due.
  const bool changed = scan_out(machine, frame_index);
  const bool fast = fast_asked_.load();
  if (fast != fast_) {
    fast_ = fast;
    sound_on_ = !fast;
    silence_from_ = Pacer::WallClock::now() - kSilenceLead;
    restart_pacing();
  }
  // The sound up to this refresh has gone to the sink already (audio()).
  const Pacer::Step step = pacer_.step(machine.clock().cycles(), Pacer::WallClock::now());
  if (step.reanchored && audio_) audio_->resync();
  if (step.sleep) sleep_until(step.until);
  end_if_asked();
  if (fast_) feed_silence(Pacer::WallClock::now());
  if (changed && frames_.publish() && frame_ready_) frame_ready_();
  if ((changed || published_first) && show_first_) wait_until_first_frame_taken();
  deliver_keys(machine);
  wait_while_paused();
  end_if_asked();
}

// The first frame after a seek is the moment the viewer asked for: the
// machine waits (a little at most) until the window has taken it, so that a
// slow turn of the window's loop never drops it for the next one, and the
// pacing starts afresh from there.
void PacedHost::wait_until_first_frame_taken() {
  show_first_ = false;
  const auto give_up = Pacer::WallClock::now() + kFirstFrameWait;
  while (!frames_.taken() && Pacer::WallClock::now() < give_up && end_status_.load() < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  restart_pacing();
}

void PacedHost::waiting_for_key(pc::Machine& machine) {
  end_if_asked();
  control_.waiting_for_key(machine);
  deliver_keys(machine);
  // Seeking, the prompt is answered at once, as the headless host does.
  if (seeking_.load() && control_.seeking(machine) && !machine.keyboard().waiting()) {
    machine.keyboard().push(kEnter);
  }
}

void PacedHost::audio(const int16_t* samples, size_t n) {
  control_.audio(samples, n);  // --record-audio
  recording_.audio(samples, n);
  if (audio_ && sound_on_) audio_->submit({samples, n});
}

}  // namespace host::window
