#include "common/heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace common::heap {

namespace {

// mallopt takes an int; a larger size means "as large as it can be".
int clamped(std::size_t bytes) { return static_cast<int>(std::min<std::size_t>(bytes, INT_MAX)); }

// The smallest block the allocator maps on its own, as the program last set
// it; unbounded until it says, as under keep_all_memory().
std::atomic<std::size_t> mapped_from{SIZE_MAX};

// At most this many blocks make up one grow(): a program asks for a few
// times its input, a handful of blocks below any threshold it sets.
constexpr std::size_t kGrowBlocks = 64;

}  // namespace

void keep_all_memory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mapped_from = SIZE_MAX;
}

void keep_blocks_below(std::size_t map_from, std::size_t trim_above) {
  mallopt(M_MMAP_THRESHOLD, clamped(map_from));
  mallopt(M_TRIM_THRESHOLD, clamped(trim_above));
  mapped_from = static_cast<std::size_t>(clamped(map_from));
}

void limit_heaps(std::size_t count) {
  mallopt(M_ARENA_MAX, clamped(std::max<std::size_t>(count, 1)));
}

void grow(std::size_t bytes) {
  // A block the allocator would map on its own would be given back when
  // freed: a larger size is asked for in blocks below that size, all held
  // at once so that each comes from the heap's top, and freed together.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::size_t largest = std::max<std::size_t>(mapped_from.load() - page, page);
  void* blocks[kGrowBlocks] = {};
  std::size_t taken = 0;
  for (std::size_t left = bytes; left > 0 && taken < kGrowBlocks; ++taken) {
    const std::size_t size = std::min(left, largest);
    // Held in a volatile so that the pair is not optimised away.
    void* volatile block = std::malloc(size);
    if (block == nullptr) {
      break;
    }
    blocks[taken] = block;
    left -= size;
    // The whole pages of the block, which stay in the heap once freed.
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(page - 1);
    if (end > begin) {
      // A hint only: where the system has no large pages nothing changes.
      (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
  }
  for (std::size_t k = taken; k > 0; --k) {
    std::free(blocks[k - 1]);
  }
}

}  // namespace common::heap

// The replaceable global allocation functions, which every program that
// links this file uses; they only pass through to malloc and free until
// keep_freed_blocks() is called. Under the sanitizers they are left to the
// sanitizer's allocator.
#if defined(__SANITIZE_ADDRESS__)
#define VESSUN_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define VESSUN_SANITIZED_HEAP 1
#endif
#endif

#ifdef VESSUN_SANITIZED_HEAP

namespace common::heap {
void keep_freed_blocks() {}
}  // namespace common::heap

#else

namespace common::heap {

namespace {

// Sizes are kept in steps of 16 bytes, as the C library's chunks grow, up to
// what most tree nodes and short strings take; a step holds blocks of
// 16 * step - 8 usable bytes, which the C library would hand out for every
// request of that step anyway.
constexpr std::size_t kStep = 16;
constexpr std::size_t kSteps = 64;

std::size_t step_of(std::size_t bytes) { return (bytes + 8 + kStep - 1) / kStep; }
std::size_t bytes_of(std::size_t step) { return step * kStep - 8; }

std::atomic<bool> keeping{false};

struct FreeBlock {
  FreeBlock* next;
};

// Plain data, so that reaching it costs no check of whether it is built. A
// thread's kept blocks are not handed back when it ends: that would need a
// destructor registered for each thread, which the C library allocates for,
// and when that fails, memory being exhausted, it aborts the process instead
// of letting the program end with its own line. The programs' threads live
// as long as the run.
thread_local FreeBlock* kept[kSteps + 1] = {};

void* allocate(std::size_t bytes) {
  const std::size_t step = step_of(bytes);
  if (step <= kSteps) {
    if (FreeBlock* const block = kept[step]) {
      kept[step] = block->next;
      return block;
    }
    bytes = bytes_of(step);
  }
  for (;;) {
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) {
      return block;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

void release_block(void* block, std::size_t step) {
  if (step <= kSteps && keeping.load(std::memory_order_relaxed)) {
    kept[step] = new (block) FreeBlock{kept[step]};
    return;
  }
  std::free(block);
}

}  // namespace

void keep_freed_blocks() { keeping.store(true, std::memory_order_relaxed); }

}  // namespace common::heap

void* operator new(std::size_t bytes) { return common::heap::allocate(bytes); }
void* operator new[](std::size_t bytes) { return common::heap::allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return common::heap::allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return operator new(bytes, std::nothrow);
}
void operator delete(void* block) noexcept {
  if (block != nullptr) {
    // The step whose every block it can stand for.
    common::heap::release_block(block, (malloc_usable_size(block) + 8) / common::heap::kStep);
  }
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) {
    common::heap::release_block(block, common::heap::step_of(bytes));
  }
}
void operator delete[](void* block, std::size_t bytes) noexcept { operator delete(block, bytes); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

#endif
