#include "dispatch.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>

#include "common/heap.hpp"
#include "common/platform.hpp"
#include "common/system.hpp"
#include "common/worker_pool.hpp"
#include "encode.hpp"
#include "sibling_file.hpp"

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

void compress_in_turn(const Asset& asset, EncoderTurns& turns) {
  turns.begin();
  compress_asset(asset);
  turns.end();
}

// The calling thread is one of the workers and takes jobs like the others.
void dispatch_compression_jobs(std::vector<Asset> assets, common::WorkerPool& pool) {
  // All announcements go out first, and in list order, so that starting the
  // jobs in another order cannot change what the user reads.
  for (const Asset& asset : assets) {
    write_announcement(asset.path);
  }
  if (std::fflush(stdout) != 0) {
    common::fatal("Error writing to standard output", common::os_error_text(errno));
  }
  EncoderTurns turns(common::system::processor_count());
  const std::vector<std::size_t> order = spawn_order(assets);
  pool.for_each(order.size(), [&](std::size_t i, std::size_t /*worker*/) {
    compress_in_turn(assets[order[i]], turns);
  });
}

}  // namespace

unsigned worker_count(std::uint64_t requested, unsigned automatic) {
  const std::uint64_t count = requested != 0 ? requested : std::max(automatic, 1U);
  return static_cast<unsigned>(std::min<std::uint64_t>(count, kMaxWorkers));
}

unsigned automatic_worker_count() {
  // A list such as "8,2" sets the count of nested teams as well; only the
  // first is ours. A value that is not a positive count is ignored.
  if (const char* value = std::getenv("OMP_NUM_THREADS")) {
    const char* start = value + std::strspn(value, " \t\n\v\f\r");
    char* end = nullptr;
    errno = 0;
    const unsigned long long count = std::strtoull(start, &end, 10);
    const char* rest = end + std::strspn(end, " \t\n\v\f\r");
    if (end != start && *start != '-' && errno == 0 && count > 0 &&
        (*rest == '\0' || *rest == ',')) {
      return static_cast<unsigned>(std::min<unsigned long long>(count, kMaxWorkers));
    }
  }
  return static_cast<unsigned>(
      std::min<std::size_t>(common::system::processor_count(), kMaxWorkers));
}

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
  common::heap::limit_heaps(common::system::processor_count());
  // Exactly the count asked for, not fewer when threads run short.
  common::WorkerPool pool(workers);
  if (pool.size() < workers) {
    if (common::system::thread_stack_cannot_be_had()) {
      common::fatal_out_of_memory();
    }
    end_process(
        "Error initializing thread pool: " + common::os_error_text(pool.start_failure().value()),
        1);
  }
  dispatch_compression_jobs(std::move(assets), pool);
}

}  // namespace precompress
