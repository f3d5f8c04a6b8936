#pragma once

// The conversions that many directives share: version-2 placeholders and log
// formats, regular-expression helpers, durations, operands and lists of
// string entries. Free functions without state; none fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kdl/kdl.hpp"
#include "translate/model.hpp"
#include "translate/reading.hpp"
#include "vessunconf/ast.hpp"

namespace kdl2vessun {

// A text with "{name}" placeholders as a String (no known placeholder) or an
// InterpolatedString; every placeholder without a counterpart adds a TODO
// and stays as literal text. A literal part holding "{{" beside a placeholder
// is kept as it is: no form of a directive argument holds it, but an operand
// does.
vessunconf::Value convert_placeholders(std::string_view text, Messages& messages);

// A version-2 access-log format with its placeholders as "%" codes; unknown
// placeholders are removed.
std::string convert_log_format(std::string_view format,
                               const std::optional<std::string>& date_format);

// True for look-around, named groups and back-references, which the version-3
// regular expressions lack.
bool uses_backtracking_regex(std::string_view text);

// A string unchanged, or integer milliseconds as whole seconds and "s".
std::optional<vessunconf::Value> duration_text(const kdl::Value& value);

// The text with every regular-expression meta-character escaped.
std::string escape_regex(std::string_view text);

// A String operand of a string value, with "(?i)" first when asked.
std::optional<vessunconf::Operand> regex_operand(bool case_insensitive, const kdl::Value& value);
std::optional<vessunconf::Operand> string_operand(const kdl::Value& value);
// String and InterpolatedString values as operands; nothing for the others.
std::optional<vessunconf::Operand> value_to_operand(vessunconf::Value value);

// A copy of a string value's text.
std::optional<std::string> string_value(const kdl::Value& value);

// The string-valued entries, in order; other entries are skipped.
std::vector<std::string> string_arguments(Entries entries);
std::vector<std::string> escaped_arguments(Entries entries);
std::vector<vessunconf::Value> string_argument_values(Entries entries);
std::vector<vessunconf::Value> texts_to_values(const std::vector<std::string>& texts);

std::string trim_trailing_slashes(std::string_view text);

// Moves every source statement to the end of the target.
void append_statements(std::vector<vessunconf::Statement>& target,
                       std::vector<vessunconf::Statement> source);

}  // namespace kdl2vessun
