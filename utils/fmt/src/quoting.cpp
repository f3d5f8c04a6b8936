#include "quoting.hpp"

#include "vessunconf/quoting.hpp"

namespace vessun_fmt {

void write_string(const FormatContext& context, std::string_view text, std::size_t line,
                  std::size_t column, std::string& out) {
  // A raw string of the language cannot hold a double quote, so the text is
  // written back unchanged between the quotes.
  if (context.analysis != nullptr && !context.analysis->raw_string_positions.empty() &&
      context.analysis->raw_string_positions.contains(SourcePosition{line, column},
                                                      context.raw_string_hint)) {
    out += "r\"";
    out += text;
    out += '"';
    return;
  }
  // The tree does not remember which strings were bare, so without
  // normalization every plain string is quoted.
  if (!context.config.normalize_quotes) {
    out += '"';
    vessunconf::write_escaped(text, out);
    out += '"';
    return;
  }
  if (!vessunconf::needs_quotes(text, context.config.quote_style)) {
    out += text;
    return;
  }
  out += '"';
  vessunconf::write_escaped(text, out);
  out += '"';
}

}  // namespace vessun_fmt
