#include "translate/model.hpp"

namespace kdl2vessun {

const std::string* value_text(const kdl::Node& node) {
  if (node.entries.empty()) {
    return nullptr;
  }
  return std::get_if<std::string>(&node.entries.front().value);
}

std::vector<kdl::Node> clone_nodes(const std::vector<kdl::Node>& nodes) {
  // Nodes are plain values, so a copy is already a deep copy.
  return nodes;
}

void add_todo(Messages& messages, std::string_view text) { messages.todos.emplace_back(text); }

void add_warning(Messages& messages, std::string_view text) {
  messages.warnings.emplace_back(text);
}

}  // namespace kdl2vessun
