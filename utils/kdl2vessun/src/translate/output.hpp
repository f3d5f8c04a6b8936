#pragma once

#include <string>

#include "translate/model.hpp"
#include "vessunconf/ast.hpp"

namespace kdl2vessun {

// The whole output file: one "# TODO(vessun-kdl2vessun): " line per TODO and
// a blank line after them, then the top-level statements separated by blank
// lines, without a line end after the last.
std::string output_text(const Messages& messages, const vessunconf::Document& document);

}  // namespace kdl2vessun
