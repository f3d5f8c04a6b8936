/*
 * Turns the loosely typed entries of a node into typed values and builds the statements made from
 * them. Position lookups go through argument(), then through the as_ function for the wanted kind,
 * so a missing entry and one of another kind look alike to the caller: null or nothing. The flag
 * readings differ just in how they treat those two cases.
 */
#include "translate/reading.hpp"

#include <utility>

namespace kdl2vessun {

using vessunconf::Block;
using vessunconf::Statement;
using vessunconf::Value;
using vessunconf::statement::Directive;

// The pointer leads into the value itself, so it lasts only as long as the node is kept unchanged.
const std::string* as_string(const kdl::Value& value) { return std::get_if<std::string>(&value); }

std::int64_t low_64_bits(kdl::Integer value) {
  // Through the unsigned type: the wrap to 64 bits is then well defined.
  using Unsigned = common::UInt128;
  // The upper bits are cut off before the sign is read: 2^64 + 5 becomes 5, and 2^64 - 1 becomes
  // -1.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<Unsigned>(value)));
}

std::optional<std::int64_t> as_integer(const kdl::Value& value) {
  if (const auto* integer = std::get_if<kdl::Integer>(&value)) {
    return low_64_bits(*integer);
  }
  return std::nullopt;
}

std::optional<bool> as_bool(const kdl::Value& value) {
  if (const auto* flag = std::get_if<bool>(&value)) {
    return *flag;
  }
  return std::nullopt;
}

std::optional<double> as_number(const kdl::Value& value) {
  if (const auto* number = std::get_if<double>(&value)) {
    return *number;
  }
  // An integer goes through as_integer() first, so it wraps to 64 bits before the conversion;
  // beyond 2^53 the double may be rounded.
  if (std::optional<std::int64_t> integer = as_integer(value)) {
    return static_cast<double>(*integer);
  }
  return std::nullopt;
}

const kdl::Entry* argument(const kdl::Node& node, std::size_t k) {
  return k < node.entries.size() ? &node.entries[k] : nullptr;
}

const std::string* string_argument(const kdl::Node& node, std::size_t k) {
  const kdl::Entry* entry = argument(node, k);
  return entry ? as_string(entry->value) : nullptr;
}

std::optional<std::int64_t> integer_argument(const kdl::Node& node, std::size_t k) {
  const kdl::Entry* entry = argument(node, k);
  return entry ? as_integer(entry->value) : std::nullopt;
}

std::optional<bool> bool_argument(const kdl::Node& node, std::size_t k) {
  const kdl::Entry* entry = argument(node, k);
  return entry ? as_bool(entry->value) : std::nullopt;
}

Entries entries_from(const kdl::Node& node, std::size_t from) {
  Entries all(node.entries);
  // The check comes first because subspan() past the end is undefined. The result views the node's
  // entries and copies nothing.
  return from < all.size() ? all.subspan(from) : Entries{};
}

const kdl::Entry* find_property(Entries entries, std::string_view name) {
  for (const kdl::Entry& entry : entries) {
    if (entry.name && *entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}

// An empty optional compares unequal to false, so a missing or non-boolean argument counts as
// true.
bool node_flag(const kdl::Node& node) { return bool_argument(node, 0) != false; }

bool present_flag(const kdl::Node& node) {
  if (node.entries.empty()) {
    return false;
  }
  // The empty node is already handled, so the fallback covers just an argument of another kind:
  // the number 0 reads as true.
  return bool_argument(node, 0).value_or(true);
}

std::optional<Value> flag_value(const kdl::Node& node) {
  const kdl::Entry* entry = argument(node, 0);
  if (!entry) {
    return std::nullopt;
  }
  // Text is tried before the boolean reading, whose fallback would otherwise turn a string into
  // true.
  if (const std::string* text = as_string(entry->value)) {
    return string_value_of(*text);
  }
  return bool_value_of(as_bool(entry->value).value_or(true));
}

Value string_value_of(std::string text) { return vessunconf::value::String{std::move(text)}; }
Value integer_value_of(std::int64_t value) { return vessunconf::value::Integer{value}; }
Value float_value_of(double value) { return vessunconf::value::Float{value}; }
Value bool_value_of(bool value) { return vessunconf::value::Bool{value}; }

Statement make_directive(std::string name, std::vector<Value> args) {
  Directive directive;
  directive.name = std::move(name);
  directive.args = std::move(args);
  return Statement{std::move(directive)};
}

Statement make_directive(std::string name, Value arg) {
  Directive directive;
  directive.name = std::move(name);
  directive.args.push_back(std::move(arg));
  return Statement{std::move(directive)};
}

Statement make_block_directive(std::string name, std::vector<Value> args, Block nested_block) {
  Directive directive;
  directive.name = std::move(name);
  directive.args = std::move(args);
  // Only the statements move: a translated block has no blank lines, no
  // comments and no position, and moving the block whole moves its maps
  // again on the way into the directive.
  directive.nested_block.emplace().statements = std::move(nested_block.statements);
  return Statement{std::move(directive)};
}

// The pointer leads into the list and can dangle once a statement is added or removed. Statements
// of other kinds are skipped, and nested blocks are not searched.
Directive* find_directive(std::vector<Statement>& statements, std::string_view name) {
  for (Statement& statement : statements) {
    auto* directive = std::get_if<Directive>(&statement.kind);
    if (directive && directive->name == name) {
      return directive;
    }
  }
  return nullptr;
}

const Directive* find_directive(const std::vector<Statement>& statements, std::string_view name) {
  for (const Statement& statement : statements) {
    const auto* directive = std::get_if<Directive>(&statement.kind);
    if (directive && directive->name == name) {
      return directive;
    }
  }
  return nullptr;
}

}  // namespace kdl2vessun
