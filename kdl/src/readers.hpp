#pragma once

#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "kdl/kdl.hpp"

namespace kdl::detail {

common::Result<std::vector<Node>, ParseError> read_v2(std::string_view text);
common::Result<std::vector<Node>, ParseError> read_v1(std::string_view text);

}  // namespace kdl::detail
