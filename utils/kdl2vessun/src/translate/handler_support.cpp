#include "translate/handler_support.hpp"

#include <utility>

namespace kdl2vessun {

std::string without_prefix(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) == prefix) {
    name.remove_prefix(prefix.size());
  }
  return std::string(name);
}

std::string remove_all(std::string_view text, std::string_view piece) {
  std::string result;
  while (!text.empty()) {
    std::size_t at = piece.empty() ? std::string_view::npos : text.find(piece);
    if (at == std::string_view::npos) {
      result += text;
      break;
    }
    result += text.substr(0, at);
    text.remove_prefix(at + piece.size());
  }
  return result;
}

vessunconf::Block block_of(std::vector<vessunconf::Statement> statements) {
  vessunconf::Block block;
  block.statements = std::move(statements);
  return block;
}

}  // namespace kdl2vessun
