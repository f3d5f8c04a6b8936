#pragma once

// How a plain string is written so that the lexer reads it back as the same
// string: bare where the language allows, double-quoted otherwise. Shared by
// the formatter and the printer so that both make the same decision.

#include <string>
#include <string_view>

namespace vessunconf {

enum class QuoteStyle {
  // Bare when the text allows it, double-quoted otherwise.
  Auto,
  // Every string double-quoted.
  AlwaysDouble,
};

// The text bare, or a double quote, write_escaped(text) and a double quote.
std::string quote_decision(std::string_view text, QuoteStyle style);

// Whether quote_decision() quotes the text; for writers that append in place.
bool needs_quotes(std::string_view text, QuoteStyle style);

// Appends the text with tab, line feed, carriage return, double quote and
// backslash escaped: exactly the escapes the lexer reads inside quotes.
void write_escaped(std::string_view text, std::string& out);

}  // namespace vessunconf
