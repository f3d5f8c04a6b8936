/*
 * Runs and imitates child processes on POSIX and looks up executables. A caller that passes
 * termination signals on creates TerminationForwarded first, then calls spawn, forward_to and the
 * member wait_for, in that order. SIGTERM and SIGHUP stay blocked until the child's pid is known
 * and again once it has ended, so the handler never signals a pid that is not the child's. The
 * handler shares two file-level variables with the class. exit_like turns the wait status into
 * this process's own ending.
 */
#include "common/process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "common/platform.hpp"

extern char** environ;

namespace common::process {

Result<std::string> executable_path() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0) {
    return Error{os_error_text(errno)};
  }
  // readlink cuts a long target short without an error and adds no terminator, so a full buffer
  // may hold only part of the path.
  if (static_cast<std::size_t>(n) == sizeof buffer) {
    return Error{os_error_text(ENAMETOOLONG)};
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string executable_name(std::string_view base) { return std::string(base); }

// "/usr/bin/x" gives "/usr/bin", "/x" gives "/" and a bare "x" gives ".".
std::string parent_directory(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return std::string(path.substr(0, slash));
}

// Directories pass the X_OK test too, hence the check for a regular file.
static bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Relative and empty entries, which a shell would resolve against the current directory, are
// skipped. With ":bin:/usr/bin" only "/usr/bin/" plus the name is tried. The first match wins.
std::optional<std::string> find_in_path(std::string_view name, std::string_view path_value) {
  while (true) {
    const auto colon = path_value.find(':');
    const std::string_view entry = path_value.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      std::string candidate(entry);
      if (candidate.back() != '/') {
        candidate += '/';
      }
      candidate.append(name);
      if (is_executable_file(candidate)) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) {
      return std::nullopt;
    }
    path_value.remove_prefix(colon + 1);
  }
}

InterruptsIgnored::InterruptsIgnored() {
  sigemptyset(&to_default_);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &saved_interrupt_);
  ::sigaction(SIGQUIT, &ignore, &saved_quit_);
  // An ignored signal stays ignored across exec, so the child needs it set back to the default.
  // One that was ignored before this object existed is left out, and the child goes on ignoring
  // it.
  if (saved_interrupt_.sa_handler != SIG_IGN) {
    sigaddset(&to_default_, SIGINT);
  }
  if (saved_quit_.sa_handler != SIG_IGN) {
    sigaddset(&to_default_, SIGQUIT);
  }
}

InterruptsIgnored::~InterruptsIgnored() {
  ::sigaction(SIGINT, &saved_interrupt_, nullptr);
  ::sigaction(SIGQUIT, &saved_quit_, nullptr);
}

namespace {

// What the handler of TerminationForwarded shares with the program.
volatile sig_atomic_t forward_target = 0;
// Stays 0 until a signal arrives, then keeps the first one; later signals are forwarded but not
// recorded.
volatile sig_atomic_t first_forwarded = 0;

void forward_signal(int signal_number) {
  if (first_forwarded == 0) {
    first_forwarded = signal_number;
  }
  // A pid of 0 would make kill signal this whole process group.
  if (forward_target > 0) {
    ::kill(forward_target, signal_number);
  }
}

}  // namespace

// The handled signals are blocked before the handler goes in. One that arrives before forward_to
// stays pending instead of being handled while there is no child to pass it to.
TerminationForwarded::TerminationForwarded() {
  sigemptyset(&handled_);
  struct sigaction forward {};
  forward.sa_handler = forward_signal;
  // With all signals masked, SIGHUP cannot interrupt the handler for SIGTERM between its test and
  // its store.
  sigfillset(&forward.sa_mask);
  for (auto [signal_number, saved] :
       {std::pair{SIGTERM, &saved_terminate_}, std::pair{SIGHUP, &saved_hang_up_}}) {
    ::sigaction(signal_number, nullptr, saved);
    // A signal ignored from the start, as under nohup, gets no handler and stays ignored.
    if (saved->sa_handler != SIG_IGN) {
      sigaddset(&handled_, signal_number);
    }
  }
  ::sigprocmask(SIG_BLOCK, &handled_, &saved_mask_);
  for (int signal_number : {SIGTERM, SIGHUP}) {
    if (sigismember(&handled_, signal_number)) {
      ::sigaction(signal_number, &forward, nullptr);
    }
  }
}

