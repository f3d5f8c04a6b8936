#pragma once

// Runs a built program as a child process, as a user would from a shell, and
// collects what it wrote and how it ended. Standard input is fed and both
// outputs are read in one poll loop, so a program that writes much before
// reading, or stops reading early, cannot block the test.

#ifdef _WIN32
#include <sys/types.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace common::testing {

#ifdef _WIN32
// Windows has only exit codes: the "wait status" is the code itself.
inline bool exited_status(int) { return true; }
inline int exit_code(int status) { return status; }
inline int end_signal(int) { return 0; }
#else
inline bool exited_status(int status) { return WIFEXITED(status); }
inline int exit_code(int status) { return WEXITSTATUS(status); }
inline int end_signal(int status) { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }
#endif

struct RunResult {
  // The raw wait status; -1 when the child could not be started.
  int wait_status = -1;
  std::string out;
  std::string err;

  bool exited() const { return wait_status != -1 && exited_status(wait_status); }
  // The exit status, or -1 when the program did not exit by itself.
  int status() const { return exited() ? exit_code(wait_status) : -1; }
  // The signal that ended the program, or 0.
  int signal() const { return wait_status != -1 ? end_signal(wait_status) : 0; }
  // As a shell reports it: the exit status, or 128 plus the signal.
  int shell_status() const {
    if (exited()) {
      return exit_code(wait_status);
    }
    return signal() != 0 ? 128 + signal() : -1;
  }
};

struct Run {
  std::string program;
  std::vector<std::string> args;
  // The whole environment ("NAME=value" entries) when set; otherwise the
  // parent's, less `env_remove` and with `env_add`.
  std::optional<std::vector<std::string>> env;
  // "NAME=value" entries that add to or replace the parent's.
  std::vector<std::string> env_add;
  // Names taken out of the parent's; a name ending in '*' is a prefix.
  std::vector<std::string> env_remove;
  // The working directory; the parent's when empty.
  std::string cwd;
  std::string stdin_text;
  // In place of the input pipe: a file opened read-only (a directory will
  // do), or no standard input at all.
  std::string stdin_path;
  bool close_stdin = false;
  // Files opened (write-only, never created) in place of the output pipes,
  // for tests of write failures such as /dev/full.
  std::string stdout_path;
  std::string stderr_path;
  // Under root, run as the unprivileged user and group 65534, so that file
  // permissions apply. The program is opened before root is given up, so it
  // runs from a checkout that user cannot reach (a clone in /root).
  bool unprivileged = false;
  // When not zero, the program's address space is limited to this many
  // bytes, so that allocations fail as when memory is exhausted.
  std::uint64_t address_space_limit = 0;
  // Runs the program in a session of its own, without a controlling
  // terminal.
  bool new_session = false;
  // When set, the program runs in a process group of its own (as a shell's
  // foreground job), with SIGINT, SIGQUIT, SIGTERM and SIGHUP at their
  // default actions, and this is called with its pid while it runs.
  std::function<void(pid_t)> while_running;
};

namespace run_detail {

inline std::string env_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

inline bool removed(const std::string& name, const std::vector<std::string>& removals) {
  for (const std::string& pattern : removals) {
    if (!pattern.empty() && pattern.back() == '*'
            ? name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0
            : name == pattern) {
      return true;
    }
  }
  return false;
}

inline std::vector<std::string> environment(const Run& call) {
  if (call.env) {
    return *call.env;
  }
  std::vector<std::string> names_added;
  for (const std::string& entry : call.env_add) {
    names_added.push_back(env_name(entry));
  }
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = env_name(text);
    if (!removed(name, call.env_remove) && !removed(name, names_added)) {
      result.push_back(text);
    }
  }
  result.insert(result.end(), call.env_add.begin(), call.env_add.end());
  return result;
}

inline std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) {
    result.push_back(text.data());
  }
  result.push_back(nullptr);
  return result;
}

#ifndef _WIN32
// In the child: puts `path` (opened write-only) or the pipe end on `target`.
inline bool attach(const std::string& path, int pipe_end, int target) {
  if (path.empty()) {
    return ::dup2(pipe_end, target) == target;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  return fd >= 0 && ::dup2(fd, target) == target;
}

#endif

}  // namespace run_detail

