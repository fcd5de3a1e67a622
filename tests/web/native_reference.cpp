// moonvale-web-reference: what the native machine gives for the browser
// test to compare the page with.
//
//   moonvale-web-reference N
//
// Runs the built-in show on the headless host from power-on, sound on, the
// key prompt answered at once (as the page's autoplay does), and prints
// "COUNT:HASH" of its first N chip samples (host/web/sample_hash.h).
#include <cstdio>
#include <cstdlib>

#include "app/builtin_assets.h"
#include "demo/driver/demo_main.h"
#include "host/run/headless_host.h"
#include "host/web/sample_hash.h"

namespace {

class HashingHost : public host::HeadlessHost {
 public:
  HashingHost(host::ShowControl& control, uint64_t n)
      : HeadlessHost(control, nullptr, host::HeadlessOptions{false, {}}), hash(n) {}

  void console_output(std::string_view) override {}
  void audio(const int16_t* samples, size_t n) override { hash.add(samples, n); }
  void refresh(pc::Machine& machine, uint64_t frame_index) override {
    if (hash.complete()) throw pc::ProcessExit{0};
    HeadlessHost::refresh(machine, frame_index);
  }

  host::web::SampleHash hash;
};

}  // namespace

int main(int argc, char** argv) {
  const uint64_t n = argc == 2 ? std::strtoull(argv[1], nullptr, 10) : 0;
  if (n == 0) {
    std::fprintf(stderr, "usage: moonvale-web-reference SAMPLES\n");
    return 2;
  }
  host::ShowControl control({});
  HashingHost host(control, n);
  pc::MachineConfig config;
  config.embedded_files = assets::builtin_files();
  config.embedded_count = assets::builtin_file_count();
  pc::Machine machine(config, &host);
  machine.enable_audio(true);
  machine.run([] {
    demo_state_reset();
    return demo_main(0, nullptr);
  });
  std::printf("%s\n", host.hash.text().c_str());
  return host.hash.complete() ? 0 : 1;
}