// Blocking comes first, so a signal that arrives during the restoring waits and then meets the
// saved action, not the handler.
TerminationForwarded::~TerminationForwarded() {
  ::sigprocmask(SIG_BLOCK, &handled_, nullptr);
  forward_target = 0;
  ::sigaction(SIGTERM, &saved_terminate_, nullptr);
  ::sigaction(SIGHUP, &saved_hang_up_, nullptr);
  ::sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
}

// The target is set before unblocking, because a pending signal is delivered within sigprocmask.
void TerminationForwarded::forward_to(ProcessId child) {
  forward_target = child;
  ::sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
}

Result<int> TerminationForwarded::wait_for(ProcessId child) {
  // Ended but not reaped, the child keeps its pid for the handler.
  siginfo_t info{};
  // A forwarded signal interrupts the wait, as the handler is installed without SA_RESTART; EINTR
  // just means waiting again.
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) {
      return Error{os_error_text(errno)};
    }
  }
  ::sigprocmask(SIG_BLOCK, &handled_, nullptr);
  // Must precede the reaping below, after which the pid may belong to another process. The signals
  // stay blocked until the destructor.
  forward_target = 0;
  return process::wait_for(child);
}

int TerminationForwarded::received() const { return first_forwarded; }

// Without a mask the child inherits this process's, including whatever TerminationForwarded has
// blocked. The program is a path and is not searched for in PATH.
Result<ProcessId> spawn(const std::string& program, const std::vector<std::string>& args,
                        const SignalSet* to_default, const SignalSet* mask) {
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(program);
  storage.insert(storage.end(), args.begin(), args.end());
  // Pointers are taken only once storage is complete, since growing it could move the strings.
  std::vector<char*> argv;
  for (std::string& arg : storage) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  if (const int rc = ::posix_spawnattr_init(&attributes); rc != 0) {
    return Error{os_error_text(rc)};
  }
  short flags = 0;
  if (to_default != nullptr) {
    ::posix_spawnattr_setsigdefault(&attributes, to_default);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  if (mask != nullptr) {
    ::posix_spawnattr_setsigmask(&attributes, mask);
    flags |= POSIX_SPAWN_SETSIGMASK;
  }
  ::posix_spawnattr_setflags(&attributes, flags);
  pid_t child = 0;
  const int rc = ::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number rather than setting errno.
  if (rc != 0) {
    return Error{os_error_text(rc)};
  }
  return child;
}

// Returns the raw wait status, which exit_like can decode, and reaps the child, so its pid must
// not be used afterwards.
Result<int> wait_for(ProcessId child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return Error{os_error_text(errno)};
    }
  }
  return status;
}

void end_by_signal(int signal_number) {
  // The child has already written any core dump a signal asked for, and
  // this process's memory is nobody's business.
  const struct rlimit no_core {};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::signal(signal_number, SIG_DFL);
  // The signal may be blocked here, and raise would then leave it pending. It is unblocked only
  // after the default action is back, so no old handler runs.
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);
  // Only a signal whose default is to continue gets here; the shells'
  // convention for a death by signal is the closest status.
  std::_Exit(128 + signal_number);
}

// A child that exited with 3 makes this process exit with 3; one killed by SIGTERM makes it die of
// SIGTERM. Neither way runs destructors or flushes stdio.
void exit_like(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    end_by_signal(WTERMSIG(wait_status));
  }
  std::_Exit(WEXITSTATUS(wait_status));
}

}  // namespace common::process
