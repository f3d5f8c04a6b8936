#include "common/heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace common::heap {

namespace {

// mallopt takes an int; a larger size means "as large as it can be".
int clamped(std::size_t bytes) { return static_cast<int>(std::min<std::size_t>(bytes, INT_MAX)); }

}  // namespace

void keep_all_memory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

void keep_blocks_below(std::size_t map_from, std::size_t trim_above) {
  mallopt(M_MMAP_THRESHOLD, clamped(map_from));
  mallopt(M_TRIM_THRESHOLD, clamped(trim_above));
}

void limit_heaps(std::size_t count) {
  mallopt(M_ARENA_MAX, clamped(std::max<std::size_t>(count, 1)));
}

void grow(std::size_t bytes) {
  // Held in a volatile so that the pair is not optimised away.
  void* volatile block = std::malloc(bytes);
  if (block != nullptr) {
    // The whole pages of the block, which stay in the heap once freed.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    if (end > begin) {
      // A hint only: where the system has no large pages nothing changes.
      (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
  }
  std::free(block);
}

}  // namespace common::heap
