// Response headers and the server-wide items: each node becomes one
// statement where it stands.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "translate/frame.hpp"
#include "translate/handlers.hpp"
#include "translate/reading.hpp"
#include "translate/values.hpp"

namespace kdl2vessun {

// header, header_replace: version 3 sets a header by naming it.
Translation<common::Ok> handle_header(const kdl::Node& node, Frame& frame) {
  const std::string* name = string_argument(node, 0);
  // Converted even without a name, so its placeholder TODOs come before the
  // warning about the missing name.
  std::optional<vessunconf::Value> value;
  if (const std::string* text = string_argument(node, 1)) {
    value = convert_placeholders(*text, frame.messages());
  }
  if (name == nullptr || !value) {
    add_warning(frame.messages(),
                "Directive '" + node.name + "' was ignored because it is missing a name or value.");
    return common::Ok{};
  }
  // Moved in, not copied from a list: a large block holds many of these.
  std::vector<vessunconf::Value> args;
  args.reserve(2);
  args.push_back(string_value_of(*name));
  args.push_back(std::move(*value));
  frame.append(make_directive("header", std::move(args)));
  return common::Ok{};
}

Translation<common::Ok> handle_header_remove(const kdl::Node& node, Frame& frame) {
  if (const std::string* name = string_argument(node, 0)) {
    frame.append(make_directive("header", {string_value_of("-" + *name)}));
  }
  return common::Ok{};
}

Translation<common::Ok> handle_server_administrator_email(const kdl::Node& node, Frame& frame) {
  if (const std::string* address = string_argument(node, 0)) {
    frame.append(make_directive("admin_email", {string_value_of(*address)}));
  }
  return common::Ok{};
}

Translation<common::Ok> handle_error_page(const kdl::Node& node, Frame& frame) {
  std::optional<std::int64_t> status = integer_argument(node, 0);
  const std::string* page = string_argument(node, 1);
  if (status && page != nullptr) {
    frame.append(make_directive("error_page", {integer_value_of(*status), string_value_of(*page)}));
  }
  return common::Ok{};
}

}  // namespace kdl2vessun
