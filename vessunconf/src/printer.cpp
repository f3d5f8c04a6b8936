#include "vessunconf/printer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "common/result.hpp"
#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "parser_state.hpp"
#include "vessunconf/lexer.hpp"
#include "vessunconf/number_format.hpp"
#include "vessunconf/quoting.hpp"

namespace vessunconf {

namespace {

constexpr std::string_view kIndent = "    ";

// The indenting writer: every non-empty line written through it starts with
// `levels` indents, however the line is split over several writes. One
// writer with a level count stands for a stack of nested writers whose
// prefixes are all four spaces.
class IndentingWriter {
 public:
  IndentingWriter(std::string& out, std::size_t levels) : out_(out), levels_(levels) {}

  void write(std::string_view text) {
    while (!text.empty()) {
      const std::size_t line_feed = find_line_feed(text);
      const std::string_view piece = text.substr(0, line_feed);
      if (!piece.empty()) {
        indent();
        out_ += piece;
      }
      if (line_feed == std::string_view::npos) {
        return;
      }
      out_ += '\n';
      at_line_start_ = true;
      text.remove_prefix(line_feed + 1);
    }
  }

  // One character that is no line feed.
  void put(char c) {
    indent();
    out_ += c;
  }

  std::size_t levels() const { return levels_; }

 private:
  // Starts a line with its indentation, once.
  void indent() {
    if (at_line_start_) {
      out_.append(levels_ * kIndent.size(), ' ');
      at_line_start_ = false;
    }
  }

  // Most texts are a word, a space or a brace: a loop over those costs less
  // than the call that scans a long text. Eight bytes a step, then byte by
  // byte: most texts are shorter than one step or two.
  static std::size_t find_line_feed(std::string_view text) {
    constexpr std::size_t kShort = 32;
    if (text.size() > kShort) {
      return text.find('\n');
    }
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, sizeof word);
      const std::uint64_t x = word ^ (kOnes * '\n');
      if (((x - kOnes) & ~x & kHigh) != 0) {
        break;
      }
    }
    for (; i < text.size(); ++i) {
      if (text[i] == '\n') {
        return i;
      }
    }
    return std::string_view::npos;
  }

  std::string& out_;
  std::size_t levels_;
  bool at_line_start_ = true;
};

void write_statement_at(const Statement& statement, std::string& out, std::size_t levels);

// The form of argument `index` as this writer writes it.
StringForm argument_form(const statement::Directive& directive, std::size_t index,
                         std::string_view text) {
  return string_form(text, QuoteStyle::Auto,
                     argument_slot(directive.args, index, directive.nested_block.has_value()));
}

// A top-level directive with a block whose arguments are all written as
// words, numbers or raw strings reads back as a host block's header; one
// quoted argument keeps it a directive. The argument to quote, or
// kNoArgument when it reads back as it is or no argument can help.
std::size_t argument_to_quote(const statement::Directive& directive) {
  if (!directive.nested_block) {
    return kNoArgument;
  }
  const HeaderWords words =
      header_words(directive.args, [&](std::size_t index, std::string_view text) {
        return argument_form(directive, index, text);
      });
  return words.ends_look_ahead ? kNoArgument : words.first_quotable;
}

// Each statement followed by a line feed, one level deeper than `levels`.
// Statements are written straight into `out` with their own indentation, so
// a deep tree is not copied once per level.
void write_body(const Block& block, std::string& out, std::size_t levels) {
  for (std::size_t i = 0; i < block.statements.size(); ++i) {
    write_statement_at(block.statements[i], out, levels + 1);
    const auto* directive = std::get_if<statement::Directive>(&block.statements[i].kind);
    if (i + 1 < block.statements.size() &&
        needs_semicolon(block.statements[i], block.statements[i + 1],
                        directive != nullptr && directive->trailing_comment.has_value())) {
      out += ';';
    }
    out += '\n';
  }
}

void write_trailing_comment(const std::optional<std::string>& comment, IndentingWriter& writer) {
  if (comment) {
    writer.put(' ');
    writer.write(*comment);
  }
}

