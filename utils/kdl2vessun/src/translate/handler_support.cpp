/*
 * Holds the text and block steps that directive handlers share, and the check that lets a handler
 * skip a node before it builds a statement with a name that could not be read back.
 */
#include "translate/handler_support.hpp"

#include <utility>

#include "translate/kdl_file.hpp"
#include "vessunconf/names.hpp"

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
    // An empty piece would be found at position 0 without shortening the text, so the loop would
    // not end; it counts as not found and the text is kept whole.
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

bool writable_name(std::string_view text, std::string_view directive, Messages& messages) {
  if (vessunconf::is_identifier(text)) {
    return true;
  }
  // The rejected text may hold quotes or line breaks, so the messages show it escaped.
  const std::string name = escaped_text(text);
  const std::string node = std::string(directive);
  add_todo(messages, "Directive '" + node + "' was not converted, as the name '" + name +
                         "' cannot be written in Vessun 3.");
  add_warning(messages, "Directive '" + node + "' was ignored because the name '" + name +
                            "' is not a valid Vessun 3 name.");
  return false;
}

}  // namespace kdl2vessun
