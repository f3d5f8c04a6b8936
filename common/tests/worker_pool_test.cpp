#include "common/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace common {
namespace {

TEST(WorkerPool, EveryIndexRunsOnceAndEveryWorkerOncePerRound) {
  for (const std::size_t workers : {0u, 1u, 2u, 7u, 16u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    WorkerPool pool(workers);
    // A pool asked for no workers still has one, so the worker numbers passed to the callbacks
    // stay below this size.
    const std::size_t size = workers == 0 ? 1 : workers;
    EXPECT_EQ(pool.size(), size);
    // The counts cover no work at all, fewer indexes than workers (5 for 7 or 16) and many more.
    for (const std::size_t count : {0u, 1u, 5u, 1000u}) {
      std::vector<std::atomic<int>> runs(count);
      std::atomic<bool> bad_worker{false};
      pool.for_each(count, [&](std::size_t i, std::size_t worker) {
        runs[i].fetch_add(1);
        if (worker >= size) {
          bad_worker = true;
        }
      });
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << "index " << i;
      }
      EXPECT_FALSE(bad_worker.load());
    }
    std::vector<std::atomic<int>> per_worker(size);
    pool.run([&](std::size_t worker) { per_worker[worker].fetch_add(1); });
    for (std::size_t w = 0; w < size; ++w) {
      EXPECT_EQ(per_worker[w].load(), 1) << "worker " << w;
    }
  }
}

// One pool serves round after round, a failed one included: the exception
// comes out of the call once every thread has stopped, the indexes not yet
// begun are skipped, and the next round sees the results of the one before.
TEST(WorkerPool, RethrowsAFailedCallAndServesTheNextRound) {
  WorkerPool pool(6);
  std::vector<std::size_t> values(50, 0);
  std::size_t full_rounds = 0;
  for (std::size_t round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round == 7) {
      std::atomic<int> running{0};
      std::atomic<std::size_t> begun{0};
      EXPECT_THROW(pool.for_each(100000,
                                 [&](std::size_t i, std::size_t) {
                                   ++running;
                                   ++begun;
                                   if (i == 10) {
                                     --running;
                                     throw std::runtime_error("index 10");
                                   }
                                   // Slow enough that the failure's unwinding,
                                   // slow on some targets, overtakes the rest;
                                   // a millisecond, as Windows sleeps no less.
                                   if (i > 10) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                   }
                                   --running;
                                 }),
                   std::runtime_error);
      EXPECT_EQ(running.load(), 0);
      EXPECT_LT(begun.load(), 100000u);
      continue;
    }
    pool.for_each(values.size(), [&](std::size_t i, std::size_t) { values[i] += i; });
    ++full_rounds;
  }
  EXPECT_EQ(values[49], 49 * full_rounds);
  EXPECT_THROW(pool.run([](std::size_t worker) {
    if (worker == 0) {
      throw std::runtime_error("worker 0");
    }
  }),
               std::runtime_error);
}

TEST(WorkerPool, AvailableWorkersAreBounded) {
  EXPECT_GE(available_workers(), 1u);
  EXPECT_LE(available_workers(), 16u);
}

}  // namespace
}  // namespace common
