#include "common/heap.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace common
