#pragma once

// A minimal fork-join helper for the formatter's parallel road.

#include <cstddef>
#include <functional>

namespace vessun_fmt {

// The threads worth running: the CPUs this process may run on, at most 16,
// at least 1.
std::size_t worker_count();

// Runs task(0) … task(count - 1) on up to `workers` threads, the calling one
// among them, and returns when all are done. Tasks are taken in index order.
// The first exception a task throws is thrown here once every thread has
// stopped.
void run_parallel(std::size_t count, std::size_t workers,
                  const std::function<void(std::size_t)>& task);

}  // namespace vessun_fmt
