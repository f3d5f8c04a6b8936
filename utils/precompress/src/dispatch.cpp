#include "dispatch.hpp"

#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <numeric>
#include <string>
#include <utility>

#include "common/platform.hpp"
#include "encode.hpp"

namespace precompress {

namespace {

void write_announcement(const std::string& path) {
  std::string line = "Compressing asset at " + path + "...\n";
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) {
    common::fatal("Error writing to standard output", common::os_error_text(errno));
  }
}

// Runs on one worker of the pool; the other workers take the jobs it spawns.
void dispatch_compression_jobs(std::vector<Asset> assets) {
  // All announcements go out first, and in list order, so that spawning the
  // jobs in another order cannot change what the user reads.
  for (const Asset& asset : assets) {
    write_announcement(asset.path);
  }
  if (std::fflush(stdout) != 0) {
    common::fatal("Error writing to standard output", common::os_error_text(errno));
  }
  for (const std::size_t index : spawn_order(assets)) {
    std::string path = std::move(assets[index].path);
#pragma omp task default(none) firstprivate(path)
    compress_asset(path);
  }
  // This worker runs queued jobs too while it waits.
#pragma omp taskwait
}

}  // namespace

unsigned worker_count(std::uint64_t requested, unsigned automatic) {
  const std::uint64_t count = requested != 0 ? requested : std::max(automatic, 1U);
  return static_cast<unsigned>(std::min<std::uint64_t>(count, kMaxWorkers));
}

unsigned automatic_worker_count() { return static_cast<unsigned>(omp_get_max_threads()); }

std::vector<std::size_t> spawn_order(const std::vector<Asset>& assets) {
  std::vector<std::size_t> order(assets.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return assets[a].size > assets[b].size; });
  return order;
}

void run_compression_jobs(std::vector<Asset> assets, unsigned workers) {
  // Exactly the count asked for, not fewer at the runtime's discretion.
  omp_set_dynamic(0);
  const int team_size = static_cast<int>(workers);
#pragma omp parallel num_threads(team_size) default(none) shared(assets)
#pragma omp single
  dispatch_compression_jobs(std::move(assets));
}

}  // namespace precompress
