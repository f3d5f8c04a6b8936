// The read-back of a piece takes its laid-out text as meaning what the input
// meant when the two lex to the same tokens, parses only the statement
// where they differ inside a block, and the whole text only otherwise.
// Each row changes the layout's text after the fact: changes that leave the
// tokens as they were, or change a statement of a block to one that means
// the same, must pass without a whole parse, and every real change must
// still be refused, on the road in pieces as on the road in one piece.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "road.hpp"
#include "vessunconf/pieces.hpp"

namespace vessun_fmt {
namespace {

namespace vc = vessunconf;

struct Case {
  const char* name;
  // Formatted already, so that the layout writes it unchanged.
  std::string input;
  // The layout's text has the first `from` replaced by `to`.
  std::string from;
  std::string to;
  // Settled by reads_alike(), without parsing the text whole.
  bool alike;
  bool accepted;
};

const Case* current = nullptr;

void retouch(std::string& out) {
  const std::size_t at = out.find(current->from);
  if (at != std::string::npos) {
    out.replace(at, current->from.size(), current->to);
  }
}

std::optional<vc::PieceTokens> lex_whole(std::string_view text) {
  return vc::lex_piece(text, vc::Piece{.end = text.size()});
}

TEST(ReadBack, SameTokensPassAndEveryRealChangeIsRefused) {
  const std::string block =
      "s {\n    a 1 2\n    b x y\n    dir \"p q\" \"r s\"\n    # c\n    d 1\n    e 2\n}\nt {\n    "
      "f 3\n    p {\n        q 2.5 w\n    }\n    g 4\n}\nmatch m {\n    client.ip == gzip\n}\n";
  const Case cases[] = {
      {.name = "indentation and the blanks between values",
       .input = block,
       .from = "    b x y",
       .to = "\t\tb   x\ty",
       .alike = true,
       .accepted = true},
      {.name = "blank lines between statements",
       .input = block,
       .from = "    d 1\n",
       .to = "    d 1\n\n\n",
       .alike = true,
       .accepted = true},
      {.name = "a carriage return before a line feed",
       .input = block,
       .from = "    e 2\n",
       .to = "    e 2\r\n",
       .alike = true,
       .accepted = true},
      {.name = "a line continuation between two values",
       .input = block,
       .from = "    a 1 2",
       .to = "    a 1 \\\n        2",
       .alike = true,
       .accepted = true},
      // A value on the next line still belongs to the statement before it.
      {.name = "a statement's last value on a line of its own",
       .input = block,
       .from = "    dir \"p q\" \"r s\"",
       .to = "    dir \"p q\"\n    \"r s\"",
       .alike = true,
       .accepted = true},
      // Tokens that differ are parsed, and pass when they mean the same.
      {.name = "a comment's text",
       .input = block,
       .from = "# c",
       .to = "# changed",
       .alike = true,
       .accepted = true},
      {.name = "a number written otherwise, in a nested block",
       .input = block,
       .from = "q 2.5",
       .to = "q 2.50",
       .alike = true,
       .accepted = true},
      {.name = "a word quoted, beside a changed number",
       .input = block,
       .from = "q 2.5 w",
       .to = "q 2.50 \"w\"",
       .alike = true,
       .accepted = true},
      {.name = "two values of a statement written otherwise",
       .input = block,
       .from = "a 1 2",
       .to = "a 1.0 2.00",
       .alike = true,
       .accepted = true},
      {.name = "a match block's value quoted",
       .input = block,
       .from = "== gzip",
       .to = "== \"gzip\"",
       .alike = true,
       .accepted = true},
      {.name = "no line feed at the end",
       .input = block,
       .from = "== gzip\n}\n",
       .to = "== gzip\n}",
       .alike = false,
       .accepted = true},
      {.name = "a changed word",
       .input = block,
       .from = "b x y",
       .to = "b x z",
       .alike = false,
       .accepted = false},
      {.name = "a lost argument",
       .input = block,
       .from = "a 1 2",
       .to = "a 1",
       .alike = false,
       .accepted = false},
      {.name = "a comment line moved between a statement's values",
       .input = block,
       .from = "    dir \"p q\" \"r s\"\n    # c\n",
       .to = "    dir \"p q\"\n    # c\n    \"r s\"\n",
       .alike = false,
       .accepted = false},
      {.name = "a space dropped between two values",
       .input = block,
       .from = "dir \"p q\" \"r s\"",
       .to = "dir \"p q\"\"r s\"",
       .alike = false,
       .accepted = false},
      {.name = "a space dropped between two words",
       .input = block,
       .from = "b x y",
       .to = "b xy",
       .alike = false,
       .accepted = false},
      {.name = "a changed number in a nested block",
       .input = block,
       .from = "q 2.5",
       .to = "q 2.6",
       .alike = false,
       .accepted = false},
      {.name = "a statement's name made a value, so that the one before takes it in",
       .input = block,
       .from = "    b x y",
       .to = "    \"b\" x y",
       .alike = false,
       .accepted = false},
      {.name = "a block's brace moved into a changed statement",
       .input = block,
       .from = "        q 2.5 w\n    }",
       .to = "        q 2.50 w {\n    }\n    }",
       .alike = false,
       .accepted = false},
      {.name = "a match block's operator changed",
       .input = block,
       .from = "== gzip",
       .to = "!= gzip",
       .alike = false,
       .accepted = false},
      {.name = "a statement moved out of its block",
       .input = block,
       .from = "    e 2\n}\n",
       .to = "}\ne 2\n",
       .alike = false,
       .accepted = false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    current = &row;
    std::string changed = row.input;
    retouch(changed);
    ASSERT_NE(changed, row.input);
    auto before = lex_whole(row.input);
    const auto after = lex_whole(changed);
    ASSERT_TRUE(before.has_value());
    std::vector<vc::Batch> batches;
    const auto tree = vc::parse_lexed_piece(*before, &batches);
    ASSERT_TRUE(tree.has_value());
    if (after) {
      EXPECT_EQ(vc::reads_alike(*before, *tree, batches, *after, {}), row.alike);
    } else {
      EXPECT_FALSE(row.alike);
    }
    auto whole = format_pieces(row.input, {}, {.piece_size = SIZE_MAX, .retouch = retouch});
    ASSERT_EQ(whole.ok(), row.accepted);
    if (row.accepted) {
      EXPECT_EQ(join_pieces(std::move(whole).value()), changed);
    } else {
      EXPECT_TRUE(std::holds_alternative<MeaningChange>(whole.error()));
    }
    // Cut at every cut, the text changes in each piece that holds `from`;
    // whatever the pieces find, the result is the road in one piece's.
    for (std::size_t workers : {std::size_t{1}, std::size_t{3}}) {
      auto pieces =
          format_pieces(row.input, {}, {.piece_size = 1, .workers = workers, .retouch = retouch});
      EXPECT_EQ(pieces.ok(), row.accepted);
      if (row.accepted && pieces.ok()) {
        EXPECT_EQ(join_pieces(std::move(pieces).value()), changed);
      }
    }
  }
  current = nullptr;
}

}  // namespace
}  // namespace vessun_fmt
