// The window's seek on its machine side: the sound PacedHost hands the
// audio sink from the seek's moment on is, sample for sample, what a run that
// made every sample from power-on makes there, though the chip was
// fast-forwarded over the seek on a thread of its own; a Ctrl+R recording
// started during the seek makes the chip's samples again from there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "host/run/show_control.h"
#include "host/window/audio_sink.h"
#include "host/window/frame_exchange.h"
#include "host/window/paced_host.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "support/temp_dir.h"

namespace {

constexpr uint8_t kEscape = 27;

void opl(uint8_t reg, uint8_t value) {
  outp(0x388, reg);
  outp(0x389, value);
}

// A tune on the chip, one change a refresh: six voices with feedback (their
// feedback changed now and then), rhythm mode with a drum every few
// refreshes, vibrato and tremolo. Ends at Escape.
int tune() {
  dos_mark_scene(0);
  opl(0x01, 0x20);
  opl(0xBD, 0xE0);
  for (uint8_t ch = 0; ch < 9; ++ch) {
    const auto m = static_cast<uint8_t>(8 * (ch / 3) + ch % 3);
    opl(static_cast<uint8_t>(0xC0 + ch), static_cast<uint8_t>(((1 + ch % 7) << 1) | (ch == 4 ? 1 : 0)));
    opl(static_cast<uint8_t>(0x20 + m), static_cast<uint8_t>(0x60 | (1 + ch % 4)));
    opl(static_cast<uint8_t>(0x23 + m), 0xC1);
    opl(static_cast<uint8_t>(0x40 + m), static_cast<uint8_t>(0x10 + ch));
    opl(static_cast<uint8_t>(0x43 + m), 0x00);
    opl(static_cast<uint8_t>(0x60 + m), 0xF3);
    opl(static_cast<uint8_t>(0x63 + m), 0xC4);
    opl(static_cast<uint8_t>(0x80 + m), 0x24);
    opl(static_cast<uint8_t>(0x83 + m), 0x36);
    opl(static_cast<uint8_t>(0xE0 + m), static_cast<uint8_t>(ch & 3));
  }
  uint32_t seed = 12345;
  for (uint32_t n = 0;; ++n) {
    while (inp(0x3DA) & 0x08) {
    }
    while (!(inp(0x3DA) & 0x08)) {
    }
    seed = seed * 1103515245u + 12345u;
    const auto ch = static_cast<uint8_t>(n % 6);
    const uint32_t fnum = 300 + (seed >> 8) % 400;
    const uint32_t block = 2 + (seed >> 20) % 4;
    opl(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>((block << 2) | (fnum >> 8)));
    opl(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnum));
    opl(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x20 | (block << 2) | (fnum >> 8)));
    if (n % 3 == 0) opl(0xBD, static_cast<uint8_t>(0xE0 | (1 << (n / 3 % 5))));
    if (n % 50 == 0) opl(static_cast<uint8_t>(0xC0 + ch), static_cast<uint8_t>((seed >> 4) & 0x0F));
    if (kbhit() && getch() == kEscape) return 0;
  }
}

// Every sample the machine makes from power-on, Escape pressed after
// `frames` refreshes.
class PlayedThrough : public pc::MachineHost {
 public:
  explicit PlayedThrough(uint64_t frames) : frames_(frames) {}
  void console_output(std::string_view) override {}
  void refresh(pc::Machine& machine, uint64_t frame_index) override {
    if (frame_index == frames_) machine.keyboard().push(kEscape);
  }
  void waiting_for_key(pc::Machine&) override {}
  void audio(const int16_t* s, size_t n) override { samples.insert(samples.end(), s, s + n); }
  std::vector<int16_t> samples;

 private:
  uint64_t frames_;
};

// What the window's audio device would get, and the index of its first
// sample among the chip's.
class HeardSink : public host::window::AudioSink {
 public:
  void submit(std::span<const int16_t> s) override {
    if (samples.empty() && !s.empty()) first = machine->opl_audio().next_sample() - s.size();
    samples.insert(samples.end(), s.begin(), s.end());
  }
  void resync() override {}
  const pc::Machine* machine = nullptr;
  uint64_t first = 0;
  std::vector<int16_t> samples;
};

struct Heard {
  uint64_t first = 0;
  std::vector<int16_t> samples;
};

// The window's machine thread seeking to 2 s after the scene mark and
// stopping a second later; with `record_during_the_seek` Ctrl+R is pressed
// before the first refresh, so a recording runs through the seek.
Heard seek_in_a_window(bool record_during_the_seek, const std::string& capture_dir) {
  host::ShowOptions options;
  options.seek = host::ShowMoment::parse("scene0+2", false);
  options.stop_after = host::ShowMoment::parse("scene0+3", false);
  host::ShowControl control(options);
  host::window::FrameExchange frames;
  host::window::PacedHost side(control, frames, 100.0, nullptr);
  HeardSink sink;
  side.set_audio_sink(&sink);
  host::RecordOptions record;
  record.video_width = 32;
  record.video_height = 24;
  side.configure_recording(capture_dir, record, host::VideoFormat::kY4m);
  if (record_during_the_seek) side.toggle_recording();
  pc::Machine machine(pc::MachineConfig{}, &side);
  sink.machine = &machine;
  machine.enable_audio(true);
  machine.run(tune);
  side.finish(machine);
  return {sink.first, sink.samples};
}

TEST(WindowSeekSound, TheSoundFromTheMomentOnIsThatOfARunThatMadeEverySample) {
  PlayedThrough full(5 * 70);
  {
    pc::Machine machine(pc::MachineConfig{}, &full);
    machine.enable_audio(true);
    machine.run(tune);
  }
  for (const bool record : {false, true}) {
    SCOPED_TRACE(record ? "recording from the seek's start" : "nothing recording");
    test::TempDir captures;
    const Heard heard = seek_in_a_window(record, captures.path().string());
    // The sound starts at the seek's moment, two seconds in, and goes on
    // for the second up to the stop.
    EXPECT_GT(heard.first, static_cast<uint64_t>(2 * pc::Opl2Audio::kSampleRateHz));
    ASSERT_GT(heard.samples.size(), static_cast<size_t>(0.9 * pc::Opl2Audio::kSampleRateHz));
    ASSERT_LE(heard.first + heard.samples.size(), full.samples.size());
    const std::vector<int16_t> want(full.samples.begin() + static_cast<ptrdiff_t>(heard.first),
                                    full.samples.begin() + static_cast<ptrdiff_t>(heard.first + heard.samples.size()));
    EXPECT_TRUE(heard.samples == want);
  }
}

}  // namespace
