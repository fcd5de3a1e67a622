#include "host/run/signal_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/capture/hidden_temp.h"

namespace host {

namespace {

// Lock-free atomics are safe to touch from a signal handler.
std::atomic<int> g_count{0};
std::atomic<int> g_last{0};
std::atomic<int> g_second{-1};  // 128 + the second signal's number
std::atomic<int> g_wake_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr char kSecondSignal = 's';
constexpr char kStop = 'q';

void on_signal(int signal_number) {
  const int saved_errno = errno;
  g_last.store(signal_number);
  const int count = g_count.fetch_add(1) + 1;
  if (count >= 3) _exit(128 + signal_number);
  if (count == 2) {
    g_second.store(128 + signal_number);
    const int fd = g_wake_fd.load();
    if (fd >= 0) {
      const ssize_t ignored = write(fd, &kSecondSignal, 1);
      (void)ignored;
    }
  }
  errno = saved_errno;
}

// One line on standard error if it can be written at once (a terminal held
// by Ctrl+S or a stalled pipe must not hold the end up too).
void say_without_waiting(const char* line) {
  const int flags = fcntl(2, F_GETFL);
  if (flags < 0) return;
  if (fcntl(2, F_SETFL, flags | O_NONBLOCK) != 0) return;
  const ssize_t ignored = write(2, line, std::strlen(line));
  (void)ignored;
  fcntl(2, F_SETFL, flags);  // the file description is shared with the shell
}

}  // namespace

SignalWatch::SignalWatch() {
  g_count.store(0);
  g_second.store(-1);
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wake_fd.store(wake_[1]);
    // The watch takes no SIGINT or SIGTERM itself (threads inherit the mask).
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    watcher_ = std::thread([this] { watch(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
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
  if (watcher_.joinable()) {
    g_wake_fd.store(-1);
    const ssize_t ignored = write(wake_[1], &kStop, 1);
    (void)ignored;
    watcher_.join();
  }
  for (int& fd : wake_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// Waits for the second signal, then for the end within the grace.
void SignalWatch::watch() {
  bool second = false;
  for (;;) {
    pollfd p{wake_[0], POLLIN, 0};
    const int timeout_ms = second ? static_cast<int>(kEndGrace.count()) : -1;
    const int ready = poll(&p, 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) break;  // the grace has passed
    char news = 0;
    while (read(wake_[0], &news, 1) == 1) {
      if (news == kStop) return;
      if (news == kSecondSignal && !second) second = true;
    }
  }
  // Nothing half-written is left behind, under a hidden name or another.
  HiddenTemp::discard_all_held();
  say_without_waiting(
      "moonvale: ended without completing the recordings: a write was still waiting a second after the second signal\n");
  _exit(g_second.load());
}

int SignalWatch::take(int* last) {
  const int count = g_count.load();
  const int fresh = count - seen_;
  seen_ = count;
  if (fresh > 0 && last) *last = g_last.load();
  return fresh;
}

int SignalWatch::second_status() { return g_second.load(); }

}  // namespace host
