#include "translate/output.hpp"

#include <cstddef>
#include <string_view>

namespace kdl2vessun {
namespace {

// A TODO quotes version-2 texts (paths, placeholder and directive names),
// which may hold line breaks: each line after a break stays a comment, so
// that no part of a quoted text is ever read as configuration.
void append_comment_text(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    }
    out += "\n# ";
  }
}

}  // namespace

std::string todo_header(const Messages& messages) {
  std::string header;
  for (const std::string& todo : messages.todos) {
    header += "# TODO(vessun-kdl2vessun): ";
    append_comment_text(todo, header);
    header += '\n';
  }
  if (!header.empty()) {
    header += '\n';
  }
  return header;
}

}  // namespace kdl2vessun