// " {", the body one level deeper, "}". The body goes straight into `out`
// with its own indentation; the writer's line state is still right after
// it, because the body always ends with a line feed.
void write_nested(const Block& block, IndentingWriter& writer, std::string& out,
                  std::size_t levels) {
  writer.write(" {\n");
  write_body(block, out, levels);
  writer.put('}');
}

void write_operand_string(std::string_view text, StringSlot slot, std::string& out) {
  write_string_as(string_form(text, QuoteStyle::Auto, slot), text, out);
}

constexpr StringSlot kLeftOperand{.place = StringSlot::Place::ConditionLeft};
constexpr StringSlot kRightOperand{.place = StringSlot::Place::ConditionRight, .at_line_end = true};

void write_joined(const std::vector<std::string>& segments, std::string_view separator,
                  std::string& out) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    out += segments[i];
  }
}

std::string joined(const std::vector<std::string>& segments, std::string_view separator) {
  std::string out;
  write_joined(segments, separator, out);
  return out;
}

// An operand on the right of a condition, or a left one that is no string.
void write_operand(const Operand& operand, std::string& out) {
  std::visit(
      common::Overloaded{
          [&](const operand::Variable& v) { write_joined(v.segments, ".", out); },
          [&](const operand::String& v) { write_operand_string(v.text, kRightOperand, out); },
          [&](const operand::Integer& v) { out += std::to_string(v.value); },
          [&](const operand::Float& v) { out += format_float(v.value); },
      },
      operand);
}

void write_condition(const Condition& condition, std::string& out) {
  if (const auto* left_string = std::get_if<operand::String>(&condition.left)) {
    write_operand_string(left_string->text, kLeftOperand, out);
  } else {
    write_operand(condition.left, out);
  }
  out += ' ';
  out += operator_text(condition.op);
  out += variable_starts_line(condition.right) ? "\n    " : " ";
  write_operand(condition.right, out);
}

// A value as to_string() writes it, appended to `out`.
void write_value(const Value& value, std::string& out) {
  std::visit(common::Overloaded{
                 [&](const value::String& v) {
                   // Alone, the value may be what ends its line.
                   const StringSlot slot{.at_line_end = true};
                   write_string_as(string_form(v.text, QuoteStyle::Auto, slot), v.text, out);
                 },
                 [&](const value::Integer& v) {
                   char digits[24];
                   const auto written =
                       std::to_chars(std::begin(digits), std::end(digits), v.value);
                   out.append(digits, written.ptr);
                 },
                 [&](const value::Float& v) { out += format_float(v.value); },
                 [&](const value::Bool& v) { out += v.value ? "true" : "false"; },
                 [&](const value::InterpolatedString& v) { write_interpolated(v, out); },
             },
             value);
}

void write_statement_at(const Statement& statement, std::string& out, std::size_t levels) {
  IndentingWriter writer(out, levels);
  std::visit(common::Overloaded{
                 [&](const statement::Directive& directive) {
                   writer.write(directive.name);
                   const std::size_t quoted =
                       levels == 0 ? argument_to_quote(directive) : kNoArgument;
                   for (std::size_t i = 0; i < directive.args.size(); ++i) {
                     const Value& arg = directive.args[i];
                     writer.put(' ');
                     if (const auto* text = std::get_if<value::String>(&arg)) {
                       // The line has begun, and a raw line feed, which only
                       // a raw string holds, must not be indented: the text
                       // goes straight in.
                       write_string_as(i == quoted ? StringForm::DoubleQuoted
                                                   : argument_form(directive, i, text->text),
                                       text->text, out);
                     } else {
                       // No other kind of value writes a line feed: its text
                       // goes straight in as well, built in no string of its own.
                       write_value(arg, out);
                     }
                   }
                   if (directive.nested_block) {
                     write_nested(*directive.nested_block, writer, out, levels);
                   }
                   write_trailing_comment(directive.trailing_comment, writer);
                 },
                 [&](const statement::HostBlock& host_block) {
                   std::string head;
                   write_host_list(host_block.hosts, head);
                   writer.write(head);
                   write_nested(host_block.nested_block, writer, out, levels);
                   write_trailing_comment(host_block.trailing_comment, writer);
                 },
                 [&](const statement::MatchBlock& match) {
                   writer.write("match ");
                   writer.write(match.name);
                   writer.write(" {\n");
                   IndentingWriter conditions(out, levels + 1);
                   // One text for every condition: a condition's right side
                   // may start a line of its own, which the writer indents.
                   std::string text;
                   for (const Condition& condition : match.conditions) {
                     text.clear();
                     write_condition(condition, text);
                     text += '\n';
                     conditions.write(text);
                   }
                   writer.write("}");
                   write_trailing_comment(match.trailing_comment, writer);
                 },
                 [&](const statement::BareBlock& bare) {
                   writer.write("{\n");
                   write_body(bare.block, out, levels);
                   writer.write("}");
                 },
                 [&](const statement::SnippetBlock& snippet) {
                   writer.write("snippet " + snippet.name);
                   write_nested(snippet.nested_block, writer, out, levels);
                   write_trailing_comment(snippet.trailing_comment, writer);
                 },
                 [&](const statement::CommentLine& comment) { writer.write(comment.text); },
             },
             statement.kind);
}

