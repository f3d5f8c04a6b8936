#include "translate/output.hpp"

#include <cstddef>
#include <string_view>

namespace kdl2vessun {
namespace {

// A TODO quotes version-2 texts (paths, placeholder and directive names),
// which may hold line breaks: each line after a break stays a comment, so
// that no part of a quoted text is ever read as configuration.
void append_comment_text(std::string_view text, std::string& out) {
  for (;;) {
    std::size_t line_end = 0;
    while (line_end < text.size() && text[line_end] != '\r' && text[line_end] != '\n') {
      ++line_end;
    }
    out.append(text.substr(0, line_end));
    if (line_end == text.size()) {
      return;
    }
    const bool crlf =
        text[line_end] == '\r' && line_end + 1 < text.size() && text[line_end + 1] == '\n';
    text.remove_prefix(line_end + (crlf ? 2 : 1));
    out += "\n# ";
  }
}

}  // namespace

std::string todo_header(const Messages& messages) {
  constexpr std::string_view kPrefix = "# TODO(vessun-kdl2vessun): ";
  std::size_t size = 1;
  for (const std::string& todo : messages.todos) {
    size += kPrefix.size() + todo.size() + 1;
  }
  std::string header;
  // Line breaks in a TODO may add a little more.
  header.reserve(size);
  for (const std::string& todo : messages.todos) {
    header += kPrefix;
    append_comment_text(todo, header);
    header += '\n';
  }
  if (!header.empty()) {
    header += '\n';
  }
  return header;
}

}  // namespace kdl2vessun
