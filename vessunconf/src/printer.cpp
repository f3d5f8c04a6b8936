#include "vessunconf/printer.hpp"

#include <string_view>

#include "common/result.hpp"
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
      const std::size_t line_feed = text.find('\n');
      const std::string_view piece = text.substr(0, line_feed);
      if (!piece.empty()) {
        if (at_line_start_) {
          for (std::size_t i = 0; i < levels_; ++i) {
            out_ += kIndent;
          }
          at_line_start_ = false;
        }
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

  std::size_t levels() const { return levels_; }

 private:
  std::string& out_;
  std::size_t levels_;
  bool at_line_start_ = true;
};

void write_statement_at(const Statement& statement, std::string& out, std::size_t levels);

// Each statement followed by a line feed, one level deeper than `levels`.
// Statements are written straight into `out` with their own indentation, so
// a deep tree is not copied once per level.
void write_body(const Block& block, std::string& out, std::size_t levels) {
  for (const Statement& statement : block.statements) {
    write_statement_at(statement, out, levels + 1);
    out += '\n';
  }
}

void write_trailing_comment(const std::optional<std::string>& comment, IndentingWriter& writer) {
  if (comment) {
    writer.write(" ");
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
  writer.write("}");
}

std::string joined(const std::vector<std::string>& segments, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    out += segments[i];
  }
  return out;
}

// quote_decision leaves a few texts bare that the lexer reads as something
// else: a leading operator ("~x", "!=a", "==b"), or digits, a point and
// digits, which read back as a float ("1.50" as 1.5) or fail ("1."). The
// translator's output must read back as the strings it holds, so those are
// quoted here too.
bool bare_reads_back(std::string_view text) {
  const char first = text[0];
  if (first == '~') {
    return false;
  }
  if (text.size() > 1) {
    const char second = text[1];
    if ((first == '!' && (second == '=' || second == '~')) || (first == '=' && second == '=')) {
      return false;
    }
  }
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The lexer drops a "+" that starts a number ("+1.x" would read as "1.x").
  if (first == '+' && text.size() > 1 && digit(text[1])) {
    return false;
  }
  std::size_t i = (first == '+' || first == '-') ? 1 : 0;
  const std::size_t integer_start = i;
  while (i < text.size() && digit(text[i])) {
    ++i;
  }
  if (i == integer_start || i == text.size() || text[i] != '.') {
    return true;
  }
  for (++i; i < text.size(); ++i) {
    if (!digit(text[i])) {
      return true;
    }
  }
  return false;
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  write_escaped(text, out);
  out += '"';
  return out;
}

// A String's text as written: bare where that reads back as the same
// string, quoted otherwise. Appended in place, for the directive arguments.
void append_string_text(std::string_view text, std::string& out) {
  // Between double quotes "{{" opens an interpolation; a raw string keeps it,
  // and can hold anything but a double quote.
  if (text.find("{{") != std::string_view::npos && text.find('"') == std::string_view::npos) {
    out += "r\"";
    out += text;
    out += '"';
    return;
  }
  if (needs_quotes(text, QuoteStyle::Auto) || !bare_reads_back(text)) {
    out += '"';
    write_escaped(text, out);
    out += '"';
    return;
  }
  out += text;
}

std::string string_text(std::string_view text) {
  std::string out;
  append_string_text(text, out);
  return out;
}

// An operand that starts like a number is read as one, and only one
// fraction is joined to it ("1.5.6" and "127.0.0.1" would not read back).
std::string operand_text(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const bool number_start =
      !text.empty() &&
      (digit(text[0]) || ((text[0] == '+' || text[0] == '-') && text.size() > 1 && digit(text[1])));
  // An operand is read without interpolation, so "{{" needs no raw string.
  const bool braces = text.find("{{") != std::string_view::npos;
  return number_start || braces ? quoted_text(text) : string_text(text);
}

std::string interpolated_text(const value::InterpolatedString& value) {
  std::string out = "\"";
  for (const StringPart& part : value.parts) {
    if (const auto* literal = std::get_if<Literal>(&part)) {
      write_escaped(literal->text, out);
    } else {
      // The lexer undoes the escapes before the interpolations are split
      // out, so a segment holding a double quote or a backslash reads back.
      write_escaped(to_string(part), out);
    }
  }
  out += '"';
  return out;
}

void write_statement_at(const Statement& statement, std::string& out, std::size_t levels) {
  IndentingWriter writer(out, levels);
  std::visit(common::Overloaded{
                 [&](const statement::Directive& directive) {
                   writer.write(directive.name);
                   for (const Value& arg : directive.args) {
                     writer.write(" ");
                     if (const auto* text = std::get_if<value::String>(&arg)) {
                       // Neither form holds a raw line feed, and the line has
                       // begun: it goes straight in, as string_text() has it.
                       append_string_text(text->text, out);
                     } else {
                       writer.write(to_string(arg));
                     }
                   }
                   if (directive.nested_block) {
                     write_nested(*directive.nested_block, writer, out, levels);
                   }
                   write_trailing_comment(directive.trailing_comment, writer);
                 },
                 [&](const statement::HostBlock& host_block) {
                   std::string head;
                   for (std::size_t i = 0; i < host_block.hosts.size(); ++i) {
                     if (i > 0) {
                       head += ", ";
                     }
                     head += to_string(host_block.hosts[i]);
                   }
                   writer.write(head);
                   write_nested(host_block.nested_block, writer, out, levels);
                   write_trailing_comment(host_block.trailing_comment, writer);
                 },
                 [&](const statement::MatchBlock& match) {
                   writer.write("match " + match.name + " {\n");
                   IndentingWriter conditions(out, levels + 1);
                   for (const Condition& condition : match.conditions) {
                     conditions.write(to_string(condition) + "\n");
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

}  // namespace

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
  return std::visit(
      common::Overloaded{
          [](const value::String& v) { return string_text(v.text); },
          [](const value::Integer& v) { return std::to_string(v.value); },
          [](const value::Float& v) { return format_float(v.value); },
          [](const value::Bool& v) { return std::string(v.value ? "true" : "false"); },
          [](const value::InterpolatedString& v) { return interpolated_text(v); },
      },
      value);
}

std::string to_string(const Operand& operand) {
  return std::visit(common::Overloaded{
                        [](const operand::Variable& v) { return joined(v.segments, "."); },
                        [](const operand::String& v) { return operand_text(v.text); },
                        [](const operand::Integer& v) { return std::to_string(v.value); },
                        [](const operand::Float& v) { return format_float(v.value); },
                    },
                    operand);
}

std::string to_string(const Condition& condition) {
  // A condition line starts outside value context, where a bare text is read
  // as a variable or loses its leading punctuation; a string on the left is
  // therefore always quoted.
  const auto* left_string = std::get_if<operand::String>(&condition.left);
  std::string out = left_string ? quoted_text(left_string->text) : to_string(condition.left);
  out += ' ';
  out += operator_text(condition.op);
  out += ' ';
  out += to_string(condition.right);
  return out;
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
