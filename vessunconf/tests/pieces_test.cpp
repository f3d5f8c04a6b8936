#include "vessunconf/pieces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tree_dump.hpp"
#include "vessunconf/parser.hpp"

namespace vessunconf {
namespace {

TEST(ParsePieces, BoundariesAreLineBreaksAfterClosingLines) {
  struct Case {
    std::string input;
    std::size_t count;
    std::vector<std::size_t> cuts;
  };
  const Case cases[] = {
      {.input = "a {\n}\nb {\n}\nc {\n}\n", .count = 100, .cuts = {5, 11}},
      {.input = "a {\n}\nb {\n}\nc {\n}\n", .count = 1},
      // Not after the last closing line: nothing would follow the cut.
      {.input = "a {\n}\n", .count = 100},
      {.input = "a {\n}\r\nb {\r\n}\r\n", .count = 100, .cuts = {5}},
      {.input = "a {\r\n}\r\nb {\r\n}\r\n", .count = 100, .cuts = {6}},
      // "}}", an indented "}" and "}" with more on its line are no cuts.
      {.input = "a {\n}}\nb {\n  }\nc {\n} # x\nd\n", .count = 100},
      {.input = "}\na {\n}\nb\n", .count = 100, .cuts = {7}},
      // Two pieces take the first cut at or after the middle.
      {.input = "a {\n}\nb {\n}\nc {\n}\nd {\n}\n", .count = 2, .cuts = {17}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::visible(row.input));
    EXPECT_EQ(piece_cuts(row.input, row.count), row.cuts);
  }
}

// Reads a text in pieces at every cut; nothing when a piece fails.
std::optional<Document> parse_in_pieces(
    const std::string& text,
    std::vector<std::pair<std::size_t, std::size_t>>* raw_strings = nullptr) {
  const std::vector<std::size_t> cuts = piece_cuts(text, text.size() + 1);
  Document document;
  std::size_t begin = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const std::size_t end = k < cuts.size() ? cuts[k] : text.size();
    auto tree = parse_piece(text, {begin, end, line}, [&](const TokenList& tokens) {
      for (const Token& token : tokens.tokens) {
        if (raw_strings != nullptr && token.kind == TokenKind::StringRaw) {
          raw_strings->emplace_back(token.line, token.column);
        }
      }
    });
    if (!tree) {
      return std::nullopt;
    }
    append_document(document, std::move(*tree));
    line +=
        static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                            text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
    begin = end;
  }
  return document;
}

TEST(ParsePieces, PiecesReadAsTheWholeTextOrFail) {
  struct Case {
    std::string input;
    bool in_pieces;
  };
  const Case cases[] = {
      {.input = "# c\na {\n  x 1 # t\n}\n\n\nfoo\nbar {\n}\n\n# d\nmatch m {\n  a == b\n}\nz 1\n",
       .in_pieces = true},
      {.input = "a {\r\n  x r\"p\"\r\n}\r\n\r\nb {\r\n}\r\n", .in_pieces = true},
      {.input = "s {\n  x 1 \\\n}\nt {\n}\n", .in_pieces = true},
      {.input = "x r\"one\n}\ntwo\"\nb {\n}\n", .in_pieces = false},
      {.input = "x \"one\n}\ntwo\"\nb {\n}\n", .in_pieces = false},
      {.input = "a {\n  b {\n}\n}\nc {\n}\n", .in_pieces = false},
      {.input = "a 1\n}\nb {\n}\n", .in_pieces = false},
      {.input = "l [ e\n}\n*:80 {\n}\nb {\n}\n", .in_pieces = false},
      {.input = "l [ e\n}\nb\n", .in_pieces = false},
      {.input = "a {\n}\nb {\n  \"\\q\"\n}\n", .in_pieces = false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::visible(row.input));
    auto whole = parse_text(row.input);
    auto pieces = parse_in_pieces(row.input);
    ASSERT_EQ(pieces.has_value(), row.in_pieces);
    if (pieces) {
      ASSERT_TRUE(whole.ok());
      EXPECT_EQ(testing::dump(*pieces), testing::dump(whole.value()));
      // Positions, blank lines and comments too.
      EXPECT_TRUE(*pieces == whole.value());
    }
  }
}

TEST(ParsePieces, TokensCarryWholeTextPositions) {
  std::vector<std::pair<std::size_t, std::size_t>> raw_strings;
  const std::string text = "a {\n  x r\"p\"\n}\nb {\n\n  y 1 r\"q\"\n}\nc {\n}\n";
  ASSERT_TRUE(parse_in_pieces(text, &raw_strings));
  EXPECT_EQ(raw_strings, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 5}, {6, 7}}));
}

}  // namespace
}  // namespace vessunconf
