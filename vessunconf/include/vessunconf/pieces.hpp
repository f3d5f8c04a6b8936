#pragma once

// Reading a long text in pieces that can be lexed and parsed side by side.
//
//   auto cuts = piece_cuts(text, 64);
//   // for each piece [begin, end) between the cuts, in any thread:
//   std::optional<Document> tree = parse_piece(text, {begin, end, line}, nullptr);
//   // when every piece is there: append_document(document, std::move(*tree)) in order;
//   // when one is missing: parse_text(text), which reports the fault exactly.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "vessunconf/ast.hpp"
#include "vessunconf/lexer.hpp"

namespace vessunconf {

// Up to `count - 1` cut offsets in ascending order, spread evenly: each is
// the line break (a line feed, or a carriage return and a line feed) that
// ends a line holding only "}". Empty for fewer than two pieces or a text
// without such lines.
std::vector<std::size_t> piece_cuts(std::string_view text, std::size_t count);

// One piece of a text: bytes [begin, end), where `begin` is 0 or a cut and
// `end` a cut or the text's size; `line` is the line of byte `begin`, one
// more than the line feeds before it.
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t line = 1;
};

// The top-level statements of the piece, exactly as parse_text() reads them
// inside the whole text, with positions in the whole text; the statement
// indexes of the two maps count from the piece's first statement. Nothing when
// the piece holds a fault or does not end with a top-level statement closed by
// the "}" before its end: the whole text must then be read in one piece.
// `on_tokens`, when given, sees the piece's tokens before they are parsed.
std::optional<Document> parse_piece(std::string_view text, const Piece& piece,
                                    const std::function<void(const TokenList&)>& on_tokens);

// Appends the statements of the next piece, moving its statement indexes on.
// The caller reserves room for all pieces' statements once.
void append_document(Document& document, Document&& piece);

}  // namespace vessunconf
