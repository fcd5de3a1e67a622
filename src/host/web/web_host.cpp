/*
 * Steers one run of the machine from inside the program's own calls, switching between flat out
 * and being held to the page's sound queue. Page requests are only noted in fields;
 * take_requests() acts on them at a refresh, a key wait or after a sleep, and ends a run by
 * throwing pc::ProcessExit. In refresh() requests come first, then captures, then the branch on
 * state_ that decides whether the picture is handed over. event() records the clock and scene
 * starts that resolve() needs to turn a moment into a machine cycle.
 */
#include "host/web/web_host.h"

#include <algorithm>
#include <utility>

#include "pc/opl2_audio.h"

namespace host::web {

namespace {

constexpr double kRateHz = pc::Opl2Audio::kSampleRateHz;

bool same_picture(const pc::Image& a, const pc::Image& b) {
  return a.width == b.width && a.height == b.height && a.aspect_w == b.aspect_w && a.aspect_h == b.aspect_h &&
         a.rgb == b.rgb;
}

}  // namespace

// hash_ reads plan_, not the moved-from plan, which relies on plan_ being declared before hash_.
// The captures move to captures_, so a plan copied for a restart does not bring back ones already
// taken.
WebHost::WebHost(PageLink& page, RunPlan plan) : page_(page), plan_(std::move(plan)), hash_(plan_.hash_samples) {
  captures_ = std::move(plan_.captures);
  plan_.captures.clear();
  if (plan_.seek) {
    seek_ = plan_.seek;
    state_ = PlayState::kSeeking;
  }
  page_.state(state_);
  last_turn_ms_ = page_.now_ms();
}

void WebHost::set_state(pc::Machine& machine, PlayState state) {
  if (state != state_) {
    state_ = state;
    page_.state(state);
  }
  follow_sound(machine);
}

void WebHost::follow_sound(pc::Machine& machine) {
  // With a hash limit of 0 the hash counts as complete from the start, so the first flat-out
  // refresh already skips the sound.
  const bool skip = flat_out() && hash_.complete();
  if (skip == sound_skipped_) return;
  sound_skipped_ = skip;
  // Carried to the present first, so that the first sample made again is
  // the one at the moment the machine plays from.
  if (!skip) machine.flush_audio();
  machine.fast_forward_audio(skip);
}

std::optional<uint64_t> WebHost::resolve(const ShowMoment& when) const {
  return when.cycle_in(clock_start_, scene_start_);
}

FrameInfo WebHost::info(const pc::Machine& machine, uint64_t frame_index) const {
  FrameInfo i;
  i.frame_index = frame_index;
  i.scene = scene_;
  if (clock_start_) {
    i.show_seconds = static_cast<double>(machine.clock().cycles() - *clock_start_) / static_cast<double>(pc::kPitHz);
  }
  return i;
}

void WebHost::take_requests(pc::Machine& machine) {
  for (uint8_t code : typed_) machine.keyboard().push(code);
  typed_.clear();
  if (end_asked_) {
    end_asked_ = false;
    throw pc::ProcessExit{0};
  }
  if (!seek_asked_) return;
  const ShowMoment when = *seek_asked_;
  seek_asked_.reset();
  // A moment whose clock or scene start is not known yet gives no cycle and counts as ahead, so
  // the machine seeks forward to it.
  const std::optional<uint64_t> due = resolve(when);
  if (due && *due <= machine.clock().cycles()) {
    // Behind the machine: a fresh run from power-on goes there.
    RunPlan fresh = plan_;
    fresh.answer_prompt = true;
    fresh.seek = when;
    fresh.captures = captures_;
    restart_ = fresh;
    throw pc::ProcessExit{0};
  }
  seek_ = when;
  set_state(machine, PlayState::kSeeking);
}

void WebHost::take_captures(pc::Machine& machine, uint64_t frame_index, bool at_prompt) {
  if (captures_.empty()) return;
  const uint64_t now = machine.clock().cycles();
  for (auto it = captures_.begin(); it != captures_.end();) {
    bool due = false;
    if (it->when.kind == ShowMoment::Kind::kPrompt) {
      due = at_prompt;
    } else if (const std::optional<uint64_t> at = resolve(it->when)) {
      due = *at <= now;
    }
    if (!due) {
      ++it;
      continue;
    }
    machine.vga().scan_out(shot_, frame_index);
    page_.captured(it->id, shot_, info(machine, frame_index));
    it = captures_.erase(it);
  }
}

void WebHost::hand_over(pc::Machine& machine, uint64_t frame_index) {
  machine.vga().scan_out(picture_, frame_index);
  const bool changed = !same_picture(picture_, shown_);
  // Swapping keeps the old buffer as scratch for the next scan and leaves shown_ as the picture
  // the page has; when nothing changed, shown_ equals the new scan anyway.
  if (changed) std::swap(picture_, shown_);
  page_.frame(shown_, info(machine, frame_index), changed);
}

void WebHost::turn_if_due(pc::Machine& machine, uint64_t frame_index) {
  const double now = page_.now_ms();
  if (now - last_turn_ms_ < kTurnMs) return;
  // Starting, the page shows the log as it grows; seeking, nothing.
  if (state_ == PlayState::kStarting) hand_over(machine, frame_index);
  page_.sleep_ms(0);
  last_turn_ms_ = page_.now_ms();
  take_requests(machine);
}

void WebHost::wait_for_the_page(pc::Machine& machine) {
  for (;;) {
    const double excess = page_.queued_samples() - kQueueSeconds * kRateHz;
    if (excess <= 0) return;
    // With 0.3 s queued the excess is 0.1 s, or 100 ms, cut to a 50 ms sleep; then requests are
    // taken and the queue is measured again.
    page_.sleep_ms(std::min(excess / kRateHz * 1000.0, kMaxWaitMs));
    take_requests(machine);
    if (flat_out()) return;  // a seek was asked for
  }
}

void WebHost::finish(pc::Machine& machine) {
  hand_over(machine, pc::VgaTiming::frame_index(machine.clock().cycles()));
}

void WebHost::console_output(std::string_view bytes) { page_.console(bytes); }

void WebHost::refresh(pc::Machine& machine, uint64_t frame_index) {
  // The hash can fill up in the middle of a flat-out run, with no change of state to trigger the
  // switch, so it is checked at each refresh.
  follow_sound(machine);
  take_requests(machine);
  take_captures(machine, frame_index, false);
  if (state_ == PlayState::kSeeking) {
    const std::optional<uint64_t> due = resolve(*seek_);
    if (!due || machine.clock().cycles() < *due) {
      turn_if_due(machine, frame_index);
      return;
    }
    // The moment: play from this refresh on.
    seek_.reset();
    set_state(machine, PlayState::kPlaying);
    // Comes after set_state(), whose flush may already pass samples on to the page, so that these
    // are forgotten too.
    page_.resync();
  }
  if (state_ == PlayState::kStarting) {
    turn_if_due(machine, frame_index);
    return;
  }
  hand_over(machine, frame_index);
  wait_for_the_page(machine);
}

void WebHost::waiting_for_key(pc::Machine& machine) {
  take_requests(machine);
  const uint64_t frame_index = pc::VgaTiming::frame_index(machine.clock().cycles());
  take_captures(machine, frame_index, true);
  if (machine.keyboard().waiting()) return;
  // A seek answers any key wait that has no key queued. state_ stays kSeeking, because the key
  // event only moves on from kPrompt or kStarting.
  if (state_ == PlayState::kSeeking || plan_.answer_prompt) {
    machine.keyboard().push(pc::kKeyEnter);
    return;
  }
  if (state_ == PlayState::kStarting) {
    // From here on the machine keeps the page's time.
    set_state(machine, PlayState::kPrompt);
    page_.resync();
    hand_over(machine, frame_index);
  }
}

void WebHost::audio(const int16_t* samples, size_t n) {
  hash_.add(samples, n);
  if (!flat_out()) page_.audio(samples, n);
}

void WebHost::event(pc::Machine& machine, const pc::MachineEvent& e) {
  using Kind = pc::MachineEvent::Kind;
  switch (e.kind) {
    case Kind::kClockStart:
      clock_start_ = machine.clock().cycles();
      break;
    case Kind::kScene:
      scene_ = e.value;
      // Only a scene's first set-up is recorded, so a moment relative to it keeps its meaning if
      // the scene is set up again.
      if (e.value >= 0 && e.value < DOS_SCENE_COUNT && !scene_start_[e.value]) {
        scene_start_[e.value] = machine.clock().cycles();
        page_.scene_start(e.value, info(machine, 0).show_seconds);
      }
      break;
    case Kind::kPit:
      page_.timer_divisor(e.value);
      break;
    case Kind::kKey:
      // The prompt's key was read: the show starts (the answered prompt
      // of a start at once goes straight from starting to playing).
      if (state_ == PlayState::kPrompt || state_ == PlayState::kStarting) {
        if (state_ == PlayState::kStarting) page_.resync();
        set_state(machine, PlayState::kPlaying);
      }
      break;
    default:
      break;
  }
}

}  // namespace host::web
