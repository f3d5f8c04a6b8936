#include "common/heap.hpp"

#include <cstdlib>

// The Windows heap has no settings of this kind: it decides alone when to
// map large blocks and when to give memory back.
namespace common::heap {

void keep_all_memory() {}

void keep_blocks_below(std::size_t, std::size_t) {}

void limit_heaps(std::size_t) {}

void keep_freed_blocks() {}

void grow(std::size_t bytes) {
  // Held in a volatile so that the pair is not optimised away.
  void* volatile block = std::malloc(bytes);
  std::free(block);
}

}  // namespace common::heap
