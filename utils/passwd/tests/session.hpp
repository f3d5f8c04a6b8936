#pragma once

// Runs the built program as a child: with text on standard input, or on a
// pseudo-terminal that plays the user at the keyboard.

#include <sodium.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "common/testing/run_program.hpp"

namespace test_support {

using Outcome = common::testing::RunResult;

inline bool hash_matches(const std::string& hash, const std::string& password) {
  return ::crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

#ifndef _WIN32
[[noreturn]] inline void exec_program(const std::vector<std::string>& args) {
  std::vector<std::string> storage = args;
  storage.insert(storage.begin(), VESSUN_PASSWD_BINARY);
  std::vector<char*> argv;
  for (auto& arg : storage) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  // The program must not inherit a test's choice to ignore SIGPIPE.
  ::signal(SIGPIPE, SIG_DFL);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Reads both pipes to their ends, then reaps the child.
inline Outcome collect(pid_t child, int out_fd, int err_fd) {
  Outcome outcome;
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_count = 2;
  while (open_count > 0 && ::poll(fds, 2, 60000) > 0) {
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

#endif

// How standard input is given to a piped run.
enum class Input { Text, Closed, Directory };

// Runs the program without a controlling terminal, with stdin_text on
// standard input and stdout_path (when set) as standard output.
inline Outcome run_piped(const std::vector<std::string>& args, const std::string& stdin_text,
                         Input input = Input::Text, const char* stdout_path = nullptr) {
  return common::testing::run_program({
      .program = VESSUN_PASSWD_BINARY,
      .args = args,
      .stdin_text = stdin_text,
      .stdin_path = input == Input::Directory ? "/" : "",
      .close_stdin = input == Input::Closed,
      .stdout_path = stdout_path != nullptr ? stdout_path : "",
      .new_session = true,
  });
}

#ifndef _WIN32
// The program on a pseudo-terminal, its standard output and error on pipes.
class TerminalSession {
 public:
  // stdin_path, when set, becomes standard input instead of the terminal.
  explicit TerminalSession(const std::vector<std::string>& args, const char* stdin_path = nullptr) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
      return;
    }
    child_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
      // Kept open so that the terminal stays connected while the standard
      // streams point elsewhere and the program has not yet opened /dev/tty.
      (void)::dup(0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (int fd : {out[0], out[1], err[0], err[1]}) {
        ::close(fd);
      }
      if (stdin_path != nullptr) {
        ::dup2(::open(stdin_path, O_RDONLY), 0);
      }
      exec_program(args);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession() {
    if (master_ >= 0) {
      ::close(master_);
    }
  }

  bool started() const { return child_ > 0 && master_ >= 0; }

  // Reads the terminal until its transcript holds text; false after a
  // timeout or when the program has closed the terminal first.
  bool wait_for(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (transcript_.find(text, searched_) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) {
        return false;
      }
    }
    searched_ = transcript_.find(text, searched_) + text.size();
    return true;
  }

  void type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }

  // The terminal's current mode, as the program left it.
  termios mode() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return t;
  }

  // Waits for the program to end, keeping what it still writes.
  Outcome finish() {
    Outcome outcome = collect(child_, out_, err_);
    while (read_some(0)) {
    }
    return outcome;
  }

  const std::string& transcript() const { return transcript_; }

 private:
  bool read_some(int timeout_ms) {
    pollfd fd = {master_, POLLIN, 0};
    if (::poll(&fd, 1, timeout_ms) <= 0) {
      return false;
    }
    char buffer[1024];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      return false;
    }
    transcript_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t child_ = -1;
  int master_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string transcript_;
  std::size_t searched_ = 0;
};

#endif

}  // namespace test_support
