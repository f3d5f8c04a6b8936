#pragma once

// What a program wrote, or a file holds, as its lines without their line
// feeds: most checks of an outcome are about one line of it.

#include <sstream>
#include <string>
#include <vector>

namespace common::testing {

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    result.push_back(line);
  }
  return result;
}

}  // namespace common::testing
