#include "common/worker_pool.hpp"

#include <algorithm>
#include <utility>

#include "common/system.hpp"

namespace common {

std::size_t available_workers() {
  constexpr std::size_t kMaxWorkers = 16;
  return std::clamp<std::size_t>(system::processor_count(), 1, kMaxWorkers);
}

WorkerPool::WorkerPool(std::size_t workers) {
  const std::size_t helpers = workers > 1 ? workers - 1 : 0;
  helpers_.reserve(helpers);
  try {
    for (std::size_t worker = 1; worker <= helpers; ++worker) {
      helpers_.emplace_back([this, worker] { serve(worker); });
    }
  } catch (const std::system_error& failure) {
    // Fewer threads do the same work.
    start_failure_ = failure.code();
  } catch (...) {
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& helper : helpers_) {
    helper.join();
  }
}

void WorkerPool::call(const std::function<void(std::size_t)>& work, std::size_t worker) {
  try {
    work(worker);
  } catch (...) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) {
      failure_ = std::current_exception();
    }
  }
}

void WorkerPool::run(const std::function<void(std::size_t)>& work) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    work_ = &work;
    // Counts the helpers that did start, so the wait below ends even when some did not.
    running_ = helpers_.size();
    failure_ = nullptr;
    ++round_;
  }
  started_.notify_all();
  call(work, 0);
  std::unique_lock<std::mutex> lock(mutex_);
  // Helpers reach the work through a pointer, so run() must not leave before they finish, even
  // after a failure.
  finished_.wait(lock, [this] { return running_ == 0; });
  work_ = nullptr;
  if (failure_) {
    std::rethrow_exception(std::exchange(failure_, nullptr));
  }
}

void WorkerPool::serve(std::size_t worker) {
  std::size_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Comparing rounds keeps a helper from doing the same work twice, and from missing a round
    // that began before it waited.
    started_.wait(lock, [&] { return stopping_ || round_ != seen; });
    if (stopping_) {
      return;
    }
    seen = round_;
    const std::function<void(std::size_t)>* work = work_;
    lock.unlock();
    call(*work, worker);
    lock.lock();
    if (--running_ == 0) {
      finished_.notify_one();
    }
  }
}

}  // namespace common
