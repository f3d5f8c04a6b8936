#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "vessunconf/token.hpp"

namespace vessunconf {

// The whole token list of a text, ending with the EOF token, and beside it
// the number of blank lines before each token (same length, same order).
struct TokenList {
  std::vector<Token> tokens;
  std::vector<std::size_t> blank_lines;
};

// Lexes a whole text; stops at the first lexical error. The text must be
// valid UTF-8.
common::Result<TokenList, ParseError> tokenize(std::string_view text);

}  // namespace vessunconf
