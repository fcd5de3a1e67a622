/*
 * Runs a child with fork and execv and gathers its standard output and error through two pipes
 * until both close, then turns its wait status into an exit status or a signal number. One poll
 * loop reads both pipes, so a child that fills one is not stuck while the parent waits on the
 * other. The same loop watches standard output for the text that sets off the signals and the
 * callback. If the pipes cannot be made, the result keeps its defaults, exit status -1 included.
 */
#include "support/run_process.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace test {

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args) {
  return run_process(program, args, ProcessOptions{});
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  ProcessResult result;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    if (options.to_process_group) setpgid(0, 0);
    for (const std::string& entry : options.env) putenv(const_cast<char*>(entry.c_str()));
    if (options.file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails: the caller then sees exit status 127, and _exit leaves the
    // stdio buffers copied from the parent unflushed.
    _exit(127);
  }
  if (options.to_process_group) setpgid(pid, pid);  // whichever runs first
  close(out_pipe[1]);
  close(err_pipe[1]);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  bool signalled = options.signals.empty() && !options.when_seen;
  int status = 0;
  bool reaped = false;
  // A negative pid makes kill address the whole process group.
  const pid_t target = options.to_process_group ? -pid : pid;
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips a negative descriptor, so the closed pipe drops out while the other is still
        // read.
        fds[i].fd = -1;
        --open_fds;
      } else {
        sinks[i]->append(buf, static_cast<size_t>(n));
      }
    }
    // Looks through all the output so far, so a marker split between two reads is still found.
    if (!signalled && result.out.find(options.signal_when) != std::string::npos) {
      signalled = true;
      kill(target, SIGSTOP);
      // Stopped (or gone) before the signals go.
      reaped = waitpid(pid, &status, WUNTRACED) == pid && !WIFSTOPPED(status);
      if (!reaped) {
        for (int s : options.signals) kill(target, s);
        kill(target, SIGCONT);
        if (options.when_seen) options.when_seen();
      }
    }
  }
  if (reaped || waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace test
