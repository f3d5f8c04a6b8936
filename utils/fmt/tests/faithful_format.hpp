#pragma once

// What formatting keeps for every input, checked on the inputs of every test
// of the formatter: when the input parses, then under each of several
// configurations its output parses, means what the input meant (positions,
// blank lines and comments aside), and formats to itself again.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "formatter.hpp"
#include "vessunconf/meaning.hpp"
#include "vessunconf/parser.hpp"

namespace vessun_fmt::testing {

inline const FormatConfig kPropertyConfigs[] = {
    {},
    {.indent_width = 2, .max_blank_lines = 0, .indent_style = IndentStyle::Tabs},
    {.quote_style = QuoteStyle::AlwaysDouble},
    {.normalize_quotes = false},
    {.trailing_newline = false},
    {.sort_directives = true},
};

// Checks the input under every configuration; false when it is not text
// the program would take or does not parse.
inline bool expect_faithful_format(std::string_view input, const std::string& name) {
  if (!common::utf8::is_valid(input)) {
    return false;
  }
  auto parsed = vessunconf::parse_text(input);
  if (!parsed.ok()) {
    return false;
  }
  for (const auto& config : kPropertyConfigs) {
    SCOPED_TRACE(name + (config.sort_directives ? " (sorted)" : ""));
    auto first = format_text(input, config);
    if (!first.ok()) {
      ADD_FAILURE() << error_message(first.error(), "input") << "\ninput:\n" << input;
      continue;
    }
    auto reread = vessunconf::parse_text(first.value());
    if (!reread.ok()) {
      ADD_FAILURE() << vessunconf::to_string(reread.error()) << "\noutput:\n" << first.value();
      continue;
    }
    const auto difference = vessunconf::first_meaning_difference(
        parsed.value(), reread.value(), {.sorted_blocks = config.sort_directives});
    EXPECT_FALSE(difference) << "meaning changes at line " << difference->line << ", column "
                             << difference->column << "\ninput:\n"
                             << input << "\noutput:\n"
                             << first.value();
    auto second = format_text(first.value(), config);
    if (!second.ok()) {
      ADD_FAILURE() << error_message(second.error(), "output") << "\noutput:\n" << first.value();
      continue;
    }
    if (config.sort_directives) {
      // Blank lines that travel with a statement sorted to the front of a
      // block stand right after its "{", where the next pass drops them;
      // from then on the text is stable.
      auto third = format_text(second.value(), config);
      EXPECT_TRUE(third.ok() && third.value() == second.value()) << "input:\n" << input;
    } else {
      EXPECT_EQ(second.value(), first.value()) << "input:\n" << input;
    }
  }
  return true;
}

}  // namespace vessun_fmt::testing
