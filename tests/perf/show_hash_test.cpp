// The built-in show run headless in-process, with a hash of every emulated
// frame as the monitor shows it, every sound sample and every event the
// machine reports (chip writes included). The constants were taken before
// any change to the virtual PC's speed: an optimisation must leave every one
// of them as it is. A change to the built-in asset set changes them on
// purpose, and they are then taken again: last for the tunnel's credits
// picture, upscroll.pcx, whose new pixels change the tunnel's frames and
// whose smaller file loads sooner: the music clock starts 6.4 ms earlier,
// so every later event, chip write and sample moves against the machine's
// cycles.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/builtin_assets.h"
#include "host/run/show_control.h"
#include "host/run/show_moment.h"
#include "pc/image.h"
#include "pc/machine.h"
#include "support/test_machine.h"

namespace {

// 64-bit hash of a byte stream: four lanes of 64-bit words mixed by
// multiplication, folded into one value per call.
class Hash {
 public:
  void bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t lane[4] = {h_, h_ ^ 0x9e3779b97f4a7c15ULL, h_ + 0x632be59bd9b4e019ULL, ~h_};
    while (n >= 32) {
      for (int i = 0; i < 4; ++i) {
        uint64_t w;
        std::memcpy(&w, p + 8 * i, 8);
        lane[i] = (lane[i] ^ w) * 0x9fb21c651e98df25ULL;
        lane[i] ^= lane[i] >> 31;
      }
      p += 32;
      n -= 32;
    }
    h_ = lane[0];
    for (int i = 1; i < 4; ++i) word(lane[i]);
    while (n >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      word(w);
      p += 8;
      n -= 8;
    }
    if (n) {
      uint64_t w = 0;
      std::memcpy(&w, p, n);
      word(w ^ (static_cast<uint64_t>(n) << 56));
    }
  }
  void value(uint64_t v) { word(v); }
  uint64_t get() const { return h_; }

 private:
  void word(uint64_t w) {
    w *= 0xff51afd7ed558ccdULL;
    w ^= w >> 33;
    h_ = (h_ ^ w) * 0x100000001b3ULL;
    h_ ^= h_ >> 29;
  }
  uint64_t h_ = 0xcbf29ce484222325ULL;
};

struct Hashes {
  uint64_t frames = 0;
  uint64_t events = 0;
  uint64_t audio = 0;
  uint64_t frame_count = 0;
  uint64_t opl_writes = 0;
  uint64_t samples = 0;
  uint64_t end_cycles = 0;
};

class HashingHost : public pc::MachineHost {
 public:
  explicit HashingHost(host::ShowControl& control) : control_(control) {}

  void console_output(std::string_view bytes) override {
    events_.value(0xC0);
    events_.bytes(bytes.data(), bytes.size());
  }
  void refresh(pc::Machine& machine, uint64_t frame_index) override {
    machine.vga().scan_out(image_, frame_index);
    frames_.value(frame_index);
    frames_.value(static_cast<uint64_t>(image_.width) << 32 | static_cast<uint32_t>(image_.height));
    frames_.bytes(image_.rgb.data(), image_.rgb.size());
    ++frame_count_;
    control_.refresh(machine, frame_index);
  }
  void waiting_for_key(pc::Machine& machine) override {
    events_.value(0x4B);
    events_.value(machine.clock().cycles());
    control_.waiting_for_key(machine);
    machine.keyboard().push('\r');
  }
  void alarm(pc::Machine& machine) override { control_.alarm(machine); }
  void event(pc::Machine& machine, const pc::MachineEvent& e) override {
    events_.value(machine.clock().cycles());
    events_.value(static_cast<uint64_t>(e.kind));
    events_.value(static_cast<uint32_t>(e.value));
    events_.value(static_cast<uint32_t>(e.value2));
    events_.value(static_cast<uint32_t>(e.value3));
    events_.value(static_cast<uint32_t>(e.value4));
    if (e.name) events_.bytes(e.name, std::strlen(e.name));
    if (e.kind == pc::MachineEvent::Kind::kOpl) ++opl_writes_;
    control_.event(machine, e);
  }
  void audio(const int16_t* samples, size_t n) override {
    audio_.bytes(samples, n * sizeof(int16_t));
    samples_ += n;
  }

