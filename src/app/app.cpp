#include "app/app.h"

#include <cstdio>

#include "app/options.h"
#include "driver/demo_main.h"
#include "host/headless_host.h"
#include "music/music.h"
#include "pc/machine.h"

#ifndef MOONVALE_VERSION
#define MOONVALE_VERSION "0"
#endif

namespace app {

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

  pc::MachineConfig config;
  config.data_dir = options.data_dir;
  config.speed = options.speed;
  config.conventional_free_kb = options.conventional_kb;

  host::ShowControl control(options.show);
  std::string error;
  if (!control.start([] { return static_cast<int32_t>(tick_count); }, &error)) {
    std::fprintf(stderr, "moonvale: %s\n", error.c_str());
    return 2;
  }

  // The window host comes later; every run is headless for now.
  host::HeadlessHost headless(control);
  pc::Machine machine(config, &headless);
  const pc::RunResult result = machine.run([] { return demo_main(0, nullptr); });
  std::fflush(stdout);

  int status = result.exit_status;
  if (!control.finish(machine, status, &error)) {
    std::fprintf(stderr, "moonvale: %s\n", error.c_str());
    if (status == 0) status = 1;
  }
  for (const std::string& e : control.errors()) {
    std::fprintf(stderr, "moonvale: %s\n", e.c_str());
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace app
