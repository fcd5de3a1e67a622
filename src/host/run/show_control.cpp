#include "host/run/show_control.h"

#include "host/capture/png_writer.h"

namespace host {

namespace {

// A screenshot replaces nothing but a regular file of its name.
OutputFile::Options screenshot_file() {
  OutputFile::Options options;
  options.verb = "write";
  options.regular_only = true;
  return options;
}

}  // namespace

ShowControl::ShowControl(ShowOptions options) : options_(std::move(options)) {
  for (const Screenshot& shot : options_.screenshots) shots_.push_back({shot});
  if (options_.seek) seek_cycle_ = UINT64_MAX;
}

bool ShowControl::start_recording(std::string* error) {
  // A screenshot's name is refused before the show, as a recording's is
  // (and looked at again when it is written).
  for (const Screenshot& shot : options_.screenshots) {
    if (OutputFile::check(shot.path, screenshot_file(), error) == OutputFile::Kind::kRefused) return false;
  }
  if (!options_.record.any()) return true;
  if (!recorder_.open(options_.record, error)) return false;
  recorder_.set_start(seek_cycle_);
  return true;
}

bool ShowControl::finish_recording(const pc::Machine& machine, std::string* error) {
  if (recorder_.failed()) {
    if (error) *error = recorder_.error();
    return false;
  }
  return recorder_.close(machine, error);
}

bool ShowControl::seeking(const pc::Machine& machine) const {
  return options_.seek && machine.clock().cycles() < seek_cycle_;
}

double ShowControl::show_seconds(const pc::Machine& machine) const {
  if (!clock_start_) return -1;
  return static_cast<double>(machine.clock().cycles() - *clock_start_) / static_cast<double>(pc::kPitHz);
}

void ShowControl::audio(const int16_t* samples, size_t n) { recorder_.audio(samples, n); }

bool ShowControl::start(std::string* error) {
  if (options_.trace_path.empty()) return true;
  return trace_.open(options_.trace_path, options_.trace_opl, error);
}

bool ShowControl::finish(const pc::Machine& machine, int exit_code, std::string* error) {
  trace_.exit(machine, exit_code);
  return trace_.close(error);
}

std::optional<uint64_t> ShowControl::resolve(const ShowMoment& spec) const {
  return spec.cycle_in(clock_start_, scene_start_);
}

void ShowControl::update_due(pc::Machine& machine) {
  for (Pending& p : shots_) {
    if (p.due_cycle == UINT64_MAX) {
      if (auto due = resolve(p.shot.when)) p.due_cycle = *due;
    }
  }
  if (options_.seek && seek_cycle_ == UINT64_MAX) {
    if (auto due = resolve(*options_.seek)) {
      seek_cycle_ = *due;
      recorder_.set_start(seek_cycle_);
    }
  }
  if (options_.stop_after && !stop_pressed_ && stop_cycle_ == UINT64_MAX) {
    if (auto due = resolve(*options_.stop_after)) {
      stop_cycle_ = *due;
      machine.set_alarm(stop_cycle_);
    }
  }
}

void ShowControl::event(pc::Machine& machine, const pc::MachineEvent& e) {
  trace_.event(machine, e);
  recorder_.event(machine, e);
  if (e.kind == pc::MachineEvent::Kind::kScene) scene_ = e.value;
  if (e.kind == pc::MachineEvent::Kind::kClockStart) {
    clock_start_ = machine.clock().cycles();
    update_due(machine);
  } else if (e.kind == pc::MachineEvent::Kind::kScene && e.value >= 0 && e.value < DOS_SCENE_COUNT &&
             !scene_start_[e.value]) {
    scene_start_[e.value] = machine.clock().cycles();
    update_due(machine);
  }
}

void ShowControl::alarm(pc::Machine& machine) {
  if (stop_pressed_ || machine.clock().cycles() < stop_cycle_) return;
  stop_pressed_ = true;
  machine.keyboard().push(pc::kKeyEscape);
}

void ShowControl::capture(pc::Machine& machine, uint64_t frame_index, Pending& pending) {
  pending.done = true;
  machine.vga().scan_out(image_, frame_index);
  std::string error;
  if (!write_png(pending.shot.path, image_, screenshot_file(), &error)) errors_.push_back(error);
}

std::vector<std::string> ShowControl::screenshots_not_taken() const {
  std::vector<std::string> lines;
  for (const Pending& p : shots_) {
    if (p.done) continue;
    const ShowMoment& when = p.shot.when;
    std::string moment = when.kind == ShowMoment::Kind::kPrompt ? "the key prompt" : when.to_string();
    std::string why = "the program ended before " + moment;
    if (when.kind == ShowMoment::Kind::kSceneOffset && !scene_start_[when.scene]) {
      why += " (scene " + std::to_string(when.scene) + " was never set up)";
    } else if (when.kind == ShowMoment::Kind::kShowTime && !clock_start_) {
      why += " (the music clock never started)";
    }
    lines.push_back("screenshot " + p.shot.path + " was not taken: " + why);
  }
  return lines;
}

void ShowControl::refresh(pc::Machine& machine, uint64_t frame_index) {
  const uint64_t now = machine.clock().cycles();
  // Before the --seek moment nothing takes the chip's samples (the
  // recordings start there): they are not made, and the chip's state is
  // carried over them exactly, on a thread of its own while the machine
  // runs on; the seek's moment waits for that thread. Set only when it
  // changes, so that a host may have the samples made all the same (the
  // window does for a Ctrl+R recording started during a seek).
  if (seeking(machine) != audio_fast_forward_) {
    audio_fast_forward_ = !audio_fast_forward_;
    machine.fast_forward_audio_thread(true);
    machine.fast_forward_audio(audio_fast_forward_);
  }
  for (Pending& p : shots_) {
    if (!p.done && p.due_cycle <= now) capture(machine, frame_index, p);
  }
  if (recorder_.active()) {
    recorder_.refresh(machine, frame_index);
  }
  // A recording that cannot go on stops the show (the failure is reported
  // by finish_recording): Escape, again whenever the program has taken it,
  // until the program ends.
  if (recorder_.failed() && !machine.keyboard().waiting()) machine.keyboard().push(pc::kKeyEscape);
}

void ShowControl::waiting_for_key(pc::Machine& machine) {
  for (Pending& p : shots_) {
    if (!p.done && p.shot.when.kind == ShowMoment::Kind::kPrompt) {
      capture(machine, pc::VgaTiming::frame_index(machine.clock().cycles()), p);
    }
  }
}

}  // namespace host
