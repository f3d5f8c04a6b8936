#include "parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vessun_fmt {

namespace {

// Beyond this the pieces of a few megabytes get too small to pay for the
// threads' start.
constexpr std::size_t kMaxWorkers = 16;

}  // namespace

std::size_t worker_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::size_t count = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    count = static_cast<std::size_t>(CPU_COUNT(&set));
  }
  return std::clamp<std::size_t>(count, 1, kMaxWorkers);
}

void run_parallel(std::size_t count, std::size_t workers,
                  const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failure) {
          failure = std::current_exception();
        }
        // The other tasks are not worth running any more.
        next = count;
      }
    }
  };
  std::vector<std::thread> threads;
  const std::size_t extra = std::min(workers, count) > 1 ? std::min(workers, count) - 1 : 0;
  threads.reserve(extra);
  try {
    for (std::size_t i = 0; i < extra; ++i) {
      threads.emplace_back(work);
    }
  } catch (...) {
    // A thread that cannot be started leaves its share to the others.
  }
  work();
  for (auto& thread : threads) {
    thread.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace vessun_fmt
