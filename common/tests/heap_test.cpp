#include "common/heap.hpp"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace common {
namespace {

// Blocks of every kept size, freed in one order (sized and unsized, on this
// thread and on another) and asked for again in another: every block handed
// out must hold all the bytes asked for without reaching into its
// neighbours, which a kept block of too small a size would overwrite.
TEST(Heap, KeptBlocksHoldEverySizeAskedForAgain) {
  heap::keep_freed_blocks();
  constexpr std::size_t kLargest = 1200;
  const auto fill = [](std::vector<std::unique_ptr<char[]>>& blocks, char salt) {
    blocks.clear();
    for (std::size_t size = 1; size <= kLargest; ++size) {
      blocks.emplace_back(new char[size]);
      std::memset(blocks.back().get(), static_cast<char>(salt + size), size);
    }
  };
  const auto intact = [](const std::vector<std::unique_ptr<char[]>>& blocks, char salt) {
    for (std::size_t size = 1; size <= blocks.size(); ++size) {
      const char* block = blocks[size - 1].get();
      for (std::size_t i = 0; i < size; ++i) {
        if (block[i] != static_cast<char>(salt + size)) {
          return false;
        }
      }
    }
    return true;
  };
  std::vector<std::unique_ptr<char[]>> first;
  std::vector<std::unique_ptr<char[]>> second;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fill(first, 1);
    // Freed largest first, so that a reused block meets another size.
    for (std::size_t i = first.size(); i-- > 0;) {
      first[i].reset();
    }
    fill(first, 2);
    fill(second, 3);
    EXPECT_TRUE(intact(first, 2));
    EXPECT_TRUE(intact(second, 3));
    // Freed by another thread, which keeps them.
    std::thread([&] { second.clear(); }).join();
    std::vector<std::string> strings;
    for (std::size_t size = 0; size <= kLargest; size += 7) {
      strings.emplace_back(size, 'x');
    }
    EXPECT_TRUE(intact(first, 2));
    for (std::size_t k = 0; k < strings.size(); ++k) {
      EXPECT_EQ(strings[k], std::string(k * 7, 'x'));
    }
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESSUN_TEST_SANITIZED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define VESSUN_TEST_SANITIZED 1
#endif

#if defined(__GLIBC__) && !defined(VESSUN_TEST_SANITIZED)
// A size from the mapping threshold on would be mapped and given back at
// once: grown in blocks below it, the heap keeps all of it free for the run.
TEST(Heap, GrowBeyondTheMappingThresholdStaysInTheHeap) {
  constexpr std::size_t kThreshold = std::size_t{1} << 20;
  constexpr std::size_t kGrown = 8 * kThreshold;
  heap::keep_blocks_below(kThreshold, std::size_t{1} << 30);
  std::thread([&] {
    const struct mallinfo2 before = mallinfo2();
    heap::grow(kGrown);
    const struct mallinfo2 after = mallinfo2();
    EXPECT_GE(after.fordblks, before.fordblks + kGrown - kThreshold);
    EXPECT_EQ(after.hblkhd, before.hblkhd);
  }).join();
}
#endif

}  // namespace
}  // namespace common
