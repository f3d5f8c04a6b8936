#pragma once

// The plain, position-free writer of configuration text: four spaces per
// nesting level, blocks in braces, no blank lines and no ";", trailing
// comments from each statement's own field.

#include <string>
#include <string_view>

#include "vessunconf/ast.hpp"

namespace vessunconf {

// The statement as text, without a final line end.
std::string to_string(const Statement& statement);
// The same text appended to `out`, for writers of many statements.
void write_statement(const Statement& statement, std::string& out);
std::string to_string(const Value& value);
std::string to_string(const Condition& condition);
std::string to_string(const Operand& operand);
std::string to_string(const HostPattern& pattern);
std::string to_string(const Host& host);
// The same texts appended to `out`.
void write_host_pattern(const HostPattern& pattern, std::string& out);
void write_host(const Host& host, std::string& out);
// The operator as written: "==", "!=", "~", "!~" or "in".
std::string_view operator_text(Operator op);
// A Literal's text, or "{{" + segments joined by "." + "}}"; plain text for
// the translator's own use, not configuration syntax.
std::string to_string(const StringPart& part);

// Each statement followed by a line feed, indented by four spaces.
void write_block_body(const Block& block, std::string& out);

}  // namespace vessunconf
