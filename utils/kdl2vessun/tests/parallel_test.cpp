#include "translate/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/testing/os_errors.hpp"
#include "common/testing/temp_dir.hpp"
#include "kdl/kdl.hpp"

namespace kdl2vessun {
namespace {

TEST(PieceCuts, CutOnlyRightAfterALineThatIsASingleBrace) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t count;
    std::vector<std::size_t> expected;
  };
  const std::string three = "a {\n}\nb {\n}\nc {\n}\n";
  const Row rows[] = {
      {.name = "one piece asked for", .text = three, .count = 1, .expected = {0, 18}},
      {.name = "as many as possible", .text = three, .count = 100, .expected = {0, 6, 12, 18}},
      {.name = "two pieces", .text = three, .count = 2, .expected = {0, 12, 18}},
      {.name = "no piece asked for", .text = three, .count = 0, .expected = {0, 18}},
      {.name = "empty text", .count = 8, .expected = {0}},
      {.name = "the end is no cut", .text = "a {\n}\n", .count = 8, .expected = {0, 6}},
      {.name = "indented brace",
       .text = "a {\n  }\nb {\n}\nc\n",
       .count = 8,
       .expected = {0, 14, 16}},
      {.name = "brace followed by more on its line",
       .text = "a {\n} x\nb {\n}\nc\n",
       .count = 8,
       .expected = {0, 14, 16}},
      {.name = "brace in the first line has no line before it",
       .text = "}\na\n",
       .count = 8,
       .expected = {0, 4}},
      {.name = "carriage return and line feed",
       .text = "a {\r\n}\r\nb\n",
       .count = 8,
       .expected = {0, 8, 10}},
      {.name = "brace at the end without a line end",
       .text = "a {\n}\nb {\n}",
       .count = 8,
       .expected = {0, 6, 11}},
      {.name = "lone carriage return is no line end",
       .text = "a {\n}\rb\n",
       .count = 8,
       .expected = {0, 8}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(piece_cuts(row.text, row.count), row.expected);
  }
}

TEST(PieceCuts, PiecesAreOfSimilarSize) {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += "host" + std::to_string(i) + ".example {\n    root \"/srv\"\n}\n";
  }
  const std::vector<std::size_t> cuts = piece_cuts(text, 10);
  ASSERT_EQ(cuts.size(), 11u);
  for (std::size_t i = 1; i < cuts.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(cuts[i] - cuts[i - 1]), static_cast<double>(text.size()) / 10.0,
                64.0);
  }
}

// Entry offsets are not part of node equality; they must stay offsets into
// the whole text all the same.
void expect_same_offsets(const std::vector<kdl::Node>& a, const std::vector<kdl::Node>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].entries.size(), b[i].entries.size());
    for (std::size_t e = 0; e < a[i].entries.size(); ++e) {
      EXPECT_EQ(a[i].entries[e].offset, b[i].entries[e].offset);
    }
    if (a[i].children && b[i].children) {
      expect_same_offsets(*a[i].children, *b[i].children);
    }
  }
}

std::vector<kdl::Node> joined(const NodePieces& read) {
  std::vector<kdl::Node> nodes;
  for (const auto& piece : read.pieces) {
    nodes.insert(nodes.end(), piece.begin(), piece.end());
  }
  return nodes;
}

TEST(ReadInPieces, PiecesJoinToTheWholeReading) {
  std::string text = "\xEF\xBB\xBF";
  for (int i = 0; i < 200; ++i) {
    const std::string number = std::to_string(i);
    text.append("h").append(number).append(" p=").append(number);
    text += " \"x\" {\n    child 1.5 #true\n    /- gone\n}\n// note\n";
  }
  WorkerPool pool(4);
  auto read = read_kdl_text_in_pieces(text, piece_cuts(text, 50), pool);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().pieces.size(), 50u);
  auto whole = kdl::parse(text);
  ASSERT_TRUE(whole.ok());
  const std::vector<kdl::Node> nodes = joined(read.value());
  EXPECT_EQ(nodes, whole.value());
  expect_same_offsets(nodes, whole.value());
}

TEST(ReadInPieces, AFailingPieceFallsBackToTheWholeText) {
  struct Row {
    const char* name;
    std::string text;
    // The whole text's reading: its nodes, or its error message.
    bool readable;
  };
  const Row rows[] = {
      {.name = "multi-line string",
       .text = "a \"\"\"\n}\n\"\"\"\nb {\n}\nc {\n}\n",
       .readable = true},
      {.name = "block comment hiding a node",
       .text = "/*\n}\nx {\n}\n*/\ny {\n}\n",
       .readable = true},
      {.name = "version 1.0", .text = "a {\n}\nb r\"raw\"\nc {\n}\n", .readable = true},
      {.name = "invalid", .text = "a {\n}\nb \"x\nc {\n}\n", .readable = false},
  };
  WorkerPool pool(3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::size_t> cuts = piece_cuts(row.text, 100);
    ASSERT_GT(cuts.size(), 2u);
    auto read = read_kdl_text_in_pieces(row.text, cuts, pool);
    ASSERT_EQ(read.ok(), row.readable);
    if (!read.ok()) {
      EXPECT_EQ(read.error().message, "Unexpected newline near \"\\nc {\\n}\\n\"");
      continue;
    }
    EXPECT_EQ(read.value().pieces.size(), 1u);
    auto whole = kdl::parse(row.text);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(joined(read.value()), whole.value());
  }
}

TEST(ReadFileInParallel, ReadsEveryByteOrFailsAsAPlainRead) {
  const common::testing::TempDir temp;
  const std::filesystem::path dir = temp.path();
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < (std::size_t{5} << 20) + 12345; ++i) {
    bytes += static_cast<char>(i * 7 % 251);
  }
  std::ofstream(dir / "big", std::ios::binary) << bytes;
  std::ofstream(dir / "empty", std::ios::binary);
  WorkerPool pool(4);
  auto big = read_file_in_parallel((dir / "big").string(), pool);
  ASSERT_TRUE(big.ok());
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
