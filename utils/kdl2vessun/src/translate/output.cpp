#include "translate/output.hpp"

#include "vessunconf/printer.hpp"

namespace kdl2vessun {

void OutputText::add(const vessunconf::Statement& statement) {
  if (!first_) {
    body_ += "\n\n";
  }
  first_ = false;
  vessunconf::write_statement(statement, body_);
}

std::string OutputText::finish(const Messages& messages) && {
  std::string header;
  for (const std::string& todo : messages.todos) {
    header += "# TODO(vessun-kdl2vessun): ";
    header += todo;
    header += '\n';
  }
  if (!header.empty()) {
    header += '\n';
  }
  body_.insert(0, header);
  return std::move(body_);
}

std::string output_text(const Messages& messages, const vessunconf::Document& document) {
  OutputText text;
  for (const vessunconf::Statement& statement : document.statements) {
    text.add(statement);
  }
  return std::move(text).finish(messages);
}

}  // namespace kdl2vessun
