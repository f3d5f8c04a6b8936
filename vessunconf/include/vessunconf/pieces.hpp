#pragma once

// Reading a long text in pieces that can be lexed and parsed side by side.
//
//   auto cuts = piece_cuts(text, 64 * 1024, true);
//   // for each piece between two cuts, in any thread:
//   std::optional<PieceTree> tree = parse_piece(text, piece, nullptr);
//   // when one is missing: parse_text(text), which reports the fault exactly.
//
// A cut lies between two top-level statements, or between two statements of
// a top-level block; the pieces on either side of a cut inside a block hold
// the block's statements before and after it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vessunconf/ast.hpp"
#include "vessunconf/lexer.hpp"

namespace vessunconf {

// A place between two pieces: the line break (a line feed, or a carriage
// return and a line feed) at `offset`, after a line holding only "}"
// (between top-level statements) or, `in_block`, after a line that ends a
// statement of a top-level block (between two of its statements).
struct Cut {
  std::size_t offset = 0;
  bool in_block = false;
  bool operator==(const Cut&) const = default;
};

// The cuts in ascending order, each at least `piece_size` bytes after the
// one before it (or the text's start): the first after a closing line when
// one comes within another `piece_size` bytes, else the first of either
// kind. Cuts inside blocks only when `in_blocks`; none inside a bare block
// or a match block. Empty for a text without such places.
//
// A cut inside a block follows an indented line that holds neither quotes,
// comments, backslashes, brackets, braces nor ";", inside a top-level block
// as far as counting its braces tells, and comes before a comment line or
// an indented line that starts with a directive's name, perhaps after blank
// lines. Whether the reader is truly there
// between two statements is checked when the pieces are read.
std::vector<Cut> piece_cuts(std::string_view text, std::size_t piece_size, bool in_blocks);

// One piece of a text: reading starts at `begin`, the text's start or, when
// `after_cut`, a cut's line break; it ends at `end`, a cut's line break or
// the text's size. `line` is the line of byte `begin`, one more than the line
// feeds before it. `starts_in_block` and `ends_in_block` say which cuts lie
// inside a top-level block.
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t line = 1;
  bool after_cut = false;
  bool starts_in_block = false;
  bool ends_in_block = false;
};

// What a piece holds, with positions in the whole text.
struct PieceTree {
  // For a piece that starts inside a top-level block: that block's
  // statements in the piece, with the maps of their block, indexes counted
  // from the piece's first statement there (never the block's first).
  std::optional<Block> run;
  // Whether the "}" that closes that block lies in the piece, and the
  // comment after it.
  bool run_closes = false;
  std::optional<std::string> closing_comment;
  // The top-level statements after it, the statement indexes of the two
  // maps counted from the piece's first one.
  Document document;
  // Whether the block of the last of them goes on past the piece's end.
  bool last_open = false;
};

// The statements of the piece, exactly as parse_text() reads them inside the
// whole text. Nothing when the piece holds a fault, or does not end where
// its end cut says (a top-level statement closed by the "}" just before a
// top-level cut; a statement of a top-level block ended on the line before a
// cut inside it, the block going on): the whole text must then be read in
// one piece. `on_tokens`, when given, sees the piece's tokens before they are
// parsed.
std::optional<PieceTree> parse_piece(std::string_view text, const Piece& piece,
                                     const std::function<void(const TokenList&)>& on_tokens);

}  // namespace vessunconf
