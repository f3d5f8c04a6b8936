#pragma once

// Reading the entries of a version-2 node the way every directive reads them,
// and building the version-3 statements they become. Written once here so
// that every handler applies the same conventions:
//
// - argument k is the k-th entry over all entries in written order,
//   properties included;
// - property p is the first entry whose property name is p;
// - an integer is used as a signed 64-bit number: the low 64 bits of the
//   reader's integer, without a range check.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kdl/kdl.hpp"
#include "vessunconf/ast.hpp"

namespace kdl2vessun {

using Entries = std::span<const kdl::Entry>;

// --- Values of one entry -------------------------------------------------

const std::string* as_string(const kdl::Value& value);
std::optional<std::int64_t> as_integer(const kdl::Value& value);
std::optional<bool> as_bool(const kdl::Value& value);
// A float, or an integer (its low 64 bits) converted to the nearest double.
std::optional<double> as_number(const kdl::Value& value);

// The low 64 bits of a reader integer as a signed number.
std::int64_t low_64_bits(kdl::Integer value);

// --- Arguments of a node -------------------------------------------------

// Entry k of the node, or null when it has fewer entries.
const kdl::Entry* argument(const kdl::Node& node, std::size_t k);
// Argument k when its value is of that kind.
const std::string* string_argument(const kdl::Node& node, std::size_t k);
std::optional<std::int64_t> integer_argument(const kdl::Node& node, std::size_t k);
std::optional<bool> bool_argument(const kdl::Node& node, std::size_t k);

// The entries from position `from` on (empty when there are fewer).
Entries entries_from(const kdl::Node& node, std::size_t from);

// The first entry that is a property of that name; arguments never match.
const kdl::Entry* find_property(Entries entries, std::string_view name);

// --- The three flag readings of argument 0 -------------------------------

// False only when argument 0 is the boolean false; true otherwise, also
// without entries.
bool node_flag(const kdl::Node& node);
// False without entries; the boolean's value; true for any other kind.
bool present_flag(const kdl::Node& node);
// The Value made from argument 0: a String for a string, a Bool for a
// boolean, Bool true for any other kind; nothing without entries.
std::optional<vessunconf::Value> flag_value(const kdl::Node& node);

// --- Building version-3 statements ---------------------------------------
// Everything built carries line and column 0 and no trailing comment.

vessunconf::Value string_value_of(std::string text);
vessunconf::Value integer_value_of(std::int64_t value);
vessunconf::Value float_value_of(double value);
vessunconf::Value bool_value_of(bool value);

vessunconf::Statement make_directive(std::string name, std::vector<vessunconf::Value> args = {});
// The same with one argument, which `{value}` also calls: the value is moved
// in, where a list of one would copy it.
vessunconf::Statement make_directive(std::string name, vessunconf::Value arg);
vessunconf::Statement make_block_directive(std::string name, std::vector<vessunconf::Value> args,
                                           vessunconf::Block nested_block);

// The first Directive of that name in the list, or null.
vessunconf::statement::Directive* find_directive(std::vector<vessunconf::Statement>& statements,
                                                 std::string_view name);
const vessunconf::statement::Directive* find_directive(
    const std::vector<vessunconf::Statement>& statements, std::string_view name);

}  // namespace kdl2vessun
