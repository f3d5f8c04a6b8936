#pragma once

// A minimal fork-join helper for the formatter's road in pieces.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vessun_fmt {

// The threads worth running: the CPUs this process may run on, at most 16,
// at least 1.
std::size_t worker_count();

// A fixed set of threads that runs one batch of tasks at a time; starting a
// thread costs about as much as a small piece of work, so one pool serves
// every step of a run.
class WorkerPool {
 public:
  // `workers` threads in all, the caller of run() among them.
  explicit WorkerPool(std::size_t workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs task(0) … task(count - 1), taken in index order, and returns when
  // all are done. The first exception a task throws is thrown here once
  // every thread has stopped, and the tasks not yet begun are skipped.
  void run(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  void serve();
  void drain();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // The batch, set under the mutex before `batch_` moves on.
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::size_t batch_ = 0;
  // Threads still working on the batch.
  std::size_t busy_ = 0;
  bool stopping_ = false;
  std::atomic<std::size_t> next_{0};
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

// One batch on a pool of its own.
void run_parallel(std::size_t count, std::size_t workers,
                  const std::function<void(std::size_t)>& task);

}  // namespace vessun_fmt
