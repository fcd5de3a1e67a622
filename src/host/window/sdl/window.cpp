// The window's thread: SDL events, the picture on screen, closing.
#include "host/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "host/capture/ffmpeg_pipe.h"
#include "host/capture/hidden_temp.h"
#include "host/window/sdl/audio_device.h"
#include "host/window/sdl/display_loss.h"
#include "host/window/audio_stream.h"
#include "host/window/capture_folder.h"
#include "host/window/frame_exchange.h"
#include "host/window/paced_host.h"
#include "host/window/sdl/sdl_keys.h"
#include "host/run/signal_watch.h"
#include "host/window/sdl/video_output.h"

namespace host::window {

namespace {

using WallClock = std::chrono::steady_clock;

// The event loop wakes at least this often (signals, the end of the show).
constexpr int kTickMs = 50;
// After a second close or signal the program gets this long to reach a safe
// point before the process ends without it.
constexpr auto kEndGrace = std::chrono::seconds(1);
// Exit status for a second close of the window.
constexpr int kClosedStatus = 1;

constexpr const char* kHeadlessHint = "; run with --headless to play without a window";

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// The video drivers to try: the one named with SDL_VIDEODRIVER, or else
// the window systems DISPLAY and WAYLAND_DISPLAY name. SDL is never left to
// fall back to a driver that shows nothing (offscreen, dummy) or takes the
// console over (kmsdrm). Empty with `error` set when nothing is named.
std::string video_drivers(std::string* error) {
  if (env_set("SDL_VIDEODRIVER")) return std::getenv("SDL_VIDEODRIVER");
  std::string drivers;
  if (env_set("DISPLAY")) drivers = "x11";
  if (env_set("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
  if (drivers.empty() && error) {
    *error = std::string("no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)") + kHeadlessHint;
  }
  return drivers;
}

// What names the display, for messages.
std::string display_names() {
  std::string names;
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
    if (!env_set(name)) continue;
    if (!names.empty()) names += ", ";
    names += std::string(name) + "=" + std::getenv(name);
  }
  return names;
}

std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "unknown error" : text;
}

// SDL initialised for video for as long as it lives.
class SdlVideo {
 public:
  bool start(const std::string& drivers, std::string* error) {
    // Signals are SignalWatch's: SDL must not turn them into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Over the environment's SDL_VIDEODRIVER too, which SDL would otherwise
    // prefer even when empty (and then fall back to any driver at all).
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      if (error) *error = one_line(SDL_GetError());
      return false;
    }
    started_ = true;
    return true;
  }
  ~SdlVideo() {
    if (started_) SDL_Quit();
  }
  // The display is gone: SDL_Quit would close its other connections to
  // the dead server, which Xlib takes as fatal. The process ends soon;
  // SDL's state goes with it.
  void abandon() { started_ = false; }

 private:
  bool started_ = false;
};

// The event loop, and the probe that drives it without a person.
class WindowSession : public WindowProbe {
 public:
  WindowSession(VideoOutput& video, FrameExchange& frames, PacedHost& host, SignalWatch& signals,
                const WindowOptions& options, const AudioStream* sound, const AudioDevice& device)
      : video_(video),
        frames_(frames),
        host_(host),
        signals_(signals),
        options_(options),
        sound_(sound),
        device_(device) {}

