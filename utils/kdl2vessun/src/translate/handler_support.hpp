#pragma once

// Small pieces that several directive families share on top of the reading
// helpers: renaming a version-2 directive, building blocks in one call and
// checking version-2 texts that become names.

#include <string>
#include <string_view>
#include <vector>

#include "translate/model.hpp"
#include "vessunconf/ast.hpp"

namespace kdl2vessun {

// The name without the prefix when it starts with it, else the whole name.
std::string without_prefix(std::string_view name, std::string_view prefix);

// The text with every occurrence of the piece removed.
std::string remove_all(std::string_view text, std::string_view piece);

// A block holding the statements, in order.
vessunconf::Block block_of(std::vector<vessunconf::Statement> statements);

// True when the version-2 text can be written as a version-3 name (a
// directive or match name) and reads back as that same name. Otherwise adds
// the TODO and the warning that the directive's node was not converted; the
// caller then skips the node, since any other name would change what the
// configuration means or how it is read.
bool writable_name(std::string_view text, std::string_view directive, Messages& messages);

}  // namespace kdl2vessun
