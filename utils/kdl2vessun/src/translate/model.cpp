/*
 * Keeps snippet definitions under rising version numbers and appends texts to the shared message
 * lists. define() stores the nodes once and records a pointer to them; find() searches a name's
 * records by version, so later definitions stay invisible to it.
 */
#include "translate/model.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kdl2vessun {

const std::string* value_text(const kdl::Node& node) {
  if (node.entries.empty()) {
    return nullptr;
  }
  return std::get_if<std::string>(&node.entries.front().value);
}

void SnippetHistory::define(const std::string& name, std::vector<kdl::Node> nodes) {
  // Counted up first, so the first definition gets version 1 and each name's list stays sorted, as
  // the binary search in find() requires.
  ++version_;
  definitions_[name].push_back(Definition{version_, &store_.emplace_back(std::move(nodes))});
}

const std::vector<kdl::Node>* SnippetHistory::find(const std::string& name,
                                                   std::size_t version) const {
  auto found = definitions_.find(name);
  if (found == definitions_.end()) {
    return nullptr;
  }
  const std::vector<Definition>& versions = found->second;
  // The first definition made after `version`; the one before it applies.
  auto after = std::upper_bound(
      versions.begin(), versions.end(), version,
      [](std::size_t wanted, const Definition& definition) { return wanted < definition.version; });
  // With definitions at versions 2 and 5, asking for 4 gives the first, and asking for 1 gives
  // null.
  if (after == versions.begin()) {
    return nullptr;
  }
  return std::prev(after)->nodes;
}

void add_todo(Messages& messages, std::string_view text) { messages.todos.emplace_back(text); }

void add_warning(Messages& messages, std::string_view text) {
  messages.warnings.emplace_back(text);
}

}  // namespace kdl2vessun