#ifndef _WIN32
inline RunResult run_program(const Run& call) {
  // Everything the child needs is built before fork, which leaves it to
  // async-signal-safe calls only.
  std::vector<std::string> argv_text = call.args;
  argv_text.insert(argv_text.begin(), call.program);
  std::vector<char*> argv = run_detail::pointers(argv_text);
  std::vector<std::string> env_text = run_detail::environment(call);
  std::vector<char*> envp = run_detail::pointers(env_text);

  int in[2];
  int out[2];
  int err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    return {};
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return {};
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) {
      ::close(fd);
    }
    return {};
  }
  const bool drop_root = call.unprivileged && ::geteuid() == 0;
  const int program_fd = drop_root ? ::open(call.program.c_str(), O_PATH | O_CLOEXEC) : -1;
  const pid_t child = ::fork();
  if (child == 0) {
    if (call.new_session) {
      ::setsid();
    } else if (call.while_running) {
      ::setpgid(0, 0);
    }
    if (call.while_running) {
      // A signal the tests ran with ignored (a job a script started in the
      // background ignores SIGINT) would stay ignored in the program too,
      // where the test sends it; a shell's foreground job takes them all.
      struct sigaction default_action {};
      default_action.sa_handler = SIG_DFL;
      for (const int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        ::sigaction(signal_number, &default_action, nullptr);
      }
    }
    if (::dup2(in[0], 0) != 0 || !run_detail::attach(call.stdout_path, out[1], 1) ||
        !run_detail::attach(call.stderr_path, err[1], 2)) {
      ::_exit(126);
    }
    if (call.close_stdin) {
      ::close(0);
    } else if (!call.stdin_path.empty()) {
      const int fd = ::open(call.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::dup2(fd, 0) != 0) {
        ::_exit(126);
      }
    }
    if (!call.cwd.empty() && ::chdir(call.cwd.c_str()) != 0) {
      ::_exit(126);
    }
    const rlimit limit{call.address_space_limit, call.address_space_limit};
    if (call.address_space_limit != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0) {
      ::_exit(126);
    }
    if (drop_root) {
      if (program_fd < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
          ::setuid(65534) != 0) {
        ::_exit(126);
      }
      ::execveat(program_fd, "", argv.data(), envp.data(), AT_EMPTY_PATH);
    } else {
      ::execve(call.program.c_str(), argv.data(), envp.data());
    }
    ::_exit(127);
  }
  if (program_fd >= 0) {
    ::close(program_fd);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (child < 0) {
    for (int fd : {in[1], out[0], err[0]}) {
      ::close(fd);
    }
    return {};
  }
  if (call.while_running && !call.new_session) {
    // Also here, so the group exists whichever of the two runs first.
    ::setpgid(child, child);
  }

  // A program that exits without reading all its input must show as its own
  // status, not end the test with SIGPIPE. The signal is held back in this
  // thread and the one the writes raised is taken away, rather than ignored
  // for the whole process and set back, which a test running this on two
  // threads, or one that ignores SIGPIPE itself, would see.
  sigset_t pipe_signal;
  ::sigemptyset(&pipe_signal);
  ::sigaddset(&pipe_signal, SIGPIPE);
  sigset_t previous_mask;
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_mask);
  sigset_t pending;
  ::sigpending(&pending);
  const bool pipe_signal_was_pending = ::sigismember(&pending, SIGPIPE) == 1;

  RunResult result;
  std::size_t written = 0;
  int input = in[1];
  if (call.stdin_text.empty()) {
    ::close(input);
    input = -1;
  } else {
    ::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) | O_NONBLOCK);
  }
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {input, POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  bool ran_hook = !call.while_running;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (!ran_hook && fds[2].fd < 0) {
      // The input is all written; the hook may now wait on the program.
      ran_hook = true;
      call.while_running(child);
    }
    const int ready = ::poll(fds, 3, 60000);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buffer[65536];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
        }
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n =
          ::write(fds[2].fd, call.stdin_text.data() + written, call.stdin_text.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      }
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == call.stdin_text.size()) {
        ::close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  for (const pollfd& entry : fds) {
    if (entry.fd >= 0) {
      ::close(entry.fd);
    }
  }
  if (!ran_hook) {
    call.while_running(child);
  }
  if (!pipe_signal_was_pending) {
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  while (::waitpid(child, &result.wait_status, 0) < 0 && errno == EINTR) {
  }
  return result;
}
#endif

}  // namespace common::testing

#ifdef _WIN32
#include "common/testing/run_program_windows.hpp"
#endif
