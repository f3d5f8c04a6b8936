#include "quoting.hpp"

#include "vessunconf/quoting.hpp"

namespace vessun_fmt {

StringForm string_form(const FormatContext& context, std::string_view text, std::size_t line,
                       std::size_t column, vessunconf::StringSlot slot) {
  if (context.analysis != nullptr && !context.analysis->raw_string_positions.empty() &&
      context.analysis->raw_string_positions.contains(SourcePosition{line, column})) {
    return StringForm::Raw;
  }
  if (slot.place == vessunconf::StringSlot::Place::Argument &&
      vessunconf::argument_needs_raw(text)) {
    return StringForm::Raw;
  }
  // The tree does not remember which strings were bare, so without
  // normalization every plain string is quoted.
  if (!context.config.normalize_quotes ||
      vessunconf::needs_quotes(text, context.config.quote_style, slot)) {
    return StringForm::DoubleQuoted;
  }
  return StringForm::Bare;
}

void write_string_as(StringForm form, std::string_view text, std::string& out) {
  switch (form) {
    case StringForm::Bare:
      out += text;
      return;
    case StringForm::Raw:
      // A raw string of the language cannot hold a double quote, so the text
      // is written unchanged between the quotes.
      out += "r\"";
      out += text;
      out += '"';
      return;
    case StringForm::DoubleQuoted:
      out += '"';
      vessunconf::write_escaped(text, out);
      out += '"';
      return;
  }
}

void write_string(const FormatContext& context, std::string_view text, std::size_t line,
                  std::size_t column, std::string& out, vessunconf::StringSlot slot) {
  write_string_as(string_form(context, text, line, column, slot), text, out);
}

}  // namespace vessun_fmt
