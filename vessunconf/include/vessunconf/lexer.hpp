#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "vessunconf/token.hpp"

namespace vessunconf {

// The whole token list of a text, ending with the EOF token, and beside it
// the number of blank lines before each token (same length, same order).
struct TokenList {
  std::vector<Token> tokens;
  std::vector<std::uint32_t> blank_lines;
  // The texts of quoted strings that differ from their source, which tokens
  // view, many to a string; shared, so that copies of the list view them
  // too, and a deque, so that the strings stay where they are as more are
  // added.
  std::shared_ptr<std::deque<std::string>> decoded_texts;
};

// Lexes a whole text; stops at the first lexical error. The text must be
// valid UTF-8.
common::Result<TokenList, ParseError> tokenize(std::string_view text);

}  // namespace vessunconf
