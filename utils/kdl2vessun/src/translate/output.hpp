#pragma once

#include <cstddef>
#include <string>

#include "translate/model.hpp"

namespace kdl2vessun {

// The head of the output file: one "# TODO(vessun-kdl2vessun): " line per
// TODO and a blank line after them; empty without TODOs.
std::string todo_header(const Messages& messages);

}  // namespace kdl2vessun
