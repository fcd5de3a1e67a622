// The show in a browser page: the WebAssembly program's entry point and the
// functions the page calls (page/player.js).
//
// main() runs the show on a machine of the built-in files, or of a folder
// the page has put under /data, with the web host; when the program ends
// the page says so, and a new run starts when the page asks for one. The
// page's arguments:
//   --answer-prompt   answer the key prompt at once (autoplay)
//   --seek MOMENT     start by running flat out to MOMENT (seconds or sceneN+S)
//   --data DIR        the demo's files from DIR instead of the built-in set
//   --hash-samples N  the sample hash covers the first N chip samples (none
//                     without it: flat out, the chip's samples are then skipped)
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/builtin_assets.h"
#include "demo/driver/demo_main.h"
#include "host/run/show_moment.h"
#include "host/web/page_bridge.h"
#include "host/web/web_host.h"
#include "pc/machine.h"

namespace {

using host::ShowMoment;
using host::web::RunPlan;
using host::web::WebHost;

struct Session {
  RunPlan plan;
  std::string data_dir;  // empty: the built-in files
  bool new_run = false;  // the page asked for a fresh run (plan, data_dir)
  WebHost* host = nullptr;
  std::string hash;  // the sample hash of the run that ended last
};

Session session;

pc::MachineConfig machine_config(const std::string& data_dir) {
  pc::MachineConfig config;
  if (data_dir.empty()) {
    config.embedded_files = assets::builtin_files();
    config.embedded_count = assets::builtin_file_count();
  } else {
    config.data_dir = data_dir;
  }
  return config;
}

std::optional<ShowMoment> moment(const char* text, bool allow_prompt) {
  if (text == nullptr || text[0] == '\0') return std::nullopt;
  return ShowMoment::parse(text, allow_prompt);
}

void parse_arguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--answer-prompt") {
      session.plan.answer_prompt = true;
    } else if (arg == "--seek" && has_value) {
      session.plan.seek = moment(argv[++i], false);
    } else if (arg == "--data" && has_value) {
      session.data_dir = argv[++i];
    } else if (arg == "--hash-samples" && has_value) {
      session.plan.hash_samples = std::strtoull(argv[++i], nullptr, 10);
    }
  }
}

}  // namespace

extern "C" {

// A key code for the keyboard buffer (Escape is 27, Enter 13).
EMSCRIPTEN_KEEPALIVE void web_key(int code) {
  if (session.host && code >= 0 && code <= 255) session.host->type(static_cast<uint8_t>(code));
}

// Goes to a moment ("95.5", "scene4+0"); 0 when the text names none.
EMSCRIPTEN_KEEPALIVE int web_seek(const char* text) {
  const std::optional<ShowMoment> when = moment(text, false);
  if (!when) return 0;
  if (session.host) session.host->seek(*when);
  return 1;
}

// The picture at a moment (or "prompt") comes back through the page's
// captured(id, ...); 0 when the text names no moment or no show runs.
EMSCRIPTEN_KEEPALIVE int web_capture(int id, const char* text) {
  const std::optional<ShowMoment> when = moment(text, true);
  if (!when || !session.host) return 0;
  session.host->capture(id, *when);
  return 1;
}

// Ends the run (without its shutdown) and starts a fresh one from power-on
// with the files of `data_dir` ("" for the built-in set), the prompt
// answered at once or not, and a seek ("" for none). 0 when `seek` names no
// moment.
EMSCRIPTEN_KEEPALIVE int web_new_run(int answer_prompt, const char* data_dir, const char* seek) {
  RunPlan plan = session.plan;
  plan.answer_prompt = answer_prompt != 0;
  plan.seek.reset();
  plan.captures.clear();
  if (seek != nullptr && seek[0] != '\0') {
    plan.seek = moment(seek, false);
    if (!plan.seek) return 0;
  }
  session.plan = plan;
  session.data_dir = data_dir ? data_dir : "";
  session.new_run = true;
  if (session.host) session.host->end_run();
  return 1;
}

// "COUNT:HASH" of the chip's first samples in this run (or the last one).
EMSCRIPTEN_KEEPALIVE const char* web_sample_hash() {
  if (session.host) session.hash = session.host->sample_hash().text();
  return session.hash.c_str();
}

}  // extern "C"

int main(int argc, char** argv) {
  parse_arguments(argc, argv);
  host::web::PageBridge page;
  // Each run starts from the program's initial data, as DOS loads it.
  auto program = [] {
    demo_state_reset();
    return demo_main(0, nullptr);
  };
  for (;;) {
    session.new_run = false;
    WebHost host(page, session.plan);
    session.plan.captures.clear();
    // The machine holds megabytes of memory: on the heap, not the stack.
    auto machine = std::make_unique<pc::Machine>(machine_config(session.data_dir), &host);
    machine->enable_audio(true);
    session.host = &host;
    const pc::RunResult result = machine->run(program);
    host.finish(*machine);
    session.hash = host.sample_hash().text();
    session.host = nullptr;
    if (host.restart()) {
      session.plan = *host.restart();
      continue;
    }
    if (session.new_run) continue;
    page.ended(result.exit_status);
    while (!session.new_run) page.sleep_ms(50);
  }
}
