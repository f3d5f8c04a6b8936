#include "dispatch.hpp"

#include <omp.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>

#include "common/platform.hpp"
#include "common/system.hpp"
#include "encode.hpp"

namespace precompress {

namespace {

void write_announcement(const std::string& path) {
  std::string line = "Compressing asset at " + path + "...\n";
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) {
    common::fatal("Error writing to standard output", common::os_error_text(errno));
  }
}

// Encoding is bound by the processors: more encoders at once than there are
// processors only makes them evict each other's caches (Brotli at quality 11
// works over some 10 MB per file), which made 64 workers on 15 cores half as
// fast again as 15. Jobs beyond that many wait here, in the order they began,
// so the largest files, spawned first, are still encoded first.
class EncoderTurns {
 public:
  explicit EncoderTurns(std::size_t processors) : processors_(processors) {}

  void begin() {
    std::unique_lock lock(mutex_);
    const std::size_t ticket = next_ticket_++;
    turn_.wait(lock, [&] { return ticket < finished_ + processors_; });
  }

  void end() {
    {
      std::lock_guard lock(mutex_);
      ++finished_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t processors_;
  std::size_t next_ticket_ = 0;
  std::size_t finished_ = 0;
};

void compress_in_turn(const std::string& path, EncoderTurns& turns) {
  turns.begin();
  compress_asset(path);
  turns.end();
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
  EncoderTurns turns(static_cast<std::size_t>(std::max(omp_get_num_procs(), 1)));
  for (const std::size_t index : spawn_order(assets)) {
    std::string path = std::move(assets[index].path);
#pragma omp task default(none) firstprivate(path) shared(turns)
    compress_in_turn(path, turns);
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
  // Only one encoder per processor runs at a time, so more heaps than that
  // would each keep an encoder's worth of freed memory for nothing.
  common::system::tune_heap(common::system::HeapSetting::arena_max, std::max(omp_get_num_procs(), 1));
  // Exactly the count asked for, not fewer at the runtime's discretion.
  omp_set_dynamic(0);
  const int team_size = static_cast<int>(workers);
#pragma omp parallel num_threads(team_size) default(none) shared(assets)
#pragma omp single
  dispatch_compression_jobs(std::move(assets));
}

}  // namespace precompress
