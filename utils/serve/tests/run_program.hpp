#pragma once

// Runs a program as a child process with a chosen environment, directory and
// standard input, and collects what it wrote and how it ended.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct Outcome {
  // The raw wait status.
  int wait_status = 0;
  std::string out;
  std::string err;

  bool exited() const { return WIFEXITED(wait_status); }
  int status() const { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }
  int signal() const { return WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0; }
};

struct Invocation {
  std::string program;
  std::vector<std::string> args;
  // Replaces the whole environment when not empty.
  std::vector<std::string> env;
  std::string cwd;
  std::string stdin_text;
  // When set, the program runs in a process group of its own (as a shell's
  // foreground job) and this is called with its pid while it runs.
  std::function<void(pid_t)> while_running;
};

inline Outcome run_program(const Invocation& call) {
  int in[2];
  int out[2];
  int err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
    return Outcome{.wait_status = -1};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (call.while_running) {
      ::setpgid(0, 0);
    }
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      ::close(fd);
    }
    if (!call.cwd.empty() && ::chdir(call.cwd.c_str()) != 0) {
      ::_exit(126);
    }
    std::vector<std::string> storage = call.args;
    storage.insert(storage.begin(), call.program);
    std::vector<char*> argv;
    for (auto& arg : storage) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env_storage = call.env;
    std::vector<char*> envp;
    for (auto& entry : env_storage) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    if (call.env.empty()) {
      ::execv(call.program.c_str(), argv.data());
    } else {
      ::execve(call.program.c_str(), argv.data(), envp.data());
    }
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The input is small enough for the pipe; a child that does not read it
  // must not block us.
  (void)!::write(in[1], call.stdin_text.data(), call.stdin_text.size());
  ::close(in[1]);
  if (call.while_running) {
    // Also here, so the group exists whichever of the two runs first.
    ::setpgid(child, child);
    call.while_running(child);
  }

  Outcome outcome;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, 60000) <= 0) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) {
      ::close(fd.fd);
    }
  }
  ::waitpid(child, &outcome.wait_status, 0);
  return outcome;
}

}  // namespace test_support
