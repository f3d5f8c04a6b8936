#pragma once

// Lexing from a point inside a text, for reading a long text in pieces.

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "vessunconf/lexer.hpp"
#include "vessunconf/token.hpp"

namespace vessunconf::detail {

// What the lexer knows at a byte offset: its position there, and the kind and
// line of the last token it emitted that was not a comment.
struct LexResume {
  std::size_t offset = 0;
  std::size_t line = 1;
  std::size_t column = 1;
  std::optional<TokenKind> previous_kind;
  std::size_t previous_line = 0;
};

// Whether unquoted text after a token of this kind, on its line, is a value.
bool value_follows(TokenKind kind);

// Lexes `text` from the resume point to its end, as tokenize() would go on
// from there; the list ends with an EOF token at the end of `text`.
common::Result<TokenList, ParseError> tokenize_from(std::string_view text, const LexResume& resume);

}  // namespace vessunconf::detail
