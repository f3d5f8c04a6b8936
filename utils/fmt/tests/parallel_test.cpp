/*
 * Checks that a parallel runner calls the task once for each index, hands a task's exception back
 * to the caller and keeps a reusable pool usable after such a failure. The tasks record what they
 * did in counters and in a vector owned by the test. Those are read after the run has returned or
 * thrown, so each check also relies on no task still running by then.
 */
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
  // The rows cover no tasks at all, a single worker, and more workers than tasks, such as 5 tasks
  // for 16 workers.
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

// One pool serves batch after batch, a failed batch included, and every
// batch sees the results of the one before it.
TEST(Parallel, PoolRunsBatchAfterBatch) {
  WorkerPool pool(6);
  std::vector<std::size_t> values(50, 0);
  for (std::size_t round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Rounds 5, 10, 15 and 20 run 3 tasks, fewer than the 6 workers, and the others run 50.
    const std::size_t count = round % 5 == 0 ? 3 : values.size();
    if (round == 7) {
      EXPECT_THROW(pool.run(count,
                            [&](std::size_t i) {
                              if (i == 10) {
                                throw std::runtime_error("task 10");
                              }
                            }),
                   std::runtime_error);
      continue;
    }
    pool.run(count, [&](std::size_t i) { values[i] += i; });
  }
  std::size_t full_rounds = 0;
  for (std::size_t round = 1; round <= 20; ++round) {
    full_rounds += round % 5 != 0 && round != 7 ? 1 : 0;
  }
  // Four short rounds and the failed round 7 leave 15 full ones, so values[49] is 49 * 15 = 735,
  // while values[2] also grows in the short rounds and reaches 2 * 19 = 38.
  EXPECT_EQ(values[49], 49 * full_rounds);
  EXPECT_EQ(values[2], 2 * (full_rounds + 4));
}

TEST(Parallel, WorkerCountIsBounded) {
  EXPECT_GE(worker_count(), 1u);
  EXPECT_LE(worker_count(), 16u);
}

}  // namespace
}  // namespace vessun_fmt
