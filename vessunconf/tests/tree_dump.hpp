#pragma once

// Test-only compact dumps of tokens and trees, one line each, so that an
// expected result stands as a short string beside its input.

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "vessunconf/ast.hpp"
#include "vessunconf/lexer.hpp"
#include "vessunconf/number_format.hpp"
#include "vessunconf/printer.hpp"
#include "vessunconf/token.hpp"

namespace vessunconf::testing {

// Joins texts; also sidesteps a false -Wrestrict of g++ 12 on
// "literal" + std::string.
template <class... Parts>
std::string cat(const Parts&... parts) {
  // Each part must convert to std::string_view, which is why callers pass numbers through
  // std::to_string first. The views last only for the append, so temporaries are fine as
  // arguments.
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// Line feeds, carriage returns, tabs and backslashes made visible.
inline std::string visible(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "_" marks space_before, "(text)" the text, "@line:column" the position,
// "+N" a blank-line count above zero.
inline std::string dump_tokens(const TokenList& list) {
  std::string out;
  for (std::size_t i = 0; i < list.tokens.size(); ++i) {
    const Token& token = list.tokens[i];
    if (i > 0) {
      out += ' ';
    }
    if (token.space_before) {
      out += '_';
    }
    out += token_kind_name(token.kind);
    // Tests for presence, not length: a token with empty text prints "()", while one without text
    // prints no parentheses.
    if (token.text) {
      out += '(';
      out += visible(*token.text);
      out += ')';
    }
    out += '@';
    out += std::to_string(token.line);
    out += ':';
    out += std::to_string(token.column);
    // blank_lines is matched to tokens by index and may be shorter than the token list; the size
    // check keeps the read in bounds, and a missing entry prints like a zero.
    if (i < list.blank_lines.size() && list.blank_lines[i] > 0) {
      out += '+';
      out += std::to_string(list.blank_lines[i]);
    }
  }
  return out;
}

// The shortest text that reads back as the same double.
inline std::string dump_float(double value) {
  // std::to_chars writes no terminating null, so the length comes from result.ptr. The shortest
  // form of a double fits well within 64 characters. The "f" keeps floats apart from integers: 1.0
  // gives "f1", the integer 1 gives "1".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return cat("f", std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

inline std::string dump_quoted(const std::string& text) { return cat("\"", visible(text), "\""); }

inline std::string join_segments(const std::vector<std::string>& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    out += i > 0 ? "|" : "";
    out += segments[i];
  }
  return out;
}

// The notation keeps the alternatives distinct: the string "true" prints with quotes, the boolean
// without.
inline std::string dump(const Value& value) {
  return std::visit(
      common::Overloaded{
          [](const value::String& v) { return dump_quoted(v.text); },
          [](const value::Integer& v) { return std::to_string(v.value); },
          [](const value::Float& v) { return dump_float(v.value); },
          [](const value::Bool& v) { return std::string(v.value ? "true" : "false"); },
          [](const value::InterpolatedString& v) {
            // The "i[" wrapper stays even around a single literal, so i["a"] differs from the
            // plain string "a". A literal followed by an interpolation with segments b and c gives
            // i["a",{b|c}].
            std::string out = "i[";
            for (std::size_t i = 0; i < v.parts.size(); ++i) {
              out += i > 0 ? "," : "";
              out += std::visit(common::Overloaded{
                                    [](const Literal& l) { return dump_quoted(l.text); },
                                    [](const Interpolation& p) {
                                      std::string s = "{";
                                      for (std::size_t k = 0; k < p.segments.size(); ++k) {
                                        s += cat(k > 0 ? "|" : "", p.segments[k]);
                                      }
                                      return s + "}";
                                    },
                                },
                                v.parts[i]);
            }
            return out + "]";
          },
      },
      value);
}

// The "$" separates a variable from a string operand, which is quoted, and from numbers, which are
// bare or start with "f".
inline std::string dump(const Operand& operand) {
  return std::visit(
      common::Overloaded{
          [](const operand::Variable& v) { return cat("$", join_segments(v.segments)); },
          [](const operand::String& v) { return dump_quoted(v.text); },
          [](const operand::Integer& v) { return std::to_string(v.value); },
          [](const operand::Float& v) { return dump_float(v.value); },
      },
      operand);
}

inline std::string dump(Operator op) { return std::string(operator_text(op)); }

// prefix ">" host ":" port; a name's labels joined by "|".
inline std::string dump(const HostPattern& pattern) {
  // Prefix "p", labels "a" and "b" and port 80 give "p>n(a|b):80". A prefix that is present but
  // empty still leaves the ">", so it can be told from an absent one.
  std::string out = pattern.prefix ? cat(*pattern.prefix, ">") : "";
  out += std::visit(common::Overloaded{
                        [](const host::Name& n) {
                          std::string s = "n(";
                          for (std::size_t i = 0; i < n.labels.size(); ++i) {
                            s += cat(i > 0 ? "|" : "", n.labels[i]);
                          }
                          return s + ")";
                        },
                        [](const host::Address& a) {
                          // The parentheses keep the colons of an IPv6 address apart from the
                          // colon before the port.
                          return cat(a.address.family == IpAddress::Family::V4 ? "v4(" : "v6(",
                                     format_ip(a.address), ")");
                        },
                        [](const host::Wildcard&) { return std::string("*"); },
                    },
                    pattern.host);
  if (pattern.port_number) {
    out += cat(":", std::to_string(*pattern.port_number));
  }
  return out;
}

// Declared ahead because dump_body calls it, while its definition needs the Block overload, which
// in turn needs dump_body.
inline std::string dump(const Statement& statement);

// Statements come first, then the blank-line counts, then the trailing comments, both keyed by
// index. Two statements A and B with two blank lines at index 1 and a comment "x" at index 0 give:
// A; B |blank 1:2 |tc 0:"x". An empty map leaves out its whole section.
inline std::string dump_body(const std::vector<Statement>& statements, const BlankLineMap& blanks,
                             const TrailingCommentMap& comments) {
  std::string out;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    out += cat(i > 0 ? "; " : "", dump(statements[i]));
  }
  // Copied and sorted by index so that the output doesn't depend on the map's iteration order.
  // Entries are printed as stored, so a count of zero would show here, unlike in dump_tokens.
  std::vector<std::pair<std::size_t, std::size_t>> blank_entries(blanks.begin(), blanks.end());
  std::sort(blank_entries.begin(), blank_entries.end());
  if (!blank_entries.empty()) {
    out += " |blank";
    for (const auto& [index, count] : blank_entries) {
      out += cat(" ", std::to_string(index), ":", std::to_string(count));
    }
  }
  std::vector<std::pair<std::size_t, std::string>> comment_entries(comments.begin(),
                                                                   comments.end());
  std::sort(comment_entries.begin(), comment_entries.end());
  if (!comment_entries.empty()) {
    out += " |tc";
    for (const auto& [index, text] : comment_entries) {
      out += cat(" ", std::to_string(index), ":", dump_quoted(text));
    }
  }
  return out;
}

inline std::string dump(const Block& block) {
  return cat("{", dump_body(block.statements, block.blank_lines, block.trailing_comments), "}");
}

// The leading space is part of the result, so callers append it unconditionally. An empty comment
// still prints a pair of quotes; an absent one prints nothing.
inline std::string dump_trailing(const std::optional<std::string>& comment) {
  return comment ? cat(" ", dump_quoted(*comment)) : "";
}

inline std::string dump(const Statement& statement) {
  return std::visit(
      common::Overloaded{
          [](const statement::Directive& d) {
            // The parentheses appear even without arguments, so a directive x with no block is
            // "x()" and one with an empty block is "x(){}".
            std::string out = d.name + "(";
            for (std::size_t i = 0; i < d.args.size(); ++i) {
              out += cat(i > 0 ? "," : "", dump(d.args[i]));
            }
            out += ")";
            if (d.nested_block) {
              out += dump(*d.nested_block);
            }
            return out + dump_trailing(d.trailing_comment);
          },
          [](const statement::HostBlock& h) {
            // The block is always printed here, as "{}" when empty; a directive's block is
            // optional.
            std::string out = "H[";
            for (std::size_t i = 0; i < h.hosts.size(); ++i) {
              out += cat(i > 0 ? "," : "", dump(h.hosts[i]));
            }
            return out + "]" + dump(h.nested_block) + dump_trailing(h.trailing_comment);
          },
          [](const statement::MatchBlock& m) {
            // The braces hold conditions, not statements, each as left, operator, right with
            // single spaces between, joined by "; ".
            std::string out = cat("M ", m.name, "{");
            for (std::size_t i = 0; i < m.conditions.size(); ++i) {
              const Condition& c = m.conditions[i];
              out += cat(i > 0 ? "; " : "", dump(c.left), " ", dump(c.op), " ", dump(c.right));
            }
            return out + "}" + dump_trailing(m.trailing_comment);
          },
          [](const statement::BareBlock& b) { return dump(b.block); },
          [](const statement::SnippetBlock& s) {
            return cat("S ", s.name, dump(s.nested_block), dump_trailing(s.trailing_comment));
          },
          [](const statement::CommentLine& c) { return cat("C", dump_quoted(c.text)); },
      },
      statement.kind);
}

// No braces at the top level, unlike a Block with the same contents; an empty document gives an
// empty string.
inline std::string dump(const Document& document) {
  return dump_body(document.statements, document.blank_lines, document.trailing_comments);
}

}  // namespace vessunconf::testing
