#include "common/byte_search.hpp"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

// Every offset around the sixteen-byte steps, each of the three bytes, and
// the first of several.
TEST(ByteSearch, FindsTheFirstOfThreeBytes) {
  for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 70u}) {
    const std::string plain(size, 'a');
    EXPECT_EQ(find_first_of(plain.data(), 0, size, '\n', '"', '\\'), size) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (char wanted : {'\n', '"', '\\'}) {
        std::string text = plain;
        text[at] = wanted;
        if (at + 1 < size) {
          text[size - 1] = '"';
        }
        for (std::size_t from = 0; from <= at; from += 7) {
          EXPECT_EQ(find_first_of(text.data(), from, size, '\n', '"', '\\'), at)
              << size << " " << at << " " << from;
        }
        EXPECT_EQ(find_first_of(text.data(), at + 1, at + 1, '\n', '"', '\\'), at + 1);
      }
    }
  }
}

TEST(ByteSearch, AStartPastTheEndFindsNothing) {
  const std::string text = "\"\"";
  EXPECT_EQ(find_first_of(text.data(), 3, 2, '"', '"', '"'), 2u);
  EXPECT_EQ(find_first_of(text.data(), 2, 2, '"', '"', '"'), 2u);
}

}  // namespace
}  // namespace common