  // Until `done`: events, signals, the newest frame on screen. Once the
  // display is lost, only signals and the end: nothing touches it again.
  void run(const std::atomic<bool>& done) {
    while (!done.load()) {
      if (!display_lost_ && DisplayLoss::lost()) lose_display();
      if (display_lost_) {
        drop_pending_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
      } else {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, kTickMs)) {
          handle(e);
          while (SDL_PollEvent(&e)) handle(e);
        }
      }
      int signal_number = 0;
      for (int n = signals_.take(&signal_number); n > 0; --n) interrupt(128 + signal_number);
      if (!display_lost_ && DisplayLoss::lost()) lose_display();
      if (!display_lost_) show_newest_frame();
      if (end_deadline_ && WallClock::now() > *end_deadline_) {
        // The program reached no safe point: end without it, leaving
        // nothing half-written.
        HiddenTemp::discard_all_held();
        std::fflush(stdout);
        std::_Exit(end_status_);
      }
    }
  }

  // The display went away while the show ran: nothing more may be drawn.
  bool display_lost() const { return display_lost_; }

  // ---- WindowProbe ----
  bool read_output(pc::Image& out) override {
    video_.draw();
    return video_.read_pixels(out);
  }
  const pc::Image* shown_picture() const override { return frames_.front_picture(); }
  uint64_t shown_frame_index() const override {
    const Frame* f = frames_.front();
    return f ? f->frame_index : 0;
  }
  bool fullscreen() const override { return video_.fullscreen(); }
  bool seeking() const override { return host_.seeking(); }
  bool paused() const override { return host_.pause_reached(); }
  HotkeyRecordingStatus recording() const override { return host_.recording(); }
  std::string last_screenshot() const override { return last_screenshot_; }
  WindowAudio audio() const override {
    WindowAudio a;
    if (sound_ == nullptr) return a;
    const AudioRing::Counters c = sound_->counters();
    a.playing = device_.is_open();
    a.driver = device_.driver();
    a.volume = sound_->volume();
    a.chip_samples = sound_->chip_samples();
    a.frames_played = c.played;
    a.underruns = c.underruns;
    a.frames_dropped = c.dropped;
    return a;
  }
  void close() override {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  }
  void expose() override {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = video_.window_id();
    SDL_PushEvent(&e);
  }
  void type_text(std::string_view utf8) override {
    // Text events carry up to 31 bytes; split between characters.
    constexpr size_t kMax = sizeof(SDL_TextInputEvent::text) - 1;
    while (!utf8.empty()) {
      size_t n = std::min(kMax, utf8.size());
      while (n < utf8.size() && n > 0 && (static_cast<uint8_t>(utf8[n]) & 0xC0) == 0x80) --n;
      if (n == 0) n = std::min(kMax, utf8.size());
      SDL_Event e{};
      e.type = SDL_TEXTINPUT;
      e.text.windowID = video_.window_id();
      std::memcpy(e.text.text, utf8.data(), n);
      SDL_PushEvent(&e);
      utf8.remove_prefix(n);
    }
  }
  void press_key(KeyId key, Modifiers mods) override {
    key_down(key, mods);
    key_up(key, mods);
  }
  void key_down(KeyId key, Modifiers mods) override { push_key(SDL_KEYDOWN, key, mods); }
  void key_up(KeyId key, Modifiers mods) override { push_key(SDL_KEYUP, key, mods); }

  // The status a second close or signal ended the run with, or -1.
  int forced_status() const { return end_deadline_ ? end_status_ : -1; }

 private:
  void handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        interrupt(kClosedStatus);
        break;
      case SDL_KEYDOWN: {
        const KeyId key = key_from_sdl(e.key.keysym.sym);
        const Modifiers mods = modifiers_from_sdl(e.key.keysym.mod);
        const HostAction action = host_action(key, mods);
        if (action != HostAction::kNone) {
          if (!e.key.repeat) act(action, key);
          break;
        }
        const KeyCodes codes = translate_key(key, mods);
        if (codes.count > 0) host_.type({codes.codes, codes.count});
        break;
      }
      case SDL_KEYUP:
        // Fast forward lasts while its key is held, whatever the modifiers
        // do meanwhile.
        if (fast_key_ != KeyId::kNone && key_from_sdl(e.key.keysym.sym) == fast_key_) end_fast_forward();
        break;
      case SDL_TEXTINPUT: {
        const std::vector<uint8_t> codes = text_to_codes(e.text.text);
        if (!codes.empty()) host_.type(codes);
        break;
      }
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            video_.redraw_all();  // the window's content may be gone
            dirty_ = true;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            end_fast_forward();  // its key-up goes elsewhere now
            break;
          default:
            break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
        video_.redraw_all();
        dirty_ = true;
        break;
      case SDL_RENDER_DEVICE_RESET:
        video_.drop_textures();
        if (const pc::Image* picture = frames_.front_picture()) video_.upload(*picture);
        dirty_ = true;
        break;
      default:
        break;  // among them the frame-ready wake: frames are taken after the events
    }
  }

  // The newest frame uploaded and drawn, the title, the probe's turn, then
  // the picture presented.
  void show_newest_frame() {
    if (const Frame* frame = frames_.take()) {
      video_.upload(*frame);
      dirty_ = true;
    }
    const bool draw = dirty_ && !video_.hidden();
    if (draw) video_.draw();
    show_state_in_title();
    if (options_.on_tick) options_.on_tick(*this);
    if (draw) {
      video_.present();  // waits for the vertical blank
      dirty_ = false;
    }
  }

  // As a close of the window: the show's own shutdown runs and the
  // recordings are completed; the display is not touched again.
  void lose_display() {
    display_lost_ = true;
    std::fprintf(stderr,
                 "moonvale: lost the window on %s (its X connection broke, or the window was destroyed); the show "
                 "ends as after a close\n",
                 display_names().c_str());
    interrupt(kClosedStatus);
  }

  // Events the machine's thread still pushes (frame-ready wakes), taken off
  // the queue without asking the dead display for more.
  static void drop_pending_events() {
    SDL_Event events[64];
    while (SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 64) {
    }
  }

  void push_key(Uint32 type, KeyId key, Modifiers mods) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = video_.window_id();
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sdl_keycode_of(key);
    e.key.keysym.scancode = SDL_GetScancodeFromKey(e.key.keysym.sym);
    e.key.keysym.mod = sdl_keymod_of(mods);
    SDL_PushEvent(&e);
  }

  // A host hotkey was pressed (key repeat is not passed here).
  void act(HostAction action, KeyId key) {
    switch (action) {
      case HostAction::kToggleFullscreen:
        video_.set_fullscreen(!video_.fullscreen());
        dirty_ = true;
        break;
      case HostAction::kPause:
        host_.toggle_pause();
        break;
      case HostAction::kFastForward:
        fast_key_ = key;
        host_.set_fast_forward(true);
        break;
      case HostAction::kScreenshot:
        screenshot();
        break;
      case HostAction::kRecord:
        host_.toggle_recording();
        break;
      case HostAction::kNone:
        break;
    }
  }

  void end_fast_forward() {
    if (fast_key_ == KeyId::kNone) return;
    fast_key_ = KeyId::kNone;
    host_.set_fast_forward(false);
  }

  // The picture on show, as --screenshot writes it, into the capture folder.
  // A failure is one line; the show goes on.
  void screenshot() {
    last_screenshot_.clear();
    const pc::Image* picture = frames_.front_picture();
    if (picture == nullptr) {
      std::fprintf(stderr, "moonvale: no screenshot: nothing is on show yet\n");
      return;
    }
    std::string path, error;
    if (!save_screenshot(options_.capture_dir, *picture, std::time(nullptr), &path, &error)) {
      std::fprintf(stderr, "moonvale: %s\n", error.c_str());
      return;
    }
    last_screenshot_ = path;
    std::fprintf(stderr, "moonvale: screenshot %s\n", path.c_str());
  }

  // The window's title says what the host is doing besides playing.
  void show_state_in_title() {
    std::string title = "moonvale";
    if (host_.seeking()) title += " - seeking";
    if (host_.pause_reached()) title += " - paused";
    if (fast_key_ != KeyId::kNone) title += " - fast forward";
    if (host_.recording().recording) title += " - recording";
    if (title == title_) return;
    title_ = title;
    if (SDL_Window* window = SDL_GetWindowFromID(video_.window_id())) SDL_SetWindowTitle(window, title.c_str());
  }

  // A close or a signal: the first presses Escape (held until the program
  // ends), any later one ends the program with `status_if_again`.
  void interrupt(int status_if_again) {
    if (++interrupts_ == 1) {
      host_.hold_escape();
      return;
    }
    if (end_deadline_) return;
    end_status_ = status_if_again;
    end_deadline_ = WallClock::now() + kEndGrace;
    host_.end_program(status_if_again);
  }

  VideoOutput& video_;
  FrameExchange& frames_;
  PacedHost& host_;
  SignalWatch& signals_;
  const WindowOptions& options_;
  const AudioStream* sound_;  // nullptr: no sound
  const AudioDevice& device_;
  bool dirty_ = true;
  KeyId fast_key_ = KeyId::kNone;  // the fast forward key held
  std::string last_screenshot_;
  std::string title_ = "moonvale";
  int interrupts_ = 0;
  int end_status_ = 0;
  bool display_lost_ = false;
  std::optional<WallClock::time_point> end_deadline_;
};

