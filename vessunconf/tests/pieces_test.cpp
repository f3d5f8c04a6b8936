/*
 * Checks that a configuration text can be split at cuts and that reading the pieces one by one
 * gives the tree of the whole text or fails. The offsets chosen by piece_cuts are first compared
 * with a table. Then parse_in_pieces takes those cuts, lexes and parses the pieces in text order
 * and joins their trees, carrying the line number and the block still open from one piece to the
 * next. Cuts that the rule would not make are also forced on parse_piece, to show that a piece is
 * refused when its flags do not fit its text.
 */
#include "vessunconf/pieces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tree_dump.hpp"
#include "vessunconf/parser.hpp"

namespace vessunconf {

// GoogleTest finds this printer by argument-dependent lookup, so it stands in vessunconf itself
// and not in the unnamed namespace below, where the lookup would miss it. A failed comparison then
// shows a cut as "11 in a block".
void PrintTo(const Cut& cut, std::ostream* out) {
  *out << cut.offset << (cut.in_block ? " in a block" : "");
}

namespace {

// A cut's offset is that of the line break ending a line, or of the carriage return before it, so
// the next piece starts with the break. In the first row the first "}" is at 4 and its line break
// at 5, hence the cut 5. With carriage returns "}" is at 5 and the cut 6 falls on the return.
TEST(ParsePieces, CutsLieAfterClosingLinesAndBetweenStatementsOfABlock) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<Cut> cuts;
    // A size of 1 puts the target right behind the last cut, so cuts come as close together as the
    // rule allows. With size 12 and closing lines ending at 5, 11, 17 and 23, the first two come
    // too early and 17 is taken.
    std::size_t piece_size = 1;
    // False bars cuts inside blocks: the row "not when sorting" has the text of the row above it,
    // loses 11 and 19 and keeps only 29, after the closing line.
    bool in_blocks = true;
  };
  // Rows without cuts expect an empty list. In the block of a 1, b 2 and c 3 the breaks at 11 and
  // 19 are cuts, while the one at 27, right before the closing line, is not; the next cut is 29,
  // behind the brace. Several rows start the next line with a value or a block, since that still
  // belongs to the statement above.
  const Case cases[] = {
      {.name = "top-level blocks", .input = "a {\n}\nb {\n}\nc {\n}\n", .cuts = {{5}, {11}}},
      {.name = "one piece", .input = "a {\n}\nb {\n}\nc {\n}\n", .piece_size = 100},
      // Not after the last closing line: nothing would follow the cut.
      {.name = "the last line", .input = "a {\n}\n"},
      {.name = "carriage returns at the top level",
       .input = "a {\r\n}\r\nb {\r\n}\r\n",
       .cuts = {{6}}},
      {.name = "\"}}\", an indented \"}\", \"}\" with more on its line",
       .input = "a {\n}}\nb {\n  }\nc {\n} # x\nd\n"},
      {.name = "a closing line first", .input = "}\na {\n}\nb\n", .cuts = {{7}}},
      {.name = "the first cut at or after the piece size",
       .input = "a {\n}\nb {\n}\nc {\n}\nd {\n}\n",
       .cuts = {{17}},
       .piece_size = 12},
      // A closing line within a piece's size of the target is taken rather
      // than an earlier cut inside a block; beyond it, the earlier one.
      {.name = "a closing line near the target",
       .input = "s {\n    a 1\n    b 2\n}\nt {\n}\n",
       .cuts = {{21}},
       .piece_size = 10},
      {.name = "a closing line far from the target",
       .input = "s {\n    a 1\n    b 2\n}\nt {\n}\n",
       .cuts = {{.offset = 11, .in_block = true}, {21}},
       .piece_size = 8},
      {.name = "between the statements of a block",
       .input = "s {\n    a 1\n    b 2\n    c 3\n}\nt {\n}\n",
       .cuts = {{.offset = 11, .in_block = true}, {.offset = 19, .in_block = true}, {29}}},
      {.name = "not when sorting",
       .input = "s {\n    a 1\n    b 2\n    c 3\n}\nt {\n}\n",
       .cuts = {{29}},
       .in_blocks = false},
      {.name = "carriage returns in a block",
       .input = "s {\r\n    a 1\r\n    b 2\r\n}\r\n",
       .cuts = {{.offset = 12, .in_block = true}}},
      {.name = "host blocks, snippets and directives' blocks",
       .input = "a.b, c:80 {\n\ta 1\n\tb 2\n}\nsnippet x {\n  a 1\n  b 2\n}\nd 1 {\n  a\n  b\n}\n",
       .cuts = {{.offset = 16, .in_block = true},
                {23},
                {.offset = 41, .in_block = true},
                {49},
                {.offset = 59, .in_block = true}}},
      {.name = "after blank lines and before a comment line or the closing line",
       .input = "s {\n    a 1\n\n\n    b 2\n    # c\n    d 4\n    e 5\n}\n",
       .cuts = {{.offset = 11, .in_block = true},
                {.offset = 21, .in_block = true},
                {.offset = 37, .in_block = true}}},
      {.name = "only at depth 1",
       .input = "s {\n    r {\n        a 1\n        b 2\n    }\n    c 3\n    d 4\n}\n",
       .cuts = {{.offset = 49, .in_block = true}}},
      {.name = "not in bare blocks and match blocks",
       .input = "{\n    a 1\n    b 2\n}\nmatch m {\n    a == b\n    c == d\n}\n",
       .cuts = {{19}}},
      {.name = "not after lines with quotes, comments, backslashes, brackets or \";\"",
       .input = "s {\n    a \"x\"\n    b 1 # t\n    c r\"y\"\n    d \\\n    e [f]\n    g;\n    h "
                "1\n}\n"},
      {.name = "after a continued directive's last line",
       .input = "s {\n    a 1 \\\n    b 2\n    c 3\n}\n",
       .cuts = {{.offset = 21, .in_block = true}}},
      {.name = "not before a number", .input = "s {\n    a 1\n    2\n}\n"},
      {.name = "not before a Boolean", .input = "s {\n    a 1\n    true\n}\n"},
      {.name = "not before a string", .input = "s {\n    a 1\n    \"e\"\n}\n"},
      {.name = "not before a raw string", .input = "s {\n    a 1\n    r\"e\"\n}\n"},
      {.name = "not before a block", .input = "s {\n    a 1\n    {\n    }\n}\n"},
      {.name = "not before the closing brace", .input = "s {\n    a 1\n\n    }\n"},
      {.name = "not between lines that are not indented",
       .input = "s {\na 1\nb 2\n}\n  c 1\n  d 2\n",
       .cuts = {{13}}},
      {.name = "not inside a string", .input = "s {\n    a \"x\n    b 2\n    c 3\n    \"\n}\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A mismatch is recorded and the loop goes on, so one run reports each failing row under its
    // name.
    EXPECT_EQ(piece_cuts(row.input, row.piece_size, row.in_blocks), row.cuts);
  }
}

// The block of a statement that holds one.
Block* block_of(Statement& statement) {
  // Null means that there is no block to go on with: a directive without one, or a kind not tested
  // for here, such as a match or bare block, in which the rule makes no cut. Only a directive's
  // block is tested for presence. The pointer leads into the statement, so it must not be used
  // once the statement has moved.
  if (auto* directive = std::get_if<statement::Directive>(&statement.kind)) {
    return directive->nested_block ? &*directive->nested_block : nullptr;
  }
  if (auto* host = std::get_if<statement::HostBlock>(&statement.kind)) {
    return &*host->nested_block;
  }
  if (auto* snippet = std::get_if<statement::SnippetBlock>(&statement.kind)) {
    return &*snippet->nested_block;
  }
  return nullptr;
}

// Appends statements with their maps, moving the maps' indexes on.
void append_statements(std::vector<Statement>& statements, BlankLineMap& blank_lines,
                       TrailingCommentMap& comments, Document&& from) {
  // Taken before the loop, while it still is the index that the first new statement will get. The
  // maps are keyed by statement index: with two statements already there, a comment at 0 in the
  // new part lands at 2.
  const std::size_t offset = statements.size();
  for (Statement& statement : from.statements) {
    statements.push_back(std::move(statement));
  }
  for (const auto& [index, count] : from.blank_lines) {
    blank_lines.emplace(index + offset, count);
  }
  for (auto& [index, comment] : from.trailing_comments) {
    comments.emplace(index + offset, std::move(comment));
  }
}

// Reads a text in pieces at every cut and joins them into one tree; nothing
// when a piece fails.
std::optional<Document> parse_in_pieces(
    const std::string& text,
    std::vector<std::pair<std::size_t, std::size_t>>* raw_strings = nullptr) {
  const std::vector<Cut> cuts = piece_cuts(text, 1, true);
  Document document;
  // The block that goes on into the next piece.
  Block* open = nullptr;
  // One Piece serves the whole loop: end and ends_in_block are set at the start of each round, the
  // other fields at its end for the round that follows. The first round uses their defaults, a
  // start at the top of the text with no cut before it.
  Piece piece;
  // With n cuts there are n + 1 pieces, hence the <=. In the last round there is no cut to read,
  // so the piece ends with the text and outside a block.
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    piece.end = k < cuts.size() ? cuts[k].offset : text.size();
    piece.ends_in_block = k < cuts.size() && cuts[k].in_block;
    auto tokens = lex_piece(text, piece);
    // Collected before the parse, so a text that fails later may already have left positions in
    // the list.
    if (tokens && raw_strings != nullptr) {
      for (const Token& token : tokens->tokens.tokens) {
        if (token.kind == TokenKind::StringRaw) {
          raw_strings->emplace_back(token.line, token.column);
        }
      }
    }
    // A piece that does not lex is not parsed, and either failure drops the whole result,
    // including what earlier pieces had joined.
    auto tree = tokens ? parse_lexed_piece(*tokens) : std::nullopt;
    if (!tree) {
      return std::nullopt;
    }
    // The run is the part of a piece that goes on with a block opened earlier. It has to be joined
    // before the piece's own statements: appending those may relocate the statement that open
    // points into, and the closing comment needs document.statements.back() to be still the
    // block's owner.
    if (tree->run) {
      // Recorded as a failure of its own, because an empty result alone would pass in the rows
      // that expect the pieces to fail.
      if (open == nullptr) {
        ADD_FAILURE() << "a run with no block open";
        return std::nullopt;
      }
      Document run{.statements = std::move(tree->run->statements),
                   .blank_lines = std::move(tree->run->blank_lines),
                   .trailing_comments = std::move(tree->run->trailing_comments)};
      append_statements(open->statements, open->blank_lines, open->trailing_comments,
                        std::move(run));
      // A run that does not close its block leaves open as it is, so a block cut twice gets its
      // middle and its last part through the same pointer.
      if (tree->run_closes) {
        open = nullptr;
        if (tree->closing_comment) {
          // A comment behind the closing brace is kept twice, in the owner's own field and in the
          // map of the list that holds the owner; both are set so that the tree can equal that of
          // the whole text. The requires test leaves out, at compile time, statement kinds without
          // such a field.
          std::visit(
              [&](auto& owner) {
                if constexpr (requires { owner.trailing_comment; }) {
                  owner.trailing_comment = tree->closing_comment;
                }
              },
              document.statements.back().kind);
          document.trailing_comments.emplace(document.statements.size() - 1,
                                             *tree->closing_comment);
        }
      }
    }
    append_statements(document.statements, document.blank_lines, document.trailing_comments,
                      std::move(tree->document));
    if (tree->last_open) {
      open = block_of(document.statements.back());
    }
    piece.line += static_cast<std::size_t>(
        std::count(text.begin() + static_cast<std::ptrdiff_t>(piece.begin),
                   text.begin() + static_cast<std::ptrdiff_t>(piece.end), '\n'));
    // Starting where the last piece ended leaves no gap and no overlap, and copying the flag below
    // makes both sides of a cut agree on whether it lies in a block.
    piece.begin = piece.end;
    piece.after_cut = true;
    piece.starts_in_block = piece.ends_in_block;
  }
  return document;
}

