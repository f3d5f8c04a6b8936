#pragma once

// Small pieces that several directive families share on top of the reading
// helpers: renaming a version-2 directive and building blocks in one call.

#include <string>
#include <string_view>
#include <vector>

#include "vessunconf/ast.hpp"

namespace kdl2vessun {

// The name without the prefix when it starts with it, else the whole name.
std::string without_prefix(std::string_view name, std::string_view prefix);

// The text with every occurrence of the piece removed.
std::string remove_all(std::string_view text, std::string_view piece);

// A block holding the statements, in order.
vessunconf::Block block_of(std::vector<vessunconf::Statement> statements);

}  // namespace kdl2vessun
