#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kdl/kdl.hpp"

namespace {

using kdl::PieceStart;

TEST(PieceCuts, CutBeforeTheLeastIndentedOfTheNextLines) {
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
      {.name = "between the children of a block",
       .text = "a {\n  b\n  c\n}\n",
       .count = 100,
       .expected = {0, 4, 8, 14}},
      {.name = "the less indented line first",
       .text = "a {\n  b {\n    c\n  }\n  d\n}\n",
       .count = 2,
       .expected = {0, 20, 26}},
      {.name = "never before a closing brace or a blank line",
       .text = "a {\n  b\n\n  }\n}\nc\n",
       .count = 100,
       .expected = {0, 15, 17}},
      {.name = "carriage return and line feed",
       .text = "a {\r\n}\r\nb\n",
       .count = 8,
       .expected = {0, 8, 10}},
      {.name = "lone carriage return is no line end",
       .text = "a {\n}\rb\n",
       .count = 8,
       .expected = {0, 8}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kdl::piece_cuts(row.text, row.count), row.expected);
  }
}

TEST(PieceCuts, PiecesAreOfSimilarSizeInsideOneBlockToo) {
  std::string hosts;
  std::string block = "one.example {\n";
  for (int i = 0; i < 1000; ++i) {
    hosts += "host" + std::to_string(i) + ".example {\n    root \"/srv\"\n}\n";
    block += "    header \"X-" + std::to_string(i) + "\" \"v\"\n";
  }
  block += "}\n";
  for (const std::string& text : {hosts, block}) {
    const std::vector<std::size_t> cuts = kdl::piece_cuts(text, 10);
    ASSERT_EQ(cuts.size(), 11u);
    for (std::size_t i = 1; i < cuts.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(cuts[i] - cuts[i - 1]),
                  static_cast<double>(text.size()) / 10.0, 64.0);
    }
  }
}

// The pieces between `cuts` read as the road in pieces reads them, each from
// the state in which the one before it ends, and joined; nothing when one of
// them does not read.
std::optional<std::vector<kdl::Node>> read_joined(std::string_view text,
                                                  const std::vector<std::size_t>& cuts) {
  std::vector<kdl::Node> nodes;
  bool open = false;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    auto piece = kdl::parse_piece(text, cuts[i], cuts[i + 1],
                                  open ? PieceStart::InsideBlock : PieceStart::BetweenNodes);
    if (!piece.ok()) {
      return std::nullopt;
    }
    if (open) {
      std::vector<kdl::Node>& children = *nodes.back().children;
      std::move(piece.value().continued.begin(), piece.value().continued.end(),
                std::back_inserter(children));
    } else {
      EXPECT_TRUE(piece.value().continued.empty());
    }
    std::move(piece.value().nodes.begin(), piece.value().nodes.end(), std::back_inserter(nodes));
    open = piece.value().ends_open;
  }
  EXPECT_FALSE(open);
  return nodes;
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

std::vector<std::size_t> every_line_start(std::string_view text) {
  std::vector<std::size_t> cuts{0};
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\n') {
      cuts.push_back(i + 1);
    }
  }
  cuts.push_back(text.size());
  return cuts;
}

// Texts where a line start is often no place between nodes: a cut there must
// make its piece fail, never read as something else.
const char* const kTexts[] = {
    // A byte order mark first, kept apart from the hex escape.
    ("\xEF\xBB\xBF"
     "a 1\nb {\n    c \"x\" k=2\n    d {\n        e\n    }\n}\nf 3\n"),
    "a \"\"\"\n  }\n  b {\n  \"\"\"\nc {\n    d #\"\"\"\n    x\n    \"\"\"#\n}\n",
    "a {\n    /*\n    b\n    */\n    c\n}\n/*\nd {\n}\n*/\ne\n",
    "a {\n    b \\\n        1\n    c \"x\\\n       y\"\n}\n",
    "/-a {\n    b\n}\nc {\n    d\n} /- {\n    e\n}\nf {\n    /-g\n    h\n}\n",
    "a {\n    /-\n    b\n    c\n}\nd {\n    e /- {\n        f\n    }\n}\n",
    "a {\n    b; c\n    d // e\n    f\n}\n(t)g {\n    h\n}\n",
    "a {\r\n    b\r\n    c\r\n}\r\nd\r\n",
    "a {\n    b {\n    }\n    c\n    }\nd\n",
};

