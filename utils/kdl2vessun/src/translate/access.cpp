// Fixed responses, basic-authentication users, access control, the redirect
// switches, the www redirect and rewrites.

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

// Turns single KDL nodes into version 3 statements. A handler reads the node's arguments and
// properties, builds a directive or block from them, and hands it to the frame, either in place
// through append or inside a grouped block. A node that lacks the arguments it needs is mostly
// passed over with Ok; only a status code that is not an integer ends in an error. Where the
// result may differ from version 2, a to-do or warning goes to the frame's messages as well.
vessunconf::StringPart interpolation(std::vector<std::string> segments) {
  return vessunconf::Interpolation{std::move(segments)};
}

// The settings of a fixed response, from its string properties in order.
vessunconf::Block status_settings(const kdl::Node& node, Messages& messages) {
  vessunconf::Block block;
  for (const kdl::Entry& entry : entries_from(node, 1)) {
    const std::string* text = as_string(entry.value);
    // Unnamed entries and values that are not strings are passed over without a message.
    if (!entry.name || text == nullptr) {
      continue;
    }
    const std::string& name = *entry.name;
    if (name == "regex" && uses_backtracking_regex(*text)) {
      add_todo(messages,
               "Directive 'status' may not work correctly, as it uses backtracking regex syntax.");
    }
    // Statements keep the order of the properties, and a repeated property gives a repeated
    // statement. Names not listed here are dropped.
    if (name == "url" || name == "body" || name == "regex") {
      block.statements.push_back(make_directive(name, {string_value_of(*text)}));
    } else if (name == "location") {
      // Unlike the other three, a location goes through the placeholder conversion, which may add
      // messages of its own.
      block.statements.push_back(
          make_directive("location", {convert_placeholders(*text, messages)}));
    }
  }
  return block;
}

// The first property of that name when it holds a number, as a Float.
std::optional<vessunconf::Statement> rate_setting(const kdl::Node& node, const char* name) {
  const kdl::Entry* property = find_property(node.entries, name);
  if (property == nullptr) {
    return std::nullopt;
  }
  std::optional<double> number = as_number(property->value);
  if (!number) {
    return std::nullopt;
  }
  return make_directive(name, {float_value_of(*number)});
}

}  // namespace

Translation<common::Ok> handle_status(const kdl::Node& node, Frame& frame) {
  std::optional<std::int64_t> code = integer_argument(node, 0);
  if (!code) {
    return TranslationError{"status code must be an integer"};
  }
  // Returns before the settings are read, so a 401 node leaves only the two messages and no
  // `status` block.
  if (*code == 401) {
    add_todo(frame.messages(),
             "Manual review recommended for 'status 401' (Basic Auth). Vessun 3 uses a different "
             "approach for authentication.");
    add_warning(frame.messages(),
                "Directive 'status 401' was detected but automatic conversion is incomplete. "
                "Manual configuration is required.");
    return common::Ok{};
  }
  vessunconf::Block settings = status_settings(node, frame.messages());
  frame.append(make_block_directive("status", {integer_value_of(*code)}, std::move(settings)));
  return common::Ok{};
}

Translation<common::Ok> handle_user(const kdl::Node& node, Frame& frame) {
  const std::string* name = string_argument(node, 0);
  const std::string* password = string_argument(node, 1);
  // The null checks come first because writable_name dereferences the name. The name has to be
  // writable since it becomes a directive name below, not a quoted value.
  if (name == nullptr || password == nullptr ||
      !writable_name(*name, node.name, frame.messages())) {
    return common::Ok{};
  }
  // Each node adds its own `users` block holding a single entry: user "ann" "h" becomes `users`
  // with the directive ann and the value "h".
  frame.grouped_block("basic_auth")
      .statements.push_back(make_block_directive(
          "users", {}, block_of({make_directive(*name, {string_value_of(*password)})})));
  return common::Ok{};
}

// A switch that is off writes nothing at all, not a negated directive.
Translation<common::Ok> handle_trust_x_forwarded_for(const kdl::Node& node, Frame& frame) {
  if (node_flag(node)) {
    frame.append(make_block_directive(
        "client_ip_from_header", {string_value_of("x-forwarded-for")},
        block_of({make_directive("trusted_proxy", {string_value_of("0.0.0.0/0")})})));
  }
  return common::Ok{};
}

// block, allow: one directive per address, as version 3 takes one each.
Translation<common::Ok> handle_address_list(const kdl::Node& node, Frame& frame) {
  for (std::string& address : string_arguments(node.entries)) {
    frame.append(make_directive(node.name, {string_value_of(std::move(address))}));
  }
  return common::Ok{};
}

