#pragma once

// The worker pool and the dispatch that hands each asset to one job.

#include <cstdint>
#include <vector>

#include "discovery.hpp"

namespace precompress {

inline constexpr unsigned kMaxWorkers = 255;

// The pool's size for a requested count: 0 asks for `automatic` (the pool's
// environment override, else the logical processors; at least 1), and no
// count exceeds kMaxWorkers.
unsigned worker_count(std::uint64_t requested, unsigned automatic);

// What worker_count(0, …) uses: OMP_NUM_THREADS when it holds a count (the
// override thread pools take on this platform), else the number of logical
// processors.
unsigned automatic_worker_count();

// The order in which jobs are started: largest asset first, equal sizes in
// list order. A large file started last would otherwise decide the wall time.
std::vector<std::size_t> spawn_order(const std::vector<Asset>& assets);

// Runs one job per asset on a pool of `workers` threads and returns when all
// have finished. Every asset is announced on standard output, in list order,
// before any job starts. A failing job ends the process itself, and so does
// a pool whose threads cannot all be started: memory exhausted when a
// thread's stack cannot be had, else "Error initializing thread pool: {}"
// and status 1.
void run_compression_jobs(std::vector<Asset> assets, unsigned workers);

}  // namespace precompress