TEST(ParsePieces, PiecesReadAsTheWholeTextOrFail) {
  struct Case {
    std::string input;
    // False when at least one piece must be refused; whether the whole text reads is not looked at
    // then.
    bool in_pieces;
  };
  const Case cases[] = {
      {.input = "# c\na {\n  x 1 # t\n}\n\n\nfoo\nbar {\n}\n\n# d\nmatch m {\n  a == b\n}\nz 1\n",
       .in_pieces = true},
      {.input = "a {\r\n  x r\"p\"\r\n}\r\n\r\nb {\r\n}\r\n", .in_pieces = true},
      {.input = "s {\n  x 1 \\\n}\nt {\n}\n", .in_pieces = true},
      {.input = "x r\"one\n}\ntwo\"\nb {\n}\n", .in_pieces = false},
      // Counting braces the rule knows a quoted string, and takes no cut.
      {.input = "x \"one\n}\ntwo\"\nb {\n}\n", .in_pieces = true},
      {.input = "a {\n  b {\n}\n}\nc {\n}\n", .in_pieces = false},
      {.input = "a 1\n}\nb {\n}\n", .in_pieces = false},
      {.input = "l [ e\n}\n*:80 {\n}\nb {\n}\n", .in_pieces = false},
      {.input = "l [ e\n}\nb\n", .in_pieces = false},
      {.input = "a {\n}\nb {\n  \"\\q\"\n}\n", .in_pieces = false},
      // Cuts inside blocks.
      {.input = "s {\n    a 1\n\n\n    b 2\n    # c\n    d 4 # t\n    e 5\n    f 6\n} # u\nt 1\n",
       .in_pieces = true},
      {.input = "s {\r\n    a 1\r\n    b r\"x\"\r\n    c 3\r\n    d 4\r\n}\r\n", .in_pieces = true},
      {.input = "s {\n    a 1 \\\n    b 2\n    c 3\n    d 4\n}\nt {\n    e 5\n    f 6\n}\n",
       .in_pieces = true},
      {.input = "s {\n    a 1\n    r {\n        x 1\n        y 2\n    }\n    b 2\n    c 3\n}\n",
       .in_pieces = true},
      {.input = "a.b {\n\tx 1\n\ty 2\n}\nsnippet n {\n  a\n  b\n} # after\nc 1 {\n  d\n  e\n}\n",
       .in_pieces = true},
      {.input = "s {\n    a 1\n    b\n    {\n    }\n    c 2\n    d 3\n}\n", .in_pieces = true},
      // The cut rule takes a list's inside for the end of a statement.
      {.input = "s {\n    a [\n    x y\n    b 2\n    ]\n}\n", .in_pieces = false},
      {.input = "s {\n    a 1\n    b 2\n", .in_pieces = false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::visible(row.input));
    auto whole = parse_text(row.input);
    auto pieces = parse_in_pieces(row.input);
    ASSERT_EQ(pieces.has_value(), row.in_pieces);
    if (pieces) {
      ASSERT_TRUE(whole.ok());
      // Dumps come first because a difference in them can be read in the failure message; the
      // comparison below only says true or false.
      EXPECT_EQ(testing::dump(*pieces), testing::dump(whole.value()));
      // Positions, blank lines and comments too.
      EXPECT_TRUE(*pieces == whole.value());
    }
  }
}

