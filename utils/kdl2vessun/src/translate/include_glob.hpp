#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace kdl2vessun {

// One result of expanding an include pattern: a matching path, or the
// matcher's error for an entry it could not read.
struct GlobMatch {
  std::string path;
  bool failed = false;
  std::string error;
};

// The matches of a pattern in the matcher's order; an invalid pattern is the
// matcher's error text.
common::Result<std::vector<GlobMatch>> expand_include_pattern(std::string_view pattern);

}  // namespace kdl2vessun
