// signal_watch.h - SIGINT and SIGTERM while the show runs (window or headless).
//
// The handlers only count: the host reads the count and turns the first
// signal into an Escape press and the second into an end at the program's
// next safe point. Should the host not get to it, a third signal ends the
// process from the handler itself (status 128 + the signal's number). One watch at a time;
// the previous handlers are restored when it goes.
#pragma once

#include <csignal>

namespace host {

class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // How many signals came since the last call; `last` gets the number of the
  // last one (unchanged when none came).
  int take(int* last);

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
  int seen_ = 0;
};

}  // namespace host