// Cuts the rule does not make, forced: the piece on one side of each must
// fail its check, since the reader is not where the cut says.
TEST(ParsePieces, ChecksRefuseMisplacedCuts) {
  struct Case {
    const char* name;
    std::string input;
    // The cut is the line break after the first occurrence of this text.
    std::string cut_after;
    // Given to both pieces as their flag, so they agree with each other and only the text can
    // contradict them.
    bool in_block;
    // Which piece fails: the one before the cut or the one after it.
    bool after;
  };
  const Case cases[] = {
      {.name = "a closing line inside a string",
       .input = "x \"one\n}\ntwo\"\nb {\n}\n",
       .cut_after = "}",
       .in_block = false,
       .after = false},
      {.name = "a closing line of a nested block",
       .input = "a {\n  b {\n}\n  c 1\n}\n",
       .cut_after = "\n}",
       .in_block = false,
       .after = false},
      {.name = "inside a nested block",
       .input = "s {\n  r {\n    a 1\n    b 2\n  }\n}\n",
       .cut_after = "a 1",
       .in_block = true,
       .after = false},
      {.name = "at the top level",
       .input = "a 1\nb 2\nc {\n}\n",
       .cut_after = "a 1",
       .in_block = true,
       .after = false},
      {.name = "inside a match block",
       .input = "match m {\n  a == b\n  c == d\n}\n",
       .cut_after = "a == b",
       .in_block = true,
       .after = false},
      {.name = "inside a bare block",
       .input = "{\n  a 1\n  b 2\n} # c\n",
       .cut_after = "a 1",
       .in_block = true,
       .after = false},
      {.name = "inside a string",
       .input = "s {\n  a \"x\n  b 2\n  c 3\"\n}\n",
       .cut_after = "b 2",
       .in_block = true,
       .after = false},
      {.name = "before a line continuation",
       .input = "s {\n  a 1 \\\n  b 2\n}\n",
       .cut_after = "a 1 \\",
       .in_block = true,
       .after = false},
      {.name = "before a value that goes on with the statement",
       .input = "s {\n  a 1\n  2\n}\n",
       .cut_after = "a 1",
       .in_block = true,
       .after = true},
      {.name = "before a block that goes on with the statement",
       .input = "s {\n  a 1\n  {\n  }\n}\n",
       .cut_after = "a 1",
       .in_block = true,
       .after = true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The text must occur in the input, or the cut would be npos. In the first row "}" is found at
    // 7 and the cut is 8, which leaves the piece before it with an open string.
    const std::size_t cut = row.input.find('\n', row.input.find(row.cut_after));
    const Piece before{.end = cut, .ends_in_block = row.in_block};
    // Built as the loop in parse_in_pieces would leave it: for a cut at 8 with one break before
    // it, the line is 1 + 1 = 2.
    const Piece after{.begin = cut,
                      .end = row.input.size(),
                      .line = static_cast<std::size_t>(std::count(
                                  row.input.begin(),
                                  row.input.begin() + static_cast<std::ptrdiff_t>(cut), '\n')) +
                              1,
                      .after_cut = true,
                      .starts_in_block = row.in_block};
    // When the later piece is the one to fail, the earlier one must read; otherwise the earlier
    // one must fail and the later one is not tried.
    EXPECT_EQ(parse_piece(row.input, before).has_value(), row.after);
    if (row.after) {
      EXPECT_FALSE(parse_piece(row.input, after).has_value());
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
