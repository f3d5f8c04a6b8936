#pragma once

// A fixed set of threads for work that splits into independent pieces.
// Starting a thread costs about as much as a small piece of work, so one pool
// serves every step of a run; and the same threads serve every round, so
// memory a worker allocated in one round is freed by that worker in a later
// one, without taking a lock another thread's heap holds.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace common {

// The threads worth running: system::processor_count(), at most 16 (beyond that
// the pieces of a few megabytes get too small to pay for the threads).
std::size_t available_workers();

class WorkerPool {
 public:
  // `workers` threads in all, the calling thread being worker 0. A thread
  // that cannot be started leaves its share to the others: size() counts
  // those that run, and start_failure() says why the first one did not.
  explicit WorkerPool(std::size_t workers);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  std::size_t size() const { return helpers_.size() + 1; }
  std::error_code start_failure() const { return start_failure_; }

  // Calls work(worker) once on every worker and returns when all calls have
  // returned. The first exception a call throws is thrown here then.
  void run(const std::function<void(std::size_t worker)>& work);

  // Calls work(i, worker) once for every i below count, in index order on
  // whichever worker is free, and returns when all calls have returned. Calls
  // for different i must not touch the same data. After a call throws, the
  // indexes not yet begun are skipped and the exception is thrown here.
  template <class Work>
  void for_each(std::size_t count, const Work& work) {
    std::atomic<std::size_t> next{0};
    run([&](std::size_t worker) {
      for (std::size_t i = next++; i < count; i = next++) {
        try {
          work(i, worker);
        } catch (...) {
          next = count;
          throw;
        }
      }
    });
  }

 private:
  void serve(std::size_t worker);
  void call(const std::function<void(std::size_t)>& work, std::size_t worker);

  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable finished_;
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::size_t round_ = 0;
  // Helpers still working on the round.
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> helpers_;
  std::error_code start_failure_;
};

}  // namespace common
