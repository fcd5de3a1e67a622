// stalled_pipe.h - moonvale recording into a named pipe whose reader has
// stopped reading: the pipe is opened for reading (so that moonvale's open
// succeeds) and never read, so that moonvale blocks in a write once the
// pipe is full. Then two signals, and how long the end took.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace faults {

struct StalledRun {
  bool stalled = false;     // the pipe filled and moonvale kept running
  bool first_ended = false; // the process ended after the first signal already
  int exit_status = -1;     // -1: it did not exit normally (or not in time)
  double end_s = -1;        // seconds from the second signal to the end
  std::string err;
};

// Runs `program` with `args` (`fifo` among them, made here), `env` added,
// until the pipe is full and has stayed full for a while; then sends
// `signal` twice, 0.3 s apart, and waits up to 20 s for the end.
inline StalledRun run_into_stalled_pipe(const std::string& program, const std::vector<std::string>& args,
                                        const std::filesystem::path& fifo, const std::vector<std::string>& env,
                                        int signal) {
  using Clock = std::chrono::steady_clock;
  StalledRun run;
  if (mkfifo(fifo.c_str(), 0600) != 0) return run;
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int err_pipe[2];
  if (reader < 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(err_pipe[1], 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(err_pipe[1]);
  auto exited = [&](int* status) { return waitpid(pid, status, WNOHANG) == pid; };
  int status = 0;
  bool gone = false;
  // Full: as many bytes waiting as the pipe holds, for half a second.
  const int capacity = fcntl(reader, F_GETPIPE_SZ);
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  auto full_since = Clock::time_point::max();
  while (Clock::now() < give_up && !(gone = exited(&status))) {
    int waiting = 0;
    ioctl(reader, FIONREAD, &waiting);
    if (waiting < capacity) {
      full_since = Clock::time_point::max();
    } else if (full_since == Clock::time_point::max()) {
      full_since = Clock::now();
    } else if (Clock::now() - full_since > std::chrono::milliseconds(500)) {
      run.stalled = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (run.stalled) {
    kill(pid, signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.first_ended = gone = exited(&status);
    if (!gone) {
      kill(pid, signal);
      const auto sent = Clock::now();
      while (!(gone = exited(&status)) && Clock::now() - sent < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      run.end_s = std::chrono::duration<double>(Clock::now() - sent).count();
    }
  }
  if (!gone) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  }
  char buf[4096];
  for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) run.err.append(buf, static_cast<size_t>(n));
  close(err_pipe[0]);
  close(reader);
  return run;
}

}  // namespace faults
