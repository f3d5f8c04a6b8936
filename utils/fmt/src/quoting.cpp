/*
 * Picks the written form of one string, with a raw string found by its source position staying raw
 * and the rest left to vessunconf's quoting rules, then appends the text in that form.
 */
#include "quoting.hpp"

#include "vessunconf/quoting.hpp"

namespace vessun_fmt {

StringForm string_form(const FormatContext& context, std::string_view text, std::size_t line,
                       std::size_t column, const vessunconf::StringSlot& slot) {
  // The line and column must be the string's place in the analysed source, not in the output;
  // without an analysis, no string counts as raw here.
  if (context.analysis != nullptr && !context.analysis->raw_string_positions.empty() &&
      context.analysis->raw_string_positions.contains(SourcePosition{line, column},
                                                      context.raw_string_hint)) {
    // Returned before the style is read, so even AlwaysDouble leaves it raw.
    return StringForm::Raw;
  }
  // The tree does not remember which strings were bare, so without
  // normalization every plain string is quoted.
  const vessunconf::QuoteStyle style = context.config.normalize_quotes
                                           ? context.config.quote_style
                                           : vessunconf::QuoteStyle::AlwaysDouble;
  return vessunconf::string_form(text, style, slot);
}

void write_string(const FormatContext& context, std::string_view text, std::size_t line,
                  std::size_t column, std::string& out, const vessunconf::StringSlot& slot) {
  write_string_as(string_form(context, text, line, column, slot), text, out);
}

}  // namespace vessun_fmt
