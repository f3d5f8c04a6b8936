#pragma once

// Small builders of KDL nodes for the unit tests, so that they do not depend
// on the reader.

#include <optional>
#include <string>
#include <vector>

#include "kdl/kdl.hpp"

namespace kdl2vessun::testing_nodes {

inline kdl::Entry arg(kdl::Value value) { return kdl::Entry{std::nullopt, std::move(value), {}}; }
inline kdl::Entry prop(std::string name, kdl::Value value) {
  return kdl::Entry{std::move(name), std::move(value), {}};
}
inline kdl::Value str(const char* text) { return std::string(text); }
inline kdl::Value integer(long long value) { return kdl::Integer{value}; }

inline kdl::Node node(std::string name, std::vector<kdl::Entry> entries = {}) {
  kdl::Node n;
  n.name = std::move(name);
  n.entries = std::move(entries);
  return n;
}
inline kdl::Node block(std::string name, std::vector<kdl::Entry> entries,
                       std::vector<kdl::Node> children) {
  kdl::Node n = node(std::move(name), std::move(entries));
  n.children = std::move(children);
  return n;
}

}  // namespace kdl2vessun::testing_nodes
