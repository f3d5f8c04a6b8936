#pragma once

// The records every part of the translation shares: the two message lists,
// the snippet history and the one error value that ends a translation.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "kdl/kdl.hpp"

namespace kdl2vessun {

// Texts are only ever appended, in the order the translation meets them.
struct Messages {
  std::vector<std::string> todos;
  std::vector<std::string> warnings;
  bool operator==(const Messages&) const = default;
};

// Every definition of every snippet, in the order they were made: a snippet
// is looked up as it stood after a given number of definitions, so blocks
// translated out of order each see the definitions that stand before them.
// Definitions never change or move once made.
class SnippetHistory {
 public:
  // Adds a definition; the version after it is version() + 1.
  void define(const std::string& name, std::vector<kdl::Node> nodes);
  // How many definitions were made so far.
  std::size_t version() const { return version_; }
  // The last definition of `name` among the first `version` definitions.
  const std::vector<kdl::Node>* find(const std::string& name, std::size_t version) const;

 private:
  struct Definition {
    std::size_t version = 0;
    const std::vector<kdl::Node>* nodes = nullptr;
  };
  // Every definition's nodes, in one store whose elements never move.
  std::deque<std::vector<kdl::Node>> store_;
  std::unordered_map<std::string, std::vector<Definition>> definitions_;
  std::size_t version_ = 0;
};

// One complete message and no chain of causes; passed up unchanged to main.
using TranslationError = common::Error;

template <class T>
using Translation = common::Result<T, TranslationError>;

// The text of the node's first entry when that entry holds a string (argument
// or property alike); nothing otherwise, whatever the later entries hold.
const std::string* value_text(const kdl::Node& node);

void add_todo(Messages& messages, std::string_view text);
void add_warning(Messages& messages, std::string_view text);

}  // namespace kdl2vessun