bool bracketed_label(const host::Name& name) {
  return name.labels.size() == 1 &&
         (name.labels[0].empty() || name.labels[0].find('.') != std::string::npos);
}

// Whether a host pattern read as one word ("a", "*", "[::1]:80") takes the
// next pattern's first word as its own host, itself becoming a prefix: it
// does so unless that word starts a line, where a letter begins a new
// pattern, or follows a "]" directly, which ends the run of words as well.
bool hosts_need_line_break(const HostPattern& first, const HostPattern& next) {
  bool ends_in_bracket = false;
  const bool one_word = std::visit(common::Overloaded{
                                       [&](const host::Name& name) {
                                         ends_in_bracket = bracketed_label(name);
                                         return name.labels.size() == 1;
                                       },
                                       [&](const host::Address& address) {
                                         ends_in_bracket =
                                             address.address.family == IpAddress::Family::V6;
                                         return ends_in_bracket;
                                       },
                                       [](const host::Wildcard&) { return true; },
                                   },
                                   first.host);
  if (!one_word || (ends_in_bracket && !first.port_number)) {
    return false;
  }
  std::string_view word;
  if (next.prefix) {
    word = *next.prefix;
  } else if (const auto* name = std::get_if<host::Name>(&next.host)) {
    if (name->labels.empty() || bracketed_label(*name)) {
      return false;
    }
    word = name->labels[0];
  }
  const auto decoded = word.empty() ? std::nullopt : common::utf8::decode(word, 0);
  return decoded && common::unicode::is_alphabetic(decoded->code_point);
}

}  // namespace

StringSlot argument_slot(const std::vector<Value>& args, std::size_t index, bool block_follows) {
  StringSlot slot;
  if (index > 0) {
    const Value& previous = args[index - 1];
    // A float is written without a point exactly when it is integral.
    const auto* real = std::get_if<value::Float>(&previous);
    slot.after_whole_number =
        std::holds_alternative<value::Integer>(previous) ||
        (real != nullptr && std::isfinite(real->value) && std::trunc(real->value) == real->value);
  }
  slot.at_line_end = index + 1 == args.size() && !block_follows;
  return slot;
}

namespace {

// Whether a host block's header, written on the line after a directive,
// starts with a token that the directive's arguments would take in: its
// arguments run on across a line end while tokens that start one follow,
// and then take the header's "{" as the directive's block. Only a word, as
// it lexes at a line's start, ends them.
bool header_continues_arguments(const statement::HostBlock& host_block) {
  if (host_block.hosts.empty()) {
    return false;
  }
  const auto tokens = tokenize(to_string(host_block.hosts.front()));
  return !tokens.ok() || tokens.value().tokens.empty() ||
         detail::starts_argument(tokens.value().tokens.front().kind);
}

}  // namespace

