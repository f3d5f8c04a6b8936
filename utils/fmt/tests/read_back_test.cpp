// The read-back of a piece takes its laid-out text as meaning what the input
// meant when the two lex to the same tokens, and parses it only otherwise.
// Each row changes the layout's text after the fact: changes that leave the
// tokens as they were must pass without a parse, and every real change must
// still be refused, on the road in pieces as on the road in one piece.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>
#include <variant>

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
  bool same_tokens;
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
      "f "
      "3\n}\n";
  const Case cases[] = {
      {.name = "indentation and the blanks between values",
       .input = block,
       .from = "    b x y",
       .to = "\t\tb   x\ty",
       .same_tokens = true,
       .accepted = true},
      {.name = "blank lines between statements",
       .input = block,
       .from = "    d 1\n",
       .to = "    d 1\n\n\n",
       .same_tokens = true,
       .accepted = true},
      {.name = "a carriage return before a line feed",
       .input = block,
       .from = "    e 2\n",
       .to = "    e 2\r\n",
       .same_tokens = true,
       .accepted = true},
      {.name = "a line continuation between two values",
       .input = block,
       .from = "    a 1 2",
       .to = "    a 1 \\\n        2",
       .same_tokens = true,
       .accepted = true},
      // A value on the next line still belongs to the statement before it.
      {.name = "a statement's last value on a line of its own",
       .input = block,
       .from = "    dir \"p q\" \"r s\"",
       .to = "    dir \"p q\"\n    \"r s\"",
       .same_tokens = true,
       .accepted = true},
      // Tokens that differ are parsed, and pass when they mean the same.
      {.name = "a comment's text",
       .input = block,
       .from = "# c",
       .to = "# changed",
       .same_tokens = false,
       .accepted = true},
      {.name = "no line feed at the end",
       .input = block,
       .from = "    f 3\n}\n",
       .to = "    f 3\n}",
       .same_tokens = false,
       .accepted = true},
      {.name = "a changed word",
       .input = block,
       .from = "b x y",
       .to = "b x z",
       .same_tokens = false,
       .accepted = false},
      {.name = "a lost argument",
       .input = block,
       .from = "a 1 2",
       .to = "a 1",
       .same_tokens = false,
       .accepted = false},
      {.name = "a comment line moved between a statement's values",
       .input = block,
       .from = "    dir \"p q\" \"r s\"\n    # c\n",
       .to = "    dir \"p q\"\n    # c\n    \"r s\"\n",
       .same_tokens = false,
       .accepted = false},
      {.name = "a space dropped between two values",
       .input = block,
       .from = "dir \"p q\" \"r s\"",
       .to = "dir \"p q\"\"r s\"",
       .same_tokens = false,
       .accepted = false},
      {.name = "a space dropped between two words",
       .input = block,
       .from = "b x y",
       .to = "b xy",
       .same_tokens = false,
       .accepted = false},
      {.name = "a statement moved out of its block",
       .input = block,
       .from = "    e 2\n}\n",
       .to = "}\ne 2\n",
       .same_tokens = false,
       .accepted = false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    current = &row;
    std::string changed = row.input;
    retouch(changed);
    ASSERT_NE(changed, row.input);
    const auto before = lex_whole(row.input);
    const auto after = lex_whole(changed);
    ASSERT_TRUE(before.has_value());
    if (after) {
      EXPECT_EQ(vc::same_tokens(*before, *after), row.same_tokens);
    } else {
      EXPECT_FALSE(row.same_tokens);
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
