// opl2_catch_up.h - the OPL2 synthesiser's fast-forward on a thread of its
// own, so that a seek's machine does not wait for it.
//
// While it runs, the synthesiser is the thread's alone: the machine's thread
// only hands over each register write with the sample it lands before
// (write()), and the thread carries the synthesiser over the samples between
// (Opl2Synth::skip) and takes the write in, in the same order and at the same
// samples as Opl2Audio does on the machine's thread. finish() waits until the
// synthesiser stands at the sample given; it is then in exactly the state the
// machine's thread would have brought it to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/opl2_synth.h"

namespace pc {

class Opl2CatchUp {
 public:
  Opl2CatchUp() = default;
  Opl2CatchUp(const Opl2CatchUp&) = delete;
  Opl2CatchUp& operator=(const Opl2CatchUp&) = delete;
  ~Opl2CatchUp() { abandon(); }

  // Hands `synth`, which stands at sample `at`, to a new thread. False when
  // no thread can be started (the caller then does the work itself).
  bool start(Opl2Synth& synth, uint64_t at);
  bool running() const { return thread_.joinable(); }
  // A write that lands before sample `sample` (never earlier than the last).
  void write(uint64_t sample, uint8_t reg, uint8_t value);
  // Carries the synthesiser to `sample`, waits until it is there and ends
  // the thread.
  void finish(uint64_t sample);
  // Ends the thread as soon as it can, leaving the synthesiser somewhere on
  // the way (for a reset, or an end).
  void abandon();

 private:
  struct Write {
    uint64_t sample;
    uint8_t reg;
    uint8_t value;
  };
  void run();

  Opl2Synth* synth_ = nullptr;
  uint64_t at_ = 0;  // the thread's: where the synthesiser stands
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Write> queue_;  // guarded by mutex_, as are the two below
  uint64_t end_ = 0;
  bool ending_ = false;
  std::atomic<bool> abandoned_{false};
};

}  // namespace pc
