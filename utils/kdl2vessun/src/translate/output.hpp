#pragma once

#include <cstddef>
#include <string>

#include "translate/model.hpp"
#include "vessunconf/ast.hpp"

namespace kdl2vessun {

// The output file built statement by statement: the top-level statements
// separated by blank lines, and at the end one "# TODO(vessun-kdl2vessun): "
// line per TODO and a blank line put in front of them.
class OutputText {
 public:
  // Room for about that many bytes, so that a large output is not copied
  // over and over while it grows.
  void reserve(std::size_t bytes) { body_.reserve(bytes); }
  void add(const vessunconf::Statement& statement);
  // The whole text, without a line end after the last statement.
  std::string finish(const Messages& messages) &&;

 private:
  std::string body_;
  bool first_ = true;
};

// The head of the output file: one "# TODO(vessun-kdl2vessun): " line per
// TODO and a blank line after them; empty without TODOs.
std::string todo_header(const Messages& messages);

// The same for a whole document.
std::string output_text(const Messages& messages, const vessunconf::Document& document);

}  // namespace kdl2vessun
