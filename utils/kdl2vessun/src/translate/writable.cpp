/*
 * Walks a statement tree and stops at the first value that could not be written and read back
 * unchanged. writable_statement checks a directive's arguments, then descends through
 * writable_block and writable_from, which call it again for the nested statements. The checks
 * neither change the tree nor add messages; report_unwritable_value is the separate step that does
 * the reporting.
 */
#include "translate/writable.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "common/result.hpp"
#include "translate/kdl_file.hpp"

namespace kdl2vessun {

namespace {

// Kinds of value not tested here, such as booleans, count as writable.
bool writable_value(const vessunconf::Value& value) {
  if (const auto* integer = std::get_if<vessunconf::value::Integer>(&value)) {
    return integer->value != std::numeric_limits<std::int64_t>::min();
  }
  if (const auto* number = std::get_if<vessunconf::value::Float>(&value)) {
    // The bound itself is excluded; the largest double below it is 2^63 - 1024.
    return std::isfinite(number->value) && std::fabs(number->value) < 0x1p63;
  }
  if (const auto* text = std::get_if<vessunconf::value::String>(&value)) {
    // One usable form of quoting is enough: `a{{b` can be written raw and `a"b` between double
    // quotes, but `a{{"b` fits neither.
    return text->text.find("{{") == std::string::npos || text->text.find('"') == std::string::npos;
  }
  if (const auto* interpolated = std::get_if<vessunconf::value::InterpolatedString>(&value)) {
    for (const vessunconf::StringPart& part : interpolated->parts) {
      const auto* literal = std::get_if<vessunconf::Literal>(&part);
      // Only literals are tested, since the interpolations are meant to open with "{{".
      if (literal && literal->text.find("{{") != std::string::npos) {
        return false;
      }
    }
  }
  return true;
}

bool writable_block(const vessunconf::Block& block) { return writable_from(block.statements, 0); }

}  // namespace

// Each kind of statement has its own case and there is no catch-all, so a newly added kind does
// not compile until it is decided here.
bool writable_statement(const vessunconf::Statement& statement) {
  return std::visit(
      common::Overloaded{
          [](const vessunconf::statement::Directive& directive) {
            for (const vessunconf::Value& arg : directive.args) {
              if (!writable_value(arg)) {
                return false;
              }
            }
            // A directive without a block is judged by its arguments alone.
            return !directive.nested_block || writable_block(*directive.nested_block);
          },
          [](const vessunconf::statement::HostBlock& block) {
            return writable_block(block.nested_block);
          },
          [](const vessunconf::statement::BareBlock& block) { return writable_block(block.block); },
          [](const vessunconf::statement::SnippetBlock& block) {
            return writable_block(block.nested_block);
          },
          // Operands are read without interpolation, and comments are text.
          [](const vessunconf::statement::MatchBlock&) { return true; },
          [](const vessunconf::statement::CommentLine&) { return true; },
      },
      statement.kind);
}

// Starting at `first` lets a caller check only the statements added after a remembered size. An
// empty range is writable.
bool writable_from(const std::vector<vessunconf::Statement>& statements, std::size_t first) {
  for (std::size_t i = first; i < statements.size(); ++i) {
    if (!writable_statement(statements[i])) {
      return false;
    }
  }
  return true;
}

void report_unwritable_value(std::string_view directive, Messages& messages) {
  const std::string name = escaped_text(directive);
  add_todo(messages, "Directive '" + name +
                         "' was not converted, as one of its values cannot be written in "
                         "Vessun 3.");
  add_warning(messages, "Directive '" + name +
                            "' was ignored because one of its values is not valid in Vessun 3.");
}

}  // namespace kdl2vessun
