// fuzz_target.cpp - a libFuzzer target around one entry of entries.h.
//
// fuzz/CMakeLists.txt builds this file once per entry with MOONVALE_FUZZ_ENTRY
// naming it (fuzz_pcx, fuzz_music, fuzz_obj, fuzz_mtl, fuzz_model,
// fuzz_assets). The machine is made once per process; every input then runs
// on it, and one input in four (by its hash) also runs with memory squeezed.
// A broken promise is reported on stderr and aborts, which libFuzzer keeps
// as a crash input.

#include <cstdio>
#include <cstdlib>

#include "entries.h"

#ifndef MOONVALE_FUZZ_ENTRY
#error "MOONVALE_FUZZ_ENTRY must name an entry of entries.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Rig* rig = [] {
    auto* made = new fuzz::Rig;  // lives to the end of the process
    made->graphics_mode();
    made->squeeze_one_in = 4;
    // The asset checker's scratch folder goes when the process ends normally.
    std::atexit([] { rig->scratch.reset(); });
    return made;
  }();
  if (const fuzz::Finding finding = fuzz::MOONVALE_FUZZ_ENTRY(*rig, data, size)) {
    std::fprintf(stderr, "moonvale fuzz finding: %s (input of %zu bytes)\n", finding, size);
    std::abort();
  }
  return 0;
}
