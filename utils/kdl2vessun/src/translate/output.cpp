#include "translate/output.hpp"

#include "vessunconf/printer.hpp"

namespace kdl2vessun {

std::string output_text(const Messages& messages, const vessunconf::Document& document) {
  std::string text;
  for (const std::string& todo : messages.todos) {
    text += "# TODO(vessun-kdl2vessun): ";
    text += todo;
    text += '\n';
  }
  if (!text.empty()) {
    text += '\n';
  }
  bool first = true;
  for (const vessunconf::Statement& statement : document.statements) {
    if (!first) {
      text += "\n\n";
    }
    first = false;
    vessunconf::write_statement(statement, text);
  }
  return text;
}

}  // namespace kdl2vessun
