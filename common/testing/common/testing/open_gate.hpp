#pragma once

// Acting at the very moment a program creates a file: every open of a file
// in a watched directory waits for the test's answer, so a test can signal a
// program while its temporary file exists, without sleeping and hoping.
// Watching takes CAP_SYS_ADMIN (root); without it available() is false.

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "common/testing/run_program.hpp"

namespace common::testing {

class OpenGate {
 public:
  // Watches the files directly in `directory`; made before the program
  // starts, so that none of its opens there goes unseen.
  explicit OpenGate(const std::string& directory)
      : fd_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0 && ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                                    directory.c_str()) != 0) {
      close();
    }
  }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;
  ~OpenGate() { close(); }

  bool available() const { return fd_ >= 0; }

  // Lets `program`'s opens pass until it opens a file whose name `wanted`
  // accepts; calls `act` while that open waits (the file exists by then),
  // lets it pass and stops watching. Returns the name, or "" when the
  // program ended first.
  std::string act_at_open(pid_t program, const std::function<bool(const std::string&)>& wanted,
                          const std::function<void()>& act) {
    std::string found;
    while (fd_ >= 0 && found.empty()) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != 0) {
          break;
        }
        continue;
      }
      alignas(fanotify_event_metadata) char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->fd < 0) {
          continue;
        }
        const std::string name = name_of(event->fd);
        if (found.empty() && event->pid == program && wanted(name)) {
          act();
          found = name;
        }
        const fanotify_response allow{event->fd, FAN_ALLOW};
        (void)::write(fd_, &allow, sizeof allow);
        ::close(event->fd);
      }
    }
    close();
    return found;
  }

 private:
  static std::string name_of(int fd) {
    char path[4096];
    const ssize_t n =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    const std::string full = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "";
    return full.substr(full.rfind('/') + 1);
  }

  // Closing answers every open still waiting.
  void close() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = -1;
  }

  int fd_;
};

struct SignalledRun {
  // False when opens cannot be watched here; nothing was run then.
  bool watched = false;
  // The file opened when the signal was sent, or "" when none was.
  std::string name;
  RunResult result;
};

// Runs `call` and sends it `signal_number` while it opens, in `directory`, a
// file whose name starts with `prefix`.
inline SignalledRun run_signalled_at_open(Run call, const std::string& directory,
                                          const std::string& prefix, int signal_number) {
  OpenGate gate(directory);
  SignalledRun run;
  if (!gate.available()) {
    return run;
  }
  run.watched = true;
  call.while_running = [&](pid_t program) {
    run.name = gate.act_at_open(
        program, [&](const std::string& name) { return name.rfind(prefix, 0) == 0; },
        [&] { ::kill(program, signal_number); });
  };
  run.result = run_program(call);
  return run;
}

}  // namespace common::testing
