#include "app/app.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/builtin_assets.h"
#include "demo/driver/demo_main.h"
#include "host/run/headless_host.h"
#include "host/window/window.h"
#include "pc/machine.h"

#ifndef MOONVALE_VERSION
#define MOONVALE_VERSION "0"
#endif

namespace app {

namespace {

// The machine the command line asks for.
pc::MachineConfig machine_config(const Options& options) {
  pc::MachineConfig config;
  if (options.data_dir.empty()) {
    config.embedded_files = assets::builtin_files();
    config.embedded_count = assets::builtin_file_count();
  } else {
    config.data_dir = options.data_dir;
  }
  config.speed = options.speed;
  config.conventional_free_kb = options.conventional_kb;
  config.xms.installed = options.xms;
  config.xms.extended_kb = options.xms_kb;
  if (options.clock_start) config.start_time = *options.clock_start;
  return config;
}

// What every host does once the program has ended: the trace's last line,
// and the captures: a screenshot that failed or never came, or a recording
// that failed, ends with status 3. Returns the exit status.
int finish_show(host::ShowControl& control, const pc::Machine& machine, const pc::RunResult& result) {
  int status = result.exit_status;
  std::string error;
  if (!control.finish(machine, status, &error)) {
    std::fprintf(stderr, "moonvale: %s\n", error.c_str());
    if (status == 0) status = 1;
  }
  std::vector<std::string> capture_errors = control.errors();
  for (std::string& line : control.screenshots_not_taken()) capture_errors.push_back(std::move(line));
  if (!control.finish_recording(machine, &error)) capture_errors.push_back(error);
  for (const std::string& e : capture_errors) std::fprintf(stderr, "moonvale: %s\n", e.c_str());
  if (!capture_errors.empty()) status = 3;
  return status;
}

// Runs the show of `options` on the host they choose.
int run_show(const Options& options) {
  pc::MachineConfig config = machine_config(options);
  host::ShowControl control(options.show);
  std::string error;
  if (!control.start(&error)) {
    std::fprintf(stderr, "moonvale: %s\n", error.c_str());
    return 2;
  }
  if (!control.start_recording(&error)) {
    std::fprintf(stderr, "moonvale: %s\n", error.c_str());
    return 3;
  }
  auto finish = [&](const pc::Machine& machine, const pc::RunResult& result) {
    return finish_show(control, machine, result);
  };
  // Each run starts from the program's initial data, as DOS loads it.
  auto program = [] {
    demo_state_reset();
    return demo_main(0, nullptr);
  };

#if MOONVALE_WINDOW
  if (!options.headless) {
    // The window host shows the PC's clock at the host's time of day.
    if (!options.clock_start) config.start_time = static_cast<int64_t>(std::time(nullptr));
    const host::window::WindowOptions window = window_options(options);
    const int status = host::window::run_window(config, control, window, program, &error, finish);
    if (status < 0) {
      std::fprintf(stderr, "moonvale: %s\n", error.c_str());
      return 1;
    }
    return status;
  }
#endif

  // After a second signal the recordings are given up as `control` goes.
  return host::run_headless(config, control, {}, program, finish);
}

}  // namespace

int run(const std::vector<std::string>& args) {
  Options options;
  const ParseResult parsed = parse_options(args, options);
  if (!parsed.ok) {
    std::fprintf(stderr, "moonvale: %s\n", parsed.error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(usage_text(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("moonvale %s\n", MOONVALE_VERSION);
    return 0;
  }
  return run_show(options);
}

}  // namespace app
