#pragma once

// The promise a migrating user relies on when running the formatter over the
// converter's output: the text parses, and the formatted text parses to the
// same configuration. Used by the tests and the fuzz target alike, so it
// needs no test framework.

#include <string>
#include <string_view>

#include "formatter.hpp"
#include "vessunconf/meaning.hpp"
#include "vessunconf/parser.hpp"

namespace kdl2vessun_test {

// Empty when the converted text parses and vessun-fmt formats it into text
// that parses to the same meaning; otherwise what went wrong, with the texts
// involved. The formatter refusing its own layout is a failure too.
inline std::string formatting_changes(std::string_view converted) {
  namespace vc = vessunconf;
  auto parsed = vc::parse_text(converted);
  if (!parsed.ok()) {
    return "the output does not parse: " + vc::to_string(parsed.error()) + "\n" +
           std::string(converted);
  }
  auto formatted = vessun_fmt::format_text(converted, vessun_fmt::FormatConfig{});
  if (!formatted.ok()) {
    return vessun_fmt::error_message(formatted.error(), "the output") + "\n" +
           std::string(converted);
  }
  auto reread = vc::parse_text(formatted.value());
  if (!reread.ok()) {
    return "the formatted output does not parse: " + vc::to_string(reread.error()) + "\n" +
           formatted.value();
  }
  if (const auto difference = vc::first_meaning_difference(parsed.value(), reread.value())) {
    return "vessun-fmt changes the meaning at line " + std::to_string(difference->line) +
           ", column " + std::to_string(difference->column) + "\n--- converted:\n" +
           std::string(converted) + "\n--- formatted:\n" + formatted.value();
  }
  return {};
}

}  // namespace kdl2vessun_test