bool needs_semicolon(const Statement& statement, const Statement& next, bool commented) {
  const auto* directive = std::get_if<statement::Directive>(&statement.kind);
  if (directive == nullptr || directive->nested_block || commented) {
    return false;
  }
  if (std::holds_alternative<statement::BareBlock>(next.kind)) {
    return true;
  }
  const auto* host_block = std::get_if<statement::HostBlock>(&next.kind);
  return host_block != nullptr && header_continues_arguments(*host_block);
}

void write_interpolated(const value::InterpolatedString& value, std::string& out) {
  out += '"';
  for (const StringPart& part : value.parts) {
    if (const auto* literal = std::get_if<Literal>(&part)) {
      write_escaped(literal->text, out);
      continue;
    }
    // The lexer undoes the escapes before the interpolations are split out,
    // so a segment holding a double quote or a backslash reads back.
    out += "{{";
    const auto& segments = std::get<Interpolation>(part).segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (i > 0) {
        out += '.';
      }
      write_escaped(segments[i], out);
    }
    out += "}}";
  }
  out += '"';
}

std::string to_string(const Statement& statement) {
  std::string out;
  write_statement_at(statement, out, 0);
  return out;
}

void write_statement(const Statement& statement, std::string& out) {
  write_statement_at(statement, out, 0);
}

void write_block_body(const Block& block, std::string& out) { write_body(block, out, 0); }

std::string to_string(const Value& value) {
  std::string out;
  write_value(value, out);
  return out;
}

std::string to_string(const Operand& operand) {
  std::string out;
  write_operand(operand, out);
  return out;
}

std::string to_string(const Condition& condition) {
  std::string out;
  write_condition(condition, out);
  return out;
}

bool variable_starts_line(const Operand& right) {
  return std::holds_alternative<operand::Variable>(right);
}

std::string_view operator_text(Operator op) {
  switch (op) {
    case Operator::Eq:
      return "==";
    case Operator::Neq:
      return "!=";
    case Operator::Regex:
      return "~";
    case Operator::NotRegex:
      return "!~";
    case Operator::In:
      return "in";
  }
  return "==";
}

void write_host(const Host& host, std::string& out) {
  std::visit(common::Overloaded{
                 [&](const host::Name& name) {
                   // Bare, an empty label would vanish and a dotted one
                   // would read back as several labels; in brackets a
                   // single word stays whole.
                   // A word of points alone reads as a name without labels.
                   if (name.labels.empty()) {
                     out += '.';
                     return;
                   }
                   if (bracketed_label(name)) {
                     out += '[';
                     out += name.labels[0];
                     out += ']';
                     return;
                   }
                   for (std::size_t i = 0; i < name.labels.size(); ++i) {
                     if (i > 0) {
                       out += '.';
                     }
                     out += name.labels[i];
                   }
                 },
                 [&](const host::Address& address) {
                   if (address.address.family == IpAddress::Family::V4) {
                     out += format_ip(address.address);
                     return;
                   }
                   out += '[';
                   out += format_ip(address.address);
                   out += ']';
                 },
                 [&](const host::Wildcard&) { out += '*'; },
             },
             host);
}

void write_host_pattern(const HostPattern& pattern, std::string& out) {
  if (pattern.prefix) {
    out += *pattern.prefix;
    out += ' ';
  }
  write_host(pattern.host, out);
  if (pattern.port_number) {
    out += ':';
    out += std::to_string(*pattern.port_number);
  }
}

void write_host_list(const std::vector<HostPattern>& hosts, std::string& out) {
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (i > 0) {
      out += hosts_need_line_break(hosts[i - 1], hosts[i]) ? ",\n" : ", ";
    }
    write_host_pattern(hosts[i], out);
  }
}

std::string to_string(const Host& host) {
  std::string out;
  write_host(host, out);
  return out;
}

std::string to_string(const HostPattern& pattern) {
  std::string out;
  write_host_pattern(pattern, out);
  return out;
}

std::string to_string(const StringPart& part) {
  return std::visit(common::Overloaded{
                        [](const Literal& literal) { return literal.text; },
                        [](const Interpolation& interpolation) {
                          return "{{" + joined(interpolation.segments, ".") + "}}";
                        },
                    },
                    part);
}

}  // namespace vessunconf
