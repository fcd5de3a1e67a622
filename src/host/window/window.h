// window.h - the show in a window: the window host's one entry point.
// Needs no SDL to include.
//
// run_window() opens a window, runs the program on a machine on a second
// thread, and shows each complete emulated frame until the program ends;
// then it closes the window. See docs/WINDOW.md for what the viewer gets
// (scaling, pacing, keys, exit statuses) and docs/AUDIO.md for the sound.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/capture/recorder.h"
#include "host/window/hotkey_recording.h"
#include "host/window/key_map.h"
#include "host/window/renderer_choice.h"
#include "host/window/scaling.h"
#include "host/run/show_control.h"
#include "pc/image.h"
#include "pc/machine.h"

namespace host::window {

// The window's sound, for code that looks at a running window.
struct WindowAudio {
  bool playing = false;      // a device is open and the machine makes sound
  std::string driver;        // the audio driver in use
  int volume = 0;            // 0-100, as applied to the samples
  uint64_t chip_samples = 0; // chip samples received from the machine
  uint64_t frames_played = 0;  // 48 kHz frames of sound handed to the device
  uint64_t underruns = 0;
  uint64_t frames_dropped = 0;
};

// The window as the user would work it, for code that drives a window
// without a person (tests, automation). Valid only inside
// WindowOptions::on_tick.
class WindowProbe {
 public:
  virtual ~WindowProbe() = default;

  // The window's content as it is about to be shown, drawn afresh: RGB at
  // the output's pixel size. False when the renderer cannot read back.
  virtual bool read_output(pc::Image& out) = 0;
  // The emulated picture on show (nullptr before the first), and the
  // machine refresh it comes from.
  virtual const pc::Image* shown_picture() const = 0;
  virtual uint64_t shown_frame_index() const = 0;
  virtual bool fullscreen() const = 0;
  // The sound as it stands (see WindowAudio).
  virtual WindowAudio audio() const = 0;
  // Still running flat out up to --seek's moment.
  virtual bool seeking() const = 0;
  // The machine is held by a pause (Ctrl+P).
  virtual bool paused() const = 0;
  // The hotkey recording (Ctrl+R).
  virtual HotkeyRecordingStatus recording() const = 0;
  // The file the last screenshot hotkey (Ctrl+S) wrote ("" for none, or
  // when it failed).
  virtual std::string last_screenshot() const = 0;

  // The events a window system would deliver:
  virtual void close() = 0;                                        // the close button
  virtual void expose() = 0;                                       // uncovered: drawn whole again
  virtual void type_text(std::string_view utf8) = 0;               // typed characters
  virtual void press_key(KeyId key, Modifiers mods = {}) = 0;      // a key that types nothing: down, up
  virtual void key_down(KeyId key, Modifiers mods = {}) = 0;       // ... held
  virtual void key_up(KeyId key, Modifiers mods = {}) = 0;         // ... let go
};

struct WindowOptions {
  int width = 0;  // window size in screen units; 0 x 0: chosen for the screen
  int height = 0;
  bool fullscreen = false;  // at the desktop's resolution
  ScaleMode scale = ScaleMode::kSharp;
  RendererChoice renderer = RendererChoice::kAuto;  // the presentation path
  double pace = 1.0;  // virtual seconds per wall second
  bool mute = false;  // no sound: no audio device (the chip's samples are still made, for Ctrl+R)
  int volume = 100;   // 0-100: the sound's amplitude in per cent
  // Where Ctrl+S and Ctrl+R write (made on first use).
  std::string capture_dir = "moonvale-captures";
  // Ctrl+R's picture settings (size, rate, chroma; the paths are chosen).
  RecordOptions capture;
  // Ctrl+R's video; unset: capture_video_format() with ffmpeg if installed.
  std::optional<VideoFormat> capture_format;
  // Called on the window's thread once each pass of its event loop (at least
  // every 50 ms), after new frames and events were handled.
  std::function<void(WindowProbe&)> on_tick;
};

// Called on the window's thread after the program has ended and the window
// is closed, with the machine still there; returns the process exit status.
using FinishRun = std::function<int(const pc::Machine& machine, const pc::RunResult& result)>;

// Runs `program` on a machine made from `config`, showing it in a window.
// Returns the process exit status: `finish`'s result, or without one the
// program's exit status (see docs/WINDOW.md for closing and signals).
// Returns -1 with `error` set (one line, suggesting --headless) when no
// window can be opened; nothing has run then.
int run_window(pc::MachineConfig config, ShowControl& control, const WindowOptions& options,
               const std::function<int()>& program, std::string* error, const FinishRun& finish = {});

}  // namespace host::window
