/*
 * Reads real files from a temporary folder through a pool of four workers and compares the bytes,
 * and the error texts, with those of a plain read.
 */
#include "translate/parallel.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/testing/os_errors.hpp"
#include "common/testing/temp_dir.hpp"

namespace kdl2vessun {
namespace {

TEST(ReadFileInParallel, ReadsEveryByteOrFailsAsAPlainRead) {
  const common::testing::TempDir temp;
  const std::filesystem::path dir = temp.path();
  std::string bytes;
  // The pattern repeats after 251 bytes, as 7 and 251 share no factor, so a misplaced chunk shows
  // up unless it is shifted by a multiple of 251. The total is not a whole number of mebibytes,
  // which leaves a partial tail.
  for (std::size_t i = 0; bytes.size() < (std::size_t{5} << 20) + 12345; ++i) {
    bytes += static_cast<char>(i * 7 % 251);
  }
  std::ofstream(dir / "big", std::ios::binary) << bytes;
  std::ofstream(dir / "empty", std::ios::binary);
  WorkerPool pool(4);
  auto big = read_file_in_parallel((dir / "big").string(), pool);
  ASSERT_TRUE(big.ok());
  // A plain boolean keeps a mismatch from printing both buffers.
  EXPECT_TRUE(big.value().view() == bytes);
  auto empty = read_file_in_parallel((dir / "empty").string(), pool);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().view().empty());
  auto missing = read_file_in_parallel((dir / "missing").string(), pool);
  ASSERT_FALSE(missing.ok());
  EXPECT_PRED2(common::testing::is_text_here, missing.error().message,
               "No such file or directory (os error 2)");
  auto directory = read_file_in_parallel(dir.string(), pool);
  ASSERT_FALSE(directory.ok());
  EXPECT_PRED2(common::testing::is_text_here, directory.error().message,
               "Is a directory (os error 21)");
  EXPECT_EQ(file_size((dir / "big").string()), bytes.size());
  EXPECT_EQ(file_size(dir.string()), std::nullopt);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kdl2vessun
