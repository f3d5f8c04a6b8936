#pragma once

// The promise a migrating user relies on when running the formatter over the
// converter's output: the text parses, and the formatted text parses to the
// same configuration. Used by the tests and the fuzz target alike, so it
// needs no test framework.

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formatter.hpp"
#include "tree_dump.hpp"
#include "vessunconf/parser.hpp"

namespace kdl2vessun_test {

namespace meaning_detail {

namespace vc = vessunconf;

// An integral Float is written without a fraction and reads back as the
// equal Integer, so both stand as the Integer.
inline bool integral(double value) {
  return std::trunc(value) == value && std::fabs(value) < 0x1p63;
}

inline void normalize(std::vector<vc::Statement>& statements);

inline void normalize(vc::Block& block) {
  block.blank_lines.clear();
  block.trailing_comments.clear();
  block.line = block.column = 0;
  normalize(block.statements);
}

// Positions, blank lines and comments are layout, not meaning.
inline void normalize(std::vector<vc::Statement>& statements) {
  std::erase_if(statements, [](const vc::Statement& statement) {
    return std::holds_alternative<vc::statement::CommentLine>(statement.kind);
  });
  for (vc::Statement& statement : statements) {
    std::visit(common::Overloaded{
                   [](vc::statement::Directive& d) {
                     d.trailing_comment.reset();
                     for (vc::Value& arg : d.args) {
                       if (const auto* number = std::get_if<vc::value::Float>(&arg);
                           number && integral(number->value)) {
                         arg = vc::value::Integer{static_cast<std::int64_t>(number->value)};
                       }
                     }
                     if (d.nested_block) {
                       normalize(*d.nested_block);
                     }
                   },
                   [](vc::statement::HostBlock& h) {
                     h.trailing_comment.reset();
                     normalize(h.nested_block);
                   },
                   [](vc::statement::MatchBlock& m) {
                     m.trailing_comment.reset();
                     for (vc::Condition& condition : m.conditions) {
                       for (vc::Operand* side : {&condition.left, &condition.right}) {
                         if (const auto* number = std::get_if<vc::operand::Float>(side);
                             number && integral(number->value)) {
                           *side = vc::operand::Integer{static_cast<std::int64_t>(number->value)};
                         }
                       }
                     }
                   },
                   [](vc::statement::BareBlock& b) { normalize(b.block); },
                   [](vc::statement::SnippetBlock& s) {
                     s.trailing_comment.reset();
                     normalize(s.nested_block);
                   },
                   [](vc::statement::CommentLine&) {},
               },
               statement.kind);
  }
}

inline std::string meaning(vc::Document document) {
  document.blank_lines.clear();
  document.trailing_comments.clear();
  normalize(document.statements);
  return vc::testing::dump(document);
}

}  // namespace meaning_detail

// Empty when the converted text parses and vessun-fmt's output of it parses
// to the same tree; otherwise what went wrong, with the texts involved.
inline std::string formatting_changes(std::string_view converted) {
  namespace vc = vessunconf;
  auto parsed = vc::parse_text(converted);
  if (!parsed.ok()) {
    return "the output does not parse: " + vc::to_string(parsed.error()) + "\n" +
           std::string(converted);
  }
  auto formatted = vessun_fmt::format_text(converted, vessun_fmt::FormatConfig{});
  if (!formatted.ok()) {
    return "vessun-fmt fails on the output: " + vc::to_string(formatted.error()) + "\n" +
           std::string(converted);
  }
  auto reread = vc::parse_text(formatted.value());
  if (!reread.ok()) {
    return "the formatted output does not parse: " + vc::to_string(reread.error()) + "\n" +
           formatted.value();
  }
  const std::string before = meaning_detail::meaning(std::move(parsed).value());
  const std::string after = meaning_detail::meaning(std::move(reread).value());
  if (before != after) {
    return "vessun-fmt changes the meaning:\n" + before + "\nbecomes\n" + after +
           "\n--- converted:\n" + std::string(converted) + "\n--- formatted:\n" + formatted.value();
  }
  return {};
}

}  // namespace kdl2vessun_test
