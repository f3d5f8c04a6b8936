#pragma once

// Starting and waiting for another program, and finding it first: the
// launcher's share of the platform layer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

#ifndef _WIN32
#include <signal.h>
#include <sys/types.h>
#endif

namespace common::process {

#ifdef _WIN32
// The started process's handle.
using ProcessId = void*;
// Windows hands no signal dispositions on to a started program.
struct SignalSet {};
#else
using ProcessId = pid_t;
using SignalSet = sigset_t;
#endif

// "vessun" on POSIX systems, "vessun.exe" on Windows.
std::string executable_name(std::string_view base);

// The absolute path of the running executable with links resolved; the error
// is os_error_text.
Result<std::string> executable_path();

// Everything before the last "/" of a path ("/" for a file in the root, "."
// for a bare name).
std::string parent_directory(std::string_view path);

// The first "DIR/name" that is an executable regular file, trying the
// directories of a PATH value in order. Empty and relative entries are
// skipped, so the current directory is never searched.
std::optional<std::string> find_in_path(std::string_view name, std::string_view path_value);

// While it lives, this process ignores SIGINT and SIGQUIT, as a program that
// runs another in the foreground must: the terminal sends them to both, the
// child decides how to end, and this process can still clean up after it and
// end the same way. to_default() holds those of the two that were not
// ignored already, for spawn() to give back to the child.
class InterruptsIgnored {
 public:
  InterruptsIgnored();
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;
  ~InterruptsIgnored();

  const SignalSet& to_default() const { return to_default_; }

 private:
#ifndef _WIN32
  struct sigaction saved_interrupt_ {};
  struct sigaction saved_quit_ {};
#endif
  SignalSet to_default_{};
};

// While it lives, SIGTERM and SIGHUP (those of the two not ignored already)
// are passed on to the child named by forward_to(), so that `kill` or a
// closed terminal ends a program that runs another in the foreground only
// after that one, and the first of them is kept for this process to end by
// once it has cleaned up. From construction to forward_to() they are held
// back, so one that comes before the child exists reaches it all the same.
class TerminationForwarded {
 public:
  TerminationForwarded();
  TerminationForwarded(const TerminationForwarded&) = delete;
  TerminationForwarded& operator=(const TerminationForwarded&) = delete;
  ~TerminationForwarded();

  // The signal mask this process had before, for spawn() to give the child.
  const SignalSet& child_mask() const { return saved_mask_; }
  void forward_to(ProcessId child);
  // wait_for() that forwards while the child runs and stops forwarding
  // before the child is reaped, so that a late signal never reaches another
  // process that has taken over its pid.
  Result<int> wait_for(ProcessId child);
  // The first signal passed on, or 0.
  int received() const;

 private:
  SignalSet saved_mask_{};
#ifndef _WIN32
  sigset_t handled_{};
  struct sigaction saved_terminate_ {};
  struct sigaction saved_hang_up_ {};
#endif
};

// Starts program (a path) with argv[0] = program and then args, inheriting
// the standard streams, the environment and the current directory, and the
// signals of to_default (when given) at their default action, with the
// signal mask `mask` (when given). The error is os_error_text.
Result<ProcessId> spawn(const std::string& program, const std::vector<std::string>& args,
                        const SignalSet* to_default = nullptr, const SignalSet* mask = nullptr);

// Waits without time limit for the child to end and returns its raw wait
// status; the error is os_error_text.
Result<int> wait_for(ProcessId child);

// Ends this process by a signal, with its default action and without a core
// dump; a signal whose default is not to end the process ends it with
// status 128 + the signal's number.
[[noreturn]] void end_by_signal(int signal_number);

// Ends this process the way the child with this wait status ended: with its
// exit status, or by the same signal.
[[noreturn]] void exit_like(int wait_status);

}  // namespace common::process
