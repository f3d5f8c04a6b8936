#pragma once

// Values that no form of the configuration language can hold.

#include <cstddef>
#include <string_view>
#include <vector>

#include "translate/model.hpp"
#include "vessunconf/ast.hpp"

namespace kdl2vessun {

// False when a value of the statement, or of a statement nested in it,
// cannot be written so that it reads back: a text holding "{{" (an
// interpolation between double quotes) and a double quote (which a raw
// string cannot hold), or a literal part holding "{{".
bool writable_statement(const vessunconf::Statement& statement);

// Removes the statements from index `first` on when one of them cannot be
// written, with a TODO and a warning naming the directive; the node's other
// output would be incomplete without them.
void drop_unwritable(std::vector<vessunconf::Statement>& statements, std::size_t first,
                     std::string_view directive, Messages& messages);

}  // namespace kdl2vessun
