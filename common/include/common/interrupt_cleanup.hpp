#pragma once

// Temporary files that must not outlive the process when it is ended by
// SIGINT, SIGTERM or SIGHUP (Ctrl+C, kill, a closed terminal).
//
// A file is registered by name before it is created and unregistered once it
// has been renamed to its final name or removed. On one of these signals the
// handler removes every registered file and then ends the process by the same
// signal, so the parent still sees the signal as the cause.
//
//   auto cleanup = common::InterruptCleanup::watch(dir_fd, ".site.css.Ab3x9QzR.gz");
//   if (!cleanup.ok()) return cleanup.error();
//   int fd = ::openat(dir_fd, name, O_CREAT | O_EXCL | ...);
//   ...
//   ::renameat(dir_fd, name, dir_fd, "site.css.gz");
//   cleanup.value().release();
//
// Registering never blocks and takes no lock, so many threads may register
// and unregister at once. The handlers are installed on the first
// registration; a signal that was ignored then (as under nohup) stays ignored.
//
// On Windows the console's Ctrl+C, Ctrl+Break and close events take the
// signals' place. Their handler runs on a thread of its own, not on top of
// an interrupted one, so there registering takes a lock, which the handler
// takes too, and the process ends with the status of an unhandled Ctrl+C.

#include <csignal>
#include <cstddef>
#include <string_view>

#include "common/result.hpp"

namespace common {

// How many files may be registered at once: a pool of 255 workers each
// holding a few temporaries fits well within it.
inline constexpr std::size_t kInterruptCleanupCapacity = 1024;

class InterruptCleanup {
 public:
  // Registers the name `name` relative to the directory open as
  // `directory_fd` (directory::kCurrentDirectory, AT_FDCWD, for a path
  // relative to the current directory or an absolute one). The descriptor must stay open while
  // registered. Fails, registering nothing, when kInterruptCleanupCapacity files are registered
  // already or the name is longer than PATH_MAX - 1 bytes; the caller should
  // then not create the file.
  static Result<InterruptCleanup> watch(int directory_fd, std::string_view name);

  InterruptCleanup() = default;
  InterruptCleanup(InterruptCleanup&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  InterruptCleanup& operator=(InterruptCleanup&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = other.slot_;
      other.slot_ = -1;
    }
    return *this;
  }
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;
  ~InterruptCleanup() { release(); }

  // Unregisters without removing the file: after it has been renamed to its
  // final name, or removed by the caller.
  void release();

 private:
  explicit InterruptCleanup(int slot) : slot_(slot) {}
  int slot_ = -1;
};

// Removes every registered file, once the creations under way on other
// threads (CreationUnderWay) are over. Async-signal-safe: for a program
// that handles one of the three signals itself, from its own handler.
void remove_registered_files() noexcept;

// The process ends once, however many threads fail or signals arrive at the
// same moment: whoever would end it first claims the end, and only then
// removes the registered files and reports. True for the first claim only;
// a thread that loses must neither report nor go on creating files, but
// wait for the end (pause()). Async-signal-safe; the signal handlers above
// claim it too.
bool claim_process_end() noexcept;

// What a thread that lost the claim does.
[[noreturn]] void wait_for_the_end() noexcept;

// Held by a thread from before it registers a file until the file exists or
// could not be created, where other threads may end the process meanwhile:
// the end, by a signal or a failure, would otherwise fall between the look
// for registered files and the creation, and leave the file behind. The end
// waits for every creation under way; one that sees the end claimed stops
// and leaves nothing. SIGINT, SIGTERM and SIGHUP are held back from the
// creating thread meanwhile, so that their end never waits for the thread
// it interrupted.
//
//   common::CreationUnderWay creation;
//   auto cleanup = common::InterruptCleanup::watch(dir_fd, name);
//   int fd = ::openat(dir_fd, name, O_CREAT | O_EXCL | ...);
//   if (fd >= 0) creation.created(dir_fd, name);
class CreationUnderWay {
 public:
  // Waits for the end (never returns) when it has been claimed already.
  CreationUnderWay();
  CreationUnderWay(const CreationUnderWay&) = delete;
  CreationUnderWay& operator=(const CreationUnderWay&) = delete;
  ~CreationUnderWay();

  // Called once the file exists: when the end has been claimed meanwhile,
  // removes the file and waits for the end.
  void created(int directory_fd, const char* name);

 private:
  void end();
#ifndef _WIN32
  sigset_t previous_mask_;
#endif
};

}  // namespace common
