/*
 * Wraps the Linux calls for random bytes, processor and file limits, and page memory. The two
 * limits fall back to a usable number when the system gives none, while the other calls report
 * failure to the caller.
 */
#include "common/system.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/platform.hpp"

namespace common::system {

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  return args;
}

std::string error_text(unsigned long code) { return os_error_text(static_cast<int>(code)); }

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
// from what is already filled.
Result<Ok> random_bytes(void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Error{os_error_text(errno)};
    }
    filled += static_cast<std::size_t>(got);
  }
  return Ok{};
}

// Counts the processors this process may run on, not those installed: pinned to 2 of 8, it gives
// 2. hardware_concurrency may return 0, which becomes 1.
std::size_t processor_count() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  std::size_t count = 0;
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    count = static_cast<std::size_t>(CPU_COUNT(&cpus));
  } else {
    count = std::thread::hardware_concurrency();
  }
  return count > 0 ? count : 1;
}

// This is the soft limit, the one that open actually meets; 1024 stands in when it is unlimited or
// unreadable.
std::size_t open_files_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return static_cast<std::size_t>(limit.rlim_cur);
  }
  return 1024;
}

// A thread fails to start with EAGAIN both when its stack cannot be mapped
// and when a limit on threads is reached. Mapping as much as a thread's
// stack tells them apart.
bool thread_stack_cannot_be_had() {
  pthread_attr_t attributes;
  std::size_t stack_size = 0;
  if (::pthread_attr_init(&attributes) != 0) {
    return false;
  }
  (void)::pthread_attr_getstacksize(&attributes, &stack_size);
  ::pthread_attr_destroy(&attributes);
  void* stack =
      ::mmap(nullptr, stack_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) {
    // Only ENOMEM speaks for the stack; another error says nothing about memory.
    return errno == ENOMEM;
  }
  ::munmap(stack, stack_size);
  return false;
}

// The pages come zeroed. A size of 0 makes mmap fail and gives nullptr. release_pages needs the
// same size again.
void* allocate_pages(std::size_t size) {
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void release_pages(void* pages, std::size_t size) { ::munmap(pages, size); }

}  // namespace common::system
