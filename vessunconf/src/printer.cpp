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

// The lexer reads these as an operator wherever a token starts, so a bare
// text that begins with one would not read back.
bool begins_like_operator(std::string_view text) {
  return text.starts_with('~') || text.starts_with("==") || text.starts_with("!=") ||
         text.starts_with("!~");
}

// Digits and a point followed by digits only read back as a number ("1.5")
// or not at all ("127."), and a "+" before digits is dropped by the lexer;
// quote_decision leaves these bare.
bool reads_as_number(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() > 1 && text[0] == '+' && digit(text[1])) {
    return true;
  }
  std::size_t pos = !text.empty() && text[0] == '-' ? 1 : 0;
  const std::size_t digits_start = pos;
  while (pos < text.size() && digit(text[pos])) {
    ++pos;
  }
  if (pos == digits_start || pos == text.size() || text[pos] != '.') {
    return false;
  }
  for (++pos; pos < text.size(); ++pos) {
    if (!digit(text[pos])) {
      return false;
    }
  }
  return true;
}

// A value between double quotes reads "{{" as an interpolation; a raw string
// keeps it, and can hold anything but a double quote. An operand is read
// without interpolation.
std::string string_text(std::string_view text, bool interpolating) {
  if (interpolating && text.find("{{") != std::string_view::npos &&
      text.find('"') == std::string_view::npos) {
    std::string out = "r\"";
    out += text;
    out += '"';
    return out;
  }
  // An operand that starts like a number is read as one number token alone.
  const bool number_start =
      !interpolating && !text.empty() &&
      ((text[0] >= '0' && text[0] <= '9') ||
       ((text[0] == '+' || text[0] == '-') && text.size() > 1 && text[1] >= '0' && text[1] <= '9'));
  if (begins_like_operator(text) || reads_as_number(text) || number_start) {
    std::string out = "\"";
    write_escaped(text, out);
    out += '"';
    return out;
  }
  return quote_decision(text, QuoteStyle::Auto);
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
                     writer.write(to_string(arg));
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
          [](const value::String& v) { return string_text(v.text, true); },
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
                        [](const operand::String& v) { return string_text(v.text, false); },
                        [](const operand::Integer& v) { return std::to_string(v.value); },
                        [](const operand::Float& v) { return format_float(v.value); },
                    },
                    operand);
}

std::string to_string(const Condition& condition) {
  // A condition starts its line, where a bare word reads as a variable or a
  // number, or is not read at all: a string on the left is always quoted.
  std::string out;
  if (const auto* text = std::get_if<operand::String>(&condition.left)) {
    out += '"';
    write_escaped(text->text, out);
    out += '"';
  } else {
    out = to_string(condition.left);
  }
  out += ' ';
  out += operator_text(condition.op);
  out += ' ';
  out += to_string(condition.right);
  return out;
}

std::string to_string(const Host& host) {
  return std::visit(common::Overloaded{
                        [](const host::Name& name) { return joined(name.labels, "."); },
                        [](const host::Address& address) {
                          if (address.address.family == IpAddress::Family::V4) {
                            return format_ip(address.address);
                          }
                          std::string text = "[";
                          text += format_ip(address.address);
                          text += ']';
                          return text;
                        },
                        [](const host::Wildcard&) { return std::string("*"); },
                    },
                    host);
}

std::string to_string(const HostPattern& pattern) {
  std::string out;
  if (pattern.prefix) {
    out += *pattern.prefix;
    out += ' ';
  }
  out += to_string(pattern.host);
  if (pattern.port_number) {
    out += ':';
    out += std::to_string(*pattern.port_number);
  }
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
