#include "common/interrupt_cleanup.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

#include "common/platform.hpp"

namespace common {

namespace {

// A slot is claimed by the one thread that moves it from kFree to kFilling,
// and becomes visible to the handler only once its name is complete. The
// handler takes a slot for good (kTaken) before it reads the name, so a
// thread releasing the slot at the same moment can neither reuse it nor
// overwrite the name being removed.
enum SlotState : int { kFree, kFilling, kArmed, kTaken };

struct Slot {
  std::atomic<int> state{kFree};
  int directory_fd = AT_FDCWD;
  char name[PATH_MAX] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler must not wait on a lock");

// Static storage: the handler never allocates, and pages of unused slots
// are never touched.
std::array<Slot, kInterruptCleanupCapacity> slots;

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool> end_claimed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler must not wait on a lock");

// Creations under way in all threads, and whether this thread's is one:
// an end begun on a creating thread (memory exhausted) waits for the others
// only.
std::atomic<int> creations{0};
thread_local bool creating = false;

extern "C" void remove_and_reraise(int signal_number) {
  const int saved_errno = errno;
  // Another thread is ending the process already, maybe on this one's
  // stack: waiting here could stop it for good, so the signal is dropped.
  if (!claim_process_end()) {
    errno = saved_errno;
    return;
  }
  remove_registered_files();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // Blocked until the handler returns, and then fatal.
  ::raise(signal_number);
  errno = saved_errno;
}

void install_handlers() {
  struct sigaction action {};
  action.sa_handler = remove_and_reraise;
  sigemptyset(&action.sa_mask);
  // One handler at a time per thread; the others wait for it to finish.
  for (const int signal_number : kSignals) {
    sigaddset(&action.sa_mask, signal_number);
  }
  for (const int signal_number : kSignals) {
    struct sigaction previous {};
    ::sigaction(signal_number, nullptr, &previous);
    // An ignored signal stays ignored, and a program's own handler stays
    // in place (it calls remove_registered_files itself).
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL) {
      ::sigaction(signal_number, &action, nullptr);
    }
  }
}

}  // namespace

Result<InterruptCleanup> InterruptCleanup::watch(int directory_fd, std::string_view name) {
  if (name.size() >= PATH_MAX) {
    return Error{os_error_text(ENAMETOOLONG)};
  }
  static std::once_flag installed;
  std::call_once(installed, install_handlers);
  for (std::size_t index = 0; index < slots.size(); ++index) {
    Slot& slot = slots[index];
    int expected = kFree;
    if (slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
      slot.directory_fd = directory_fd;
      std::memcpy(slot.name, name.data(), name.size());
      slot.name[name.size()] = '\0';
      slot.state.store(kArmed, std::memory_order_release);
      return InterruptCleanup(static_cast<int>(index));
    }
  }
  return Error{"too many temporary files at once"};
}

void InterruptCleanup::release() {
  if (slot_ < 0) {
    return;
  }
  int expected = kArmed;
  // Fails only when the handler has taken the slot: the process is ending.
  slots[static_cast<std::size_t>(slot_)].state.compare_exchange_strong(expected, kFree,
                                                                       std::memory_order_acq_rel);
  slot_ = -1;
}

bool claim_process_end() noexcept { return !end_claimed.exchange(true); }

void wait_for_the_end() noexcept {
  for (;;) {
    ::pause();
  }
}

CreationUnderWay::CreationUnderWay() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : kSignals) {
    sigaddset(&signals, signal_number);
  }
  ::pthread_sigmask(SIG_BLOCK, &signals, &previous_mask_);
  creating = true;
  // Counted before the claim is looked at, and the claim made before the
  // count is: one of the two sees the other.
  creations.fetch_add(1);
  if (end_claimed.load()) {
    end();
    wait_for_the_end();
  }
}

CreationUnderWay::~CreationUnderWay() { end(); }

void CreationUnderWay::created(int directory_fd, const char* name) {
  if (end_claimed.load()) {
    ::unlinkat(directory_fd, name, 0);
    end();
    wait_for_the_end();
  }
}

void CreationUnderWay::end() {
  creations.fetch_sub(1);
  creating = false;
  ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void remove_registered_files() noexcept {
  while (creations.load() > (creating ? 1 : 0)) {
    ::sched_yield();
  }
  for (Slot& slot : slots) {
    int expected = kArmed;
    if (slot.state.compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) {
      ::unlinkat(slot.directory_fd, slot.name, 0);
    }
  }
}

}  // namespace common
