/*
 * Decides whether a text could stand as a name, by the same rules the lexer applies outside value
 * context. The two must change together, or a name accepted here would lex as something else.
 */
#include "vessunconf/names.hpp"

#include <cstddef>

#include "common/unicode.hpp"
#include "common/utf8.hpp"

namespace vessunconf {
namespace {

bool is_keyword(std::string_view text) {
  return text == "in" || text == "match" || text == "snippet" || text == "true" || text == "false";
}

// The lexer takes only the ASCII "-" and "_" besides letters and numerals.
bool continues_identifier(char32_t c) {
  return c == U'-' || c == U'_' || common::unicode::is_alphabetic(c) ||
         common::unicode::is_numeric(c);
}

}  // namespace

// Broken UTF-8 is refused. "a-1" passes, while "1a" and "-a" fail on their first character.
bool is_identifier(std::string_view text) {
  if (text.empty() || is_keyword(text)) {
    return false;
  }
  for (std::size_t pos = 0; pos < text.size();) {
    auto decoded = common::utf8::decode(text, pos);
    if (!decoded) {
      return false;
    }
    const bool allowed = pos == 0 ? common::unicode::is_alphabetic(decoded->code_point)
                                  : continues_identifier(decoded->code_point);
    if (!allowed) {
      return false;
    }
    pos += decoded->length;
  }
  return true;
}

}  // namespace vessunconf