TEST(ReadInPieces, PiecesThatReadJoinToTheWholeReading) {
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    auto whole = kdl::parse(text, kdl::Version::V2);
    ASSERT_TRUE(whole.ok());
    const std::vector<std::size_t> starts = every_line_start(text);
    // Every single cut, then all of them at once.
    for (std::size_t i = 1; i + 1 < starts.size(); ++i) {
      SCOPED_TRACE(starts[i]);
      const std::string_view view(text);
      if (auto joined = read_joined(view, {0, starts[i], view.size()})) {
        EXPECT_EQ(*joined, whole.value());
        expect_same_offsets(*joined, whole.value());
      }
    }
    if (auto joined = read_joined(text, starts)) {
      EXPECT_EQ(*joined, whole.value());
    }
  }
}

TEST(ReadInPieces, ABlockOfChildrenReadsInPiecesAtEveryLine) {
  std::string text = "one.example {\n";
  for (int i = 0; i < 50; ++i) {
    text += "    header \"X-" + std::to_string(i) + "\" \"v\" k=" + std::to_string(i) + "\n";
  }
  text += "}\ntwo.example {\n    etag\n}\n";
  auto whole = kdl::parse(text);
  ASSERT_TRUE(whole.ok());
  auto joined = read_joined(text, every_line_start(text));
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(*joined, whole.value());
  expect_same_offsets(*joined, whole.value());
}

TEST(ReadInPieces, APieceEndingWhereNoBlockMayStayOpenFails) {
  struct Row {
    const char* name;
    std::string text;
    // The piece ends after this many lines.
    std::size_t lines;
  };
  const Row rows[] = {
      {.name = "a block below depth 1", .text = "a {\n    b {\n        c\n    }\n}\n", .lines = 3},
      {.name = "the block of a commented-out node", .text = "/-a {\n    b\n    c\n}\n", .lines = 2},
      {.name = "a commented-out block", .text = "a /- {\n    b\n    c\n}\n", .lines = 2},
      {.name = "a node continued on the next line",
       .text = "a {\n    b \\\n    c\n}\n",
       .lines = 2},
      {.name = "a multi-line string",
       .text = "a {\n    b \"\"\"\n    c\n    \"\"\"\n}\n",
       .lines = 3},
      {.name = "a block comment", .text = "a {\n    /*\n    c\n    */\n}\n", .lines = 3},
      {.name = "a commented-out node still to come", .text = "a {\n    /-\n    b\n}\n", .lines = 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(kdl::parse(row.text, kdl::Version::V2).ok());
    const std::size_t cut = every_line_start(row.text)[row.lines];
    auto piece = kdl::parse_piece(row.text, 0, cut, PieceStart::BetweenNodes);
    ASSERT_FALSE(piece.ok());
    EXPECT_EQ(piece.error().kind, kdl::ErrorKind::UnexpectedEof);
  }
}

TEST(ReadInPieces, APieceReadFromTheWrongStateFailsOrEndsOtherwise) {
  const std::string text = "a {\n    b\n}\nc {\n    d\n}\ne\n";
  // Between the children of `a`, read as if between top-level nodes: `b` is
  // a top-level node and the "}" is stray.
  EXPECT_FALSE(kdl::parse_piece(text, 4, text.size(), PieceStart::BetweenNodes).ok());
  // Between top-level nodes, read as if inside a block: the first node is a
  // child, and the piece ends without closing a block where the road expects
  // it to close one.
  auto inside = kdl::parse_piece(text, 12, 24, PieceStart::InsideBlock);
  ASSERT_TRUE(inside.ok());
  EXPECT_EQ(inside.value().continued.size(), 1u);
  EXPECT_FALSE(inside.value().closes);
  EXPECT_TRUE(inside.value().ends_open);
  EXPECT_EQ(kdl::likely_start(text, 4), PieceStart::InsideBlock);
  EXPECT_EQ(kdl::likely_start(text, 12), PieceStart::BetweenNodes);
}

}  // namespace
