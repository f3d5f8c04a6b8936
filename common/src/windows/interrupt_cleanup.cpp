#include "common/interrupt_cleanup.hpp"

#include <windows.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "common/files.hpp"

namespace common {

namespace {

struct Slot {
  bool armed = false;
  int directory_fd = -1;
  std::string name;
};

// Recursive, as an end of the process on a thread that is registering or
// creating (memory exhausted) removes the files with the lock held already.
std::recursive_mutex slots_mutex;
std::array<Slot, kInterruptCleanupCapacity> slots;
std::atomic<bool> end_claimed{false};

// The console's events end a process as an unhandled Ctrl+C does, with the
// status its parent reads as interrupted; a closed console ends it anyway
// once the handler returns.
BOOL WINAPI remove_and_end(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  if (!claim_process_end()) {
    wait_for_the_end();
  }
  remove_registered_files();
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

Result<InterruptCleanup> InterruptCleanup::watch(int directory_fd, std::string_view name) {
  static std::once_flag installed;
  std::call_once(installed, [] { ::SetConsoleCtrlHandler(remove_and_end, TRUE); });
  std::lock_guard lock(slots_mutex);
  for (std::size_t index = 0; index < slots.size(); ++index) {
    Slot& slot = slots[index];
    if (!slot.armed) {
      slot = Slot{.armed = true, .directory_fd = directory_fd, .name = std::string(name)};
      return InterruptCleanup(static_cast<int>(index));
    }
  }
  return Error{"too many temporary files at once"};
}

void InterruptCleanup::release() {
  if (slot_ < 0) {
    return;
  }
  std::lock_guard lock(slots_mutex);
  slots[static_cast<std::size_t>(slot_)].armed = false;
  slot_ = -1;
}

bool claim_process_end() noexcept { return !end_claimed.exchange(true); }

void wait_for_the_end() noexcept {
  for (;;) {
    ::Sleep(INFINITE);
  }
}

// The lock held from before the registration to the creation keeps the
// removal from falling between them.
CreationUnderWay::CreationUnderWay() {
  slots_mutex.lock();
  if (end_claimed.load()) {
    slots_mutex.unlock();
    wait_for_the_end();
  }
}

CreationUnderWay::~CreationUnderWay() { end(); }

void CreationUnderWay::created(int, const char*) {}

void CreationUnderWay::end() { slots_mutex.unlock(); }

void remove_registered_files() noexcept {
  // Never released: the process ends meanwhile, and no file is registered
  // or created after the removal.
  slots_mutex.lock();
  for (Slot& slot : slots) {
    if (slot.armed) {
      files::remove_at(slot.directory_fd, slot.name);
      slot.armed = false;
    }
  }
}

}  // namespace common
