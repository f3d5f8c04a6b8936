/*
 * Answers each parse call with a default-constructed ParseError; the one-argument overload selects
 * V2.
 */
#include "kdl/kdl.hpp"

namespace kdl {
common::Result<std::vector<Node>, ParseError> parse(std::string_view, Version) {
  return ParseError{};
}
common::Result<std::vector<Node>, ParseError> parse(std::string_view text) {
  return parse(text, Version::V2);
}
}  // namespace kdl