  Hashes result(const pc::Machine& machine) const {
    return {frames_.get(), events_.get(), audio_.get(), frame_count_, opl_writes_, samples_,
            machine.clock().cycles()};
  }

 private:
  host::ShowControl& control_;
  pc::Image image_;
  Hash frames_;
  Hash events_;
  Hash audio_;
  uint64_t frame_count_ = 0;
  uint64_t opl_writes_ = 0;
  uint64_t samples_ = 0;
};

Hashes run_show_here(const std::string& stop_after, int* exit_status) {
  host::ShowOptions options;
  options.stop_after = host::ShowMoment::parse(stop_after, false);
  host::ShowControl control(options);
  HashingHost host(control);
  pc::MachineConfig config;
  config.embedded_files = assets::builtin_files();
  config.embedded_count = assets::builtin_file_count();
  pc::Machine machine(config, &host);
  machine.enable_audio(true);
  const pc::RunResult result = machine.run(test::demo_program);
  *exit_status = result.exit_status;
  return host.result(machine);
}

// The demo keeps its state in globals that only a fresh process starts
// afresh, so each show runs in a child process of its own.
Hashes run_show(const std::string& stop_after) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The show's console output stays out of the test's.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    int status = -1;
    struct {
      Hashes h;
      int status;
    } out{run_show_here(stop_after, &status), 0};
    out.status = status;
    std::fflush(stdout);
    const ssize_t written = write(fds[1], &out, sizeof out);
    _exit(written == static_cast<ssize_t>(sizeof out) ? 0 : 1);
  }
  close(fds[1]);
  struct {
    Hashes h;
    int status;
  } in{};
  size_t got = 0;
  while (got < sizeof in) {
    const ssize_t r = read(fds[0], reinterpret_cast<char*>(&in) + got, sizeof in - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  EXPECT_EQ(got, sizeof in);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_EQ(in.status, 0);
  return in.h;
}

void print(const char* name, const Hashes& h) {
  std::printf("%s: frames 0x%016llxULL events 0x%016llxULL audio 0x%016llxULL count %llu opl %llu samples %llu cycles %llu\n",
              name, static_cast<unsigned long long>(h.frames), static_cast<unsigned long long>(h.events),
              static_cast<unsigned long long>(h.audio), static_cast<unsigned long long>(h.frame_count),
              static_cast<unsigned long long>(h.opl_writes), static_cast<unsigned long long>(h.samples),
              static_cast<unsigned long long>(h.end_cycles));
}

}  // namespace

// The title, the terminal and the first 2D scenes: to 5 s into scene 1.
TEST(ShowHash, ToScene1Plus5) {
  const Hashes h = run_show("scene1+5");
  print("scene1+5", h);
  EXPECT_EQ(h.frames, 0xddbe18dc188fc8d8ULL);
  EXPECT_EQ(h.events, 0x071922641f8a1189ULL);
  EXPECT_EQ(h.audio, 0xc6b39721002449c0ULL);
  EXPECT_EQ(h.frame_count, 6143u);
  EXPECT_EQ(h.opl_writes, 4200u);
  EXPECT_EQ(h.samples, 4357022u);
  EXPECT_EQ(h.end_cycles, 104568540u);
}

// Every scene: through the 1024x768 scene 5 to 3 s into scene 6.
TEST(ShowHash, ToScene6Plus3) {
  const Hashes h = run_show("scene6+3");
  print("scene6+3", h);
  EXPECT_EQ(h.frames, 0x1fb28e6a00902be1ULL);
  EXPECT_EQ(h.events, 0x7a211729efde5c60ULL);
  EXPECT_EQ(h.audio, 0x50311d01a319c139ULL);
  EXPECT_EQ(h.frame_count, 17828u);
  EXPECT_EQ(h.opl_writes, 12012u);
  EXPECT_EQ(h.samples, 12645810u);
  EXPECT_EQ(h.end_cycles, 303499446u);
}
