/*
 * Shares the indices of a batch among a set of threads through one atomic counter. run() publishes
 * the batch under the mutex, wakes the threads, then takes indices itself in drain() until none
 * are left and waits for busy_ to reach zero. Each thread in serve() knows a new batch by its
 * number, drains it and counts itself out. Batches must follow one another, since they share the
 * same fields.
 */
#include "parallel.hpp"

#include <sched.h>

#include <algorithm>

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

WorkerPool::WorkerPool(std::size_t workers) {
  const std::size_t extra = workers > 1 ? workers - 1 : 0;
  threads_.reserve(extra);
  try {
    for (std::size_t i = 0; i < extra; ++i) {
      threads_.emplace_back([this] { serve(); });
    }
  } catch (...) {
    // A thread that cannot be started leaves its share to the others.
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    thread.join();
  }
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    failure_ = nullptr;
    // Every started thread has to count itself out, even one that wakes too late to get an index,
    // so none still reads the batch when run() returns.
    busy_ = threads_.size();
    ++batch_;
  }
  wake_.notify_all();
  drain();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
  if (failure_) {
    std::rethrow_exception(failure_);
  }
}

void WorkerPool::serve() {
  std::size_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || batch_ != seen; });
      if (stopping_) {
        return;
      }
      seen = batch_;
    }
    drain();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (--busy_ == 0) {
      done_.notify_one();
    }
  }
}

void WorkerPool::drain() {
  for (std::size_t i = next_++; i < count_; i = next_++) {
    try {
      (*task_)(i);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) {
        failure_ = std::current_exception();
      }
      // Tasks already begun run to their end; later draws find the counter at the limit.
      next_ = count_;
    }
  }
}

void run_parallel(std::size_t count, std::size_t workers,
                  const std::function<void(std::size_t)>& task) {
  WorkerPool pool(std::min(workers, count));
  pool.run(count, task);
}

}  // namespace vessun_fmt