// Opens the sound for the window's options and hands it to the host; false
// (after one warning) when the show goes on silent.
bool start_sound(const WindowOptions& options, AudioStream& sound, AudioDevice& device, PacedHost& host) {
  const AudioPlan plan = plan_audio(options.mute, options.volume, options.pace);
  if (!plan.play) {
    if (plan.why_not) std::fprintf(stderr, "moonvale: no sound: %s\n", plan.why_not);
    return false;
  }
  std::string why;
  if (!sound.open(plan, &why) || !device.open(sound, &why)) {
    std::fprintf(stderr, "moonvale: no sound: %s; the show goes on without it\n", why.c_str());
    return false;
  }
  host.set_audio_sink(&sound);
  return true;
}

// The window's objects once its display is lost: never destroyed (their
// destructor would tear the window down), but still reachable, so that a
// leak checker does not count them.
void abandon_video(std::unique_ptr<VideoOutput> video) {
  static auto* abandoned = new std::vector<VideoOutput*>;
  abandoned->push_back(video.release());
}

}  // namespace

int run_window(pc::MachineConfig config, ShowControl& control, const WindowOptions& options,
               const std::function<int()>& program, std::string* error, const FinishRun& finish) {
  std::string why;
  const std::string drivers = video_drivers(&why);
  if (drivers.empty()) {
    if (error) *error = why;
    return -1;
  }
  SdlVideo sdl;
  if (!sdl.start(drivers, &why)) {
    if (error) *error = "cannot open a window on " + display_names() + " (" + why + ")" + kHeadlessHint;
    return -1;
  }
  auto owned_video = std::make_unique<VideoOutput>();
  VideoOutput& video = *owned_video;
  if (!video.open({options.width, options.height, options.fullscreen, options.scale, options.renderer}, &why)) {
    if (error) *error = one_line(why) + kHeadlessHint;
    return -1;
  }
  SDL_StartTextInput();
  // A display lost from now on ends the show as a close does.
  DisplayLoss::watch(SDL_GetWindowFromID(video.window_id()));

  // Frames ready are announced with an event of our own, which wakes the
  // loop from its wait; without one the loop finds them at its next tick.
  const Uint32 wake_event = SDL_RegisterEvents(1);
  std::function<void()> wake;
  if (wake_event != static_cast<Uint32>(-1)) {
    wake = [wake_event] {
      if (DisplayLoss::lost()) return;  // pushing one asks the display to wake the loop
      SDL_Event e{};
      e.type = wake_event;
      SDL_PushEvent(&e);
    };
  }

  FrameExchange frames;
  PacedHost host(control, frames, options.pace, wake);
  host.set_indexed_frames(video.software());  // the software path applies the palette as it scales
  pc::Machine machine(std::move(config), &host);

  // Sound: a missing device costs one warning, and the show goes on silent.
  AudioStream sound;
  AudioDevice device;
  const bool sounding = start_sound(options, sound, device, host);
  // The chip's samples from power-on, heard or not: a seek or a Ctrl+R
  // recording then hears the chip as a run from the start does.
  machine.enable_audio(true);
  host.configure_recording(options.capture_dir, options.capture,
                           options.capture_format.value_or(
                               capture_video_format(options.capture, !FfmpegPipe::find_ffmpeg().empty())));
  SignalWatch signals;
  std::atomic<bool> done{false};
  pc::RunResult result;
  std::thread worker;
  try {
    worker = std::thread([&] {
      result = machine.run(program);
      done.store(true);
      if (wake) wake();
    });
  } catch (const std::system_error& e) {
    if (error) *error = std::string("cannot start the machine's thread: ") + e.what();
    return -1;
  }

  WindowSession session(video, frames, host, signals, options, sounding ? &sound : nullptr, device);
  session.run(done);
  worker.join();
  host.finish(machine);
  device.close();
  std::fflush(stdout);
  if (session.display_lost()) {
    // Tearing the window down would wait on the dead display for replies
    // that never come, or meet its loss again: it is left as it is, and
    // goes with the process.
    abandon_video(std::move(owned_video));
    sdl.abandon();
  } else {
    video.close();
  }
  const int status = finish ? finish(machine, result) : result.exit_status;
  // A second close or signal's status stands, whatever completing the
  // recordings met.
  if (session.forced_status() >= 0) return session.forced_status();
  return SignalWatch::second_status() >= 0 ? SignalWatch::second_status() : status;
}

}  // namespace host::window
