#include "host/run/signal_watch.h"

#include <unistd.h>

#include <atomic>

namespace host {

namespace {

// Lock-free atomics are safe to touch from a signal handler.
std::atomic<int> g_count{0};
std::atomic<int> g_last{0};
static_assert(std::atomic<int>::is_always_lock_free);

void on_signal(int signal_number) {
  g_last.store(signal_number);
  if (g_count.fetch_add(1) + 1 >= 3) _exit(128 + signal_number);
}

}  // namespace

SignalWatch::SignalWatch() {
  g_count.store(0);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &old_int_);
  sigaction(SIGTERM, &action, &old_term_);
}

SignalWatch::~SignalWatch() {
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGTERM, &old_term_, nullptr);
}

int SignalWatch::take(int* last) {
  const int count = g_count.load();
  const int fresh = count - seen_;
  seen_ = count;
  if (fresh > 0 && last) *last = g_last.load();
  return fresh;
}

}  // namespace host
