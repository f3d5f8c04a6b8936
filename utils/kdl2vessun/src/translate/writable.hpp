#pragma once

// Values that no form of the configuration language can hold.

#include <cstddef>
#include <string_view>
#include <vector>

#include "translate/model.hpp"
#include "vessunconf/ast.hpp"

namespace kdl2vessun {

// False when a value of the statement, or of a statement nested in it,
// cannot be written so that it reads back as the same value:
// - a text holding "{{" (an interpolation between double quotes) and a
//   double quote (which a raw string cannot hold), or a literal part of an
//   interpolated string holding "{{";
// - a Float that is not finite or of magnitude 2^63 or more (written without
//   an exponent, it is an integer too large for the language);
// - the Integer -2^63, whose digits are one more than the largest integer
//   the language reads.
bool writable_statement(const vessunconf::Statement& statement);

// Whether every statement from index `first` on is writable.
bool writable_from(const std::vector<vessunconf::Statement>& statements, std::size_t first);

// The TODO and the warning of a directive left out because one of its values
// cannot be written.
void report_unwritable_value(std::string_view directive, Messages& messages);

}  // namespace kdl2vessun
