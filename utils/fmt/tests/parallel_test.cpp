#include "parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace vessun_fmt {
namespace {

TEST(Parallel, RunsEveryTaskOnce) {
  struct Case {
    std::size_t count;
    std::size_t workers;
  };
  const Case cases[] = {{0, 4}, {1, 4}, {100, 1}, {100, 3}, {5, 16}, {1000, 16}};
  for (const auto& row : cases) {
    SCOPED_TRACE(std::to_string(row.count) + " tasks, " + std::to_string(row.workers) + " workers");
    std::vector<std::atomic<int>> runs(row.count);
    run_parallel(row.count, row.workers, [&](std::size_t i) { ++runs[i]; });
    for (std::size_t i = 0; i < row.count; ++i) {
      EXPECT_EQ(runs[i].load(), 1) << "task " << i;
    }
  }
}

TEST(Parallel, RethrowsAFailedTaskAfterAllThreadsStop) {
  std::atomic<int> running{0};
  EXPECT_THROW(run_parallel(200, 8,
                            [&](std::size_t i) {
                              ++running;
                              if (i == 3) {
                                --running;
                                throw std::runtime_error("task 3");
                              }
                              --running;
                            }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0);
}

TEST(Parallel, WorkerCountIsBounded) {
  EXPECT_GE(worker_count(), 1u);
  EXPECT_LE(worker_count(), 16u);
}

}  // namespace
}  // namespace vessun_fmt
