// signal_watch.h - SIGINT and SIGTERM while the show runs (window or headless).
//
// The handlers only count: the host reads the count and turns the first
// signal into an Escape press and the second into an end at the program's
// next safe point, the recordings completed up to that moment. The second
// signal's status, 128 + its number, is the process's whatever else
// happens (second_status()).
//
// The second signal ends the process within kEndGrace in every state: when
// the program or the completion of the recordings is held up (a pipe whose
// reader has stopped reading, an ffmpeg that does not finish), a watch
// thread ends the process once the grace has passed, with one line on
// standard error (written only if it can be at once) and that status; the
// recordings' hidden temporaries are removed first (HiddenTemp), so nothing
// half-written is left, and no file under a final name is touched. A third
// signal ends the process from the handler itself. One watch at a
// time; the previous handlers are restored when it goes.
#pragma once

#include <chrono>
#include <csignal>
#include <thread>

namespace host {

class SignalWatch {
 public:
  // How long after the second signal the process may still take to end.
  static constexpr std::chrono::milliseconds kEndGrace{1000};

  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // How many signals came since the last call; `last` gets the number of the
  // last one (unchanged when none came).
  int take(int* last);
  // 128 + the second signal's number once one came, otherwise -1.
  static int second_status();

 private:
  void watch();

  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
  int seen_ = 0;
  int wake_[2] = {-1, -1};  // the handler's and the destructor's news for watch()
  std::thread watcher_;
};

}  // namespace host