// abort, allow_double_slashes, rewrite_log: the switch as it is.
Translation<common::Ok> handle_switch(const kdl::Node& node, Frame& frame) {
  frame.append(make_directive(node.name, {bool_value_of(node_flag(node))}));
  return common::Ok{};
}

// no_redirect_to_https, no_trailing_redirect, disable_url_sanitizer: version 3
// names the behaviour itself, so the switch is negated.
Translation<common::Ok> handle_negated_switch(const kdl::Node& node, Frame& frame) {
  // The last branch takes any name but the first two, so another node routed here needs a branch
  // of its own. With no_trailing_redirect on, the result is trailing_slash_redirect false.
  std::string name = node.name == "no_redirect_to_https"   ? "https_redirect"
                     : node.name == "no_trailing_redirect" ? "trailing_slash_redirect"
                                                           : "url_sanitize";
  frame.append(make_directive(std::move(name), {bool_value_of(!node_flag(node))}));
  return common::Ok{};
}

Translation<common::Ok> handle_limit(const kdl::Node& node, Frame& frame) {
  // Only an explicit false turns the limit off; a node without that argument goes on to the block.
  if (bool_argument(node, 0) == false) {
    frame.append(make_directive("rate_limit", {bool_value_of(false)}));
    return common::Ok{};
  }
  vessunconf::Block block;
  // The output order is rate, then burst, whatever the order in the node. A setting that is absent
  // or not a number is left out, and the block is written even when both are.
  for (const char* name : {"rate", "burst"}) {
    if (std::optional<vessunconf::Statement> setting = rate_setting(node, name)) {
      block.statements.push_back(std::move(*setting));
    }
  }
  frame.append(make_block_directive("rate_limit", {}, std::move(block)));
  return common::Ok{};
}

Translation<common::Ok> handle_wwwredirect(const kdl::Node& node, Frame& frame) {
  if (!node_flag(node)) {
    return common::Ok{};
  }
  add_todo(frame.messages(),
           "'wwwredirect' is simulated using 'if' and 'status 301' blocks in Vessun 3.");
  std::string match_name = "vessun2__wwwredirect_" + frame.random().next_hex();
  vessunconf::Condition without_www{
      .left = vessunconf::operand::Variable{.segments = {"request", "host"}},
      .op = vessunconf::Operator::NotRegex,
      .right = vessunconf::operand::String{.text = "^www\\."}};
  frame.append(
      {vessunconf::statement::MatchBlock{.name = match_name, .conditions = {without_www}}});
  vessunconf::Value target = vessunconf::value::InterpolatedString{
      .parts = {interpolation({"request", "scheme"}), vessunconf::Literal{"://www."},
                interpolation({"request", "host"}), interpolation({"request", "uri"})}};
  vessunconf::Statement redirect =
      make_block_directive("status", {integer_value_of(301)},
                           block_of({make_directive("location", {std::move(target)})}));
  frame.append(make_block_directive("if", {string_value_of(std::move(match_name))},
                                    block_of({std::move(redirect)})));
  return common::Ok{};
}

Translation<common::Ok> handle_rewrite(const kdl::Node& node, Frame& frame) {
  const std::string* pattern = string_argument(node, 0);
  const std::string* target = string_argument(node, 1);
  if (pattern == nullptr || target == nullptr) {
    return common::Ok{};
  }
  vessunconf::Block options;
  for (const kdl::Entry& entry : entries_from(node, 2)) {
    std::optional<bool> value = as_bool(entry.value);
    if (entry.name && value) {
      // One unwritable option name drops the whole rewrite, not just that option.
      if (!writable_name(*entry.name, node.name, frame.messages())) {
        return common::Ok{};
      }
      options.statements.push_back(make_directive(*entry.name, {bool_value_of(*value)}));
    }
  }
  // Checked after the options, so a rewrite dropped above leaves no to-do about its pattern.
  if (uses_backtracking_regex(*pattern)) {
    add_todo(frame.messages(),
             "Directive 'rewrite' may not work correctly, as it uses backtracking regex syntax.");
  }
  std::vector<vessunconf::Value> args{string_value_of(*pattern), string_value_of(*target)};
  // Without boolean options the directive is written bare, with no empty block after it.
  if (options.statements.empty()) {
    frame.append(make_directive("rewrite", std::move(args)));
  } else {
    frame.append(make_block_directive("rewrite", std::move(args), std::move(options)));
  }
  return common::Ok{};
}

}  // namespace kdl2vessun
