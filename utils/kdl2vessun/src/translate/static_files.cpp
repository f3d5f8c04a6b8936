// Static files, the response cache and response body replacement.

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
namespace {

// Collects settings from separate nodes in the one cache block, in the order they are handled.
void add_cache(Frame& frame, vessunconf::Statement statement) {
  frame.grouped_block("cache").statements.push_back(std::move(statement));
}

}  // namespace

Translation<common::Ok> handle_root(const kdl::Node& node, Frame& frame) {
  const std::string* path = string_argument(node, 0);
  // A missing path and a first entry that is not a string end here alike, with the warning and no
  // root directive.
  if (path == nullptr) {
    add_warning(frame.messages(), "Directive 'root' was ignored because it is missing a path.");
    return common::Ok{};
  }
  frame.append(make_directive("root", {string_value_of(*path)}));
  return common::Ok{};
}

// etag, compressed, precompressed, dynamic_compressed, directory_listing,
// replace_last_modified.
Translation<common::Ok> handle_file_switch(const kdl::Node& node, Frame& frame) {
  // The node's name is kept as the directive name, and a node without arguments is written as
  // true.
  frame.append(make_directive(node.name, {bool_value_of(node_flag(node))}));
  return common::Ok{};
}

Translation<common::Ok> handle_mime_type(const kdl::Node& node, Frame& frame) {
  const std::string* extension = string_argument(node, 0);
  const std::string* type = string_argument(node, 1);
  // Both texts are needed for a mapping; with either one missing, the node adds nothing.
  if (extension != nullptr && type != nullptr) {
    frame.append(
        make_directive("mime_type", {string_value_of(*extension), string_value_of(*type)}));
  }
  return common::Ok{};
}

// index, replace_filter_types: every string entry, possibly none.
Translation<common::Ok> handle_string_list(const kdl::Node& node, Frame& frame) {
  // The directive is written even with an empty list, so the node still leaves a trace in the
  // output.
  frame.append(make_directive(node.name, string_argument_values(node.entries)));
  return common::Ok{};
}

Translation<common::Ok> handle_file_cache_control(const kdl::Node& node, Frame& frame) {
  if (const std::string* control = string_argument(node, 0)) {
    frame.append(make_directive("file_cache_control", {string_value_of(*control)}));
  }
  return common::Ok{};
}

Translation<common::Ok> handle_cache(const kdl::Node& node, Frame& frame) {
  // Only an explicit false matches, since an empty optional does not equal false; a bare node or
  // another kind of argument switches the cache on. The off switch is appended as a plain
  // directive and leaves the grouped block alone.
  if (bool_argument(node, 0) == false) {
    frame.append(make_directive("cache", {bool_value_of(false)}));
  } else {
    // Switching the cache on is the block itself, even with no settings.
    frame.grouped_block("cache");
  }
  return common::Ok{};
}

// cache_max_entries, cache_max_response_size.
Translation<common::Ok> handle_cache_limit(const kdl::Node& node, Frame& frame) {
  if (std::optional<std::int64_t> value = integer_argument(node, 0)) {
    // For example, cache_max_entries 100 becomes max_entries 100 inside the cache block. Without
    // an integer the block is not even asked for.
    add_cache(frame,
              make_directive(without_prefix(node.name, "cache_"), {integer_value_of(*value)}));
  }
  return common::Ok{};
}

// cache_vary, cache_ignore: every string entry, possibly none.
Translation<common::Ok> handle_cache_list(const kdl::Node& node, Frame& frame) {
  // The call is made for an empty list too, so a bare cache_vary still puts vary into the block.
  add_cache(frame, make_directive(without_prefix(node.name, "cache_"),
                                  string_argument_values(node.entries)));
  return common::Ok{};
}

Translation<common::Ok> handle_replace(const kdl::Node& node, Frame& frame) {
  const std::string* search = string_argument(node, 0);
  const std::string* replacement = string_argument(node, 1);
  // Null means that no string was given; an empty replacement text passes and is written as an
  // empty argument.
  if (search == nullptr || replacement == nullptr) {
    return common::Ok{};
  }
  std::vector<vessunconf::Value> args{string_value_of(*search), string_value_of(*replacement)};
  const kdl::Entry* once = find_property(node.entries, "once");
  // Only a boolean false is written out, as a nested block with once false. A missing property,
  // true or another kind of value gives the plain directive with the two texts.
  if (once != nullptr && as_bool(once->value) == false) {
    frame.append(make_block_directive("replace", std::move(args),
                                      block_of({make_directive("once", {bool_value_of(false)})})));
  } else {
    frame.append(make_directive("replace", std::move(args)));
  }
  return common::Ok{};
}

}  // namespace kdl2vessun
