#pragma once

// The plain, position-free writer of configuration text: four spaces per
// nesting level, blocks in braces, no blank lines and no ";", trailing
// comments from each statement's own field.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vessunconf/ast.hpp"
#include "vessunconf/quoting.hpp"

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
// Whether the right side of a condition goes on a line of its own, one level
// deeper: after the operator a bare word is a string, and only at the start
// of a line is it read as a variable.
bool variable_starts_line(const Operand& right);
// The operator as written: "==", "!=", "~", "!~" or "in".
std::string_view operator_text(Operator op);
// A Literal's text, or "{{" + segments joined by "." + "}}"; plain text for
// the translator's own use, not configuration syntax.
std::string to_string(const StringPart& part);

// Each statement followed by a line feed, indented by four spaces.
void write_block_body(const Block& block, std::string& out);

// What both writers of configuration text share so that their output reads
// back as the tree it came from.

// The slot of argument `index` of a directive: whether a number written
// without a fraction comes before it, and whether it ends its line (no block
// follows the arguments).
StringSlot argument_slot(const std::vector<Value>& args, std::size_t index, bool block_follows);

// Whether a ";" must end `statement` when `next` is written after it: a
// directive without a block of its own would take a bare block that follows
// it as its block, and a host block whose header starts with a token other
// than a word as arguments and a block. A trailing comment, when the writer
// writes one after the statement (`commented`), already keeps them apart.
bool needs_semicolon(const Statement& statement, const Statement& next, bool commented);

// No argument, where an argument index is asked for.
inline constexpr std::size_t kNoArgument = static_cast<std::size_t>(-1);

// How the parser's top-level look-ahead, which takes words up to a "{" for a
// host block's header, meets a directive's arguments written in the forms
// `form_of(index, text)` gives its Strings: a double-quoted argument (an
// interpolated string among them) ends the look-ahead; `first_quotable` is
// the first String that could be double-quoted instead to end it (quotes
// would split a "{{" that the raw form keeps).
struct HeaderWords {
  bool ends_look_ahead = false;
  std::size_t first_quotable = kNoArgument;
};

template <class FormOf>
HeaderWords header_words(const std::vector<Value>& args, FormOf form_of) {
  HeaderWords words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (std::holds_alternative<value::InterpolatedString>(args[i])) {
      words.ends_look_ahead = true;
      return words;
    }
    const auto* string = std::get_if<value::String>(&args[i]);
    if (string == nullptr) {
      continue;
    }
    const StringForm form = form_of(i, string->text);
    if (form == StringForm::DoubleQuoted) {
      words.ends_look_ahead = true;
      return words;
    }
    const bool quotable = form == StringForm::Bare || string->text.find("{{") == std::string::npos;
    if (words.first_quotable == kNoArgument && quotable) {
      words.first_quotable = i;
    }
  }
  return words;
}

// The interpolated string in double quotes, its literals and segments escaped.
void write_interpolated(const value::InterpolatedString& value, std::string& out);

// The host patterns joined by ", ", or by ",", and a line break where the next
// pattern would otherwise be read as part of the one before it.
void write_host_list(const std::vector<HostPattern>& hosts, std::string& out);

}  // namespace vessunconf
