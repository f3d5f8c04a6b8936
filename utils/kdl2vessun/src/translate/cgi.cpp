// CGI, FastCGI and SCGI. The switches and back ends stand where their node
// stands; extensions, interpreters and environments go to the grouped block
// of their protocol.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "translate/frame.hpp"
#include "translate/handler_support.hpp"
#include "translate/handlers.hpp"
#include "translate/reading.hpp"
#include "translate/values.hpp"

namespace kdl2vessun {

Translation<common::Ok> handle_cgi(const kdl::Node& node, Frame& frame) {
  if (node_flag(node)) {
    frame.append(make_block_directive("cgi", {}, {}));
  }
  return common::Ok{};
}

Translation<common::Ok> handle_fcgi(const kdl::Node& node, Frame& frame) {
  vessunconf::Block block;
  if (const std::string* backend = string_argument(node, 0)) {
    block.statements.push_back(make_directive("backend", {string_value_of(*backend)}));
  }
  bool pass = true;
  if (const kdl::Entry* property = find_property(node.entries, "pass")) {
    pass = as_bool(property->value).value_or(true);
  }
  block.statements.push_back(make_directive("pass", {bool_value_of(pass)}));
  frame.append(make_block_directive("fcgi", {}, std::move(block)));
  return common::Ok{};
}

// fcgi_php, scgi: the back end's address under the node's own name.
Translation<common::Ok> handle_cgi_backend(const kdl::Node& node, Frame& frame) {
  if (const std::string* address = string_argument(node, 0)) {
    frame.append(make_directive(node.name, {string_value_of(*address)}));
  }
  return common::Ok{};
}

// cgi_extension, fcgi_extension: one `extension` per string entry.
Translation<common::Ok> handle_cgi_extension(const kdl::Node& node, Frame& frame) {
  std::vector<std::string> extensions = string_arguments(node.entries);
  if (extensions.empty()) {
    return common::Ok{};
  }
  vessunconf::Block& block = frame.grouped_block(node.name == "cgi_extension" ? "cgi" : "fcgi");
  for (std::string& extension : extensions) {
    block.statements.push_back(
        make_directive("extension", {string_value_of(std::move(extension))}));
  }
  return common::Ok{};
}

Translation<common::Ok> handle_cgi_interpreter(const kdl::Node& node, Frame& frame) {
  std::vector<vessunconf::Value> args;
  for (const kdl::Entry& entry : node.entries) {
    const std::string* text = as_string(entry.value);
    args.push_back(text != nullptr ? string_value_of(*text) : bool_value_of(false));
  }
  frame.grouped_block("cgi").statements.push_back(make_directive("interpreter", std::move(args)));
  return common::Ok{};
}

// cgi_environment, fcgi_environment, scgi_environment: one variable and its
// value in the grouped block of the protocol.
Translation<common::Ok> handle_cgi_environment(const kdl::Node& node, Frame& frame) {
  const std::string* variable = string_argument(node, 0);
  const std::string* value = string_argument(node, 1);
  if (variable == nullptr || value == nullptr) {
    add_warning(frame.messages(),
                "Directive '" + node.name + "' was ignored because it is missing a name or value.");
    return common::Ok{};
  }
  std::string block = node.name;
  if (block.ends_with("_environment")) {
    block.resize(block.size() - std::string_view("_environment").size());
  }
  frame.grouped_block(block).statements.push_back(
      make_directive("environment", {string_value_of(*variable), string_value_of(*value)}));
  return common::Ok{};
}

}  // namespace kdl2vessun
