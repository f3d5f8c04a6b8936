// Reverse proxy, load balancing, forward proxy, upstream authentication and
// the request headers sent upstream. Most settings collect in the one
// grouped `proxy` block of the translated block.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "translate/frame.hpp"
#include "translate/handler_support.hpp"
#include "translate/handlers.hpp"
#include "translate/reading.hpp"
#include "translate/values.hpp"
#include "translate/writable.hpp"

namespace kdl2vessun {
namespace {

// Stands for the upstream reached through a Unix socket; the `unix` setting
// beside it says where that is.
constexpr const char* kUnixUpstreamUrl = "http://unix-socket.invalid/";

// Appends behind what the block already holds, so settings keep the order in which the nodes are
// handled.
void add_proxy(Frame& frame, vessunconf::Statement statement) {
  frame.grouped_block("proxy").statements.push_back(std::move(statement));
}

// Version 3 gets durations as text with a unit: 500 becomes "500ms".
std::string milliseconds(std::int64_t value) { return std::to_string(value) + "ms"; }

// The `proxy` properties that version 3 keeps, in entry order.
void add_upstream_properties(const kdl::Node& node, Frame& frame) {
  // Entry 0 is the one handle_proxy() reads as the target, so the properties start at position 1.
  for (const kdl::Entry& entry : entries_from(node, 1)) {
    if (!entry.name) {
      continue;
    }
    const std::string& name = *entry.name;
    std::optional<std::int64_t> integer = as_integer(entry.value);
    const std::string* text = as_string(entry.value);
    // The name and the kind of value must both fit; a known name with another kind of value
    // matches no branch and adds nothing.
    if (name == "limit" && integer) {
      add_proxy(frame, make_directive("limit", {integer_value_of(*integer)}));
    } else if (name == "idle_timeout" && integer) {
      add_proxy(frame, make_directive("idle_timeout", {string_value_of(milliseconds(*integer))}));
    } else if (name == "unix" && text != nullptr) {
      // The socket becomes an upstream directive of its own, placed after the one for the target,
      // with the path in its nested block.
      add_proxy(frame,
                make_block_directive("upstream", {string_value_of(kUnixUpstreamUrl)},
                                     block_of({make_directive("unix", {string_value_of(*text)})})));
    }
  }
}

// The circuit breaker that the health-check limits refine: the first one in
// the proxy block, or a new one without a switch.
vessunconf::Block& circuit_breaker_block(Frame& frame) {
  // The reference returned at the end points into this block's statement list, so it must be used
  // before another statement is added there, which could move the elements.
  vessunconf::Block& proxy = frame.grouped_block("proxy");
  vessunconf::statement::Directive* breaker = find_directive(proxy.statements, "circuit_breaker");
  if (breaker == nullptr) {
    proxy.statements.push_back(make_directive("circuit_breaker"));
    // Fetched from the list after the insertion, because the directive now lives there;
    // make_directive() builds a Directive, so std::get cannot throw.
    breaker = &std::get<vessunconf::statement::Directive>(proxy.statements.back().kind);
  }
  // A breaker made by handle_lb_health_check() has a switch but no block; it gets one here and
  // keeps its switch. A block that is already there is kept, so a second limit joins the first.
  if (!breaker->nested_block) {
    breaker->nested_block = vessunconf::Block{};
  }
  return *breaker->nested_block;
}

}  // namespace

Translation<common::Ok> handle_proxy(const kdl::Node& node, Frame& frame) {
  // Called for its effect alone: the proxy block is there even when the node yields no setting.
  frame.grouped_block("proxy");
  if (const std::string* target = string_argument(node, 0)) {
    add_proxy(frame, make_directive("upstream", {string_value_of(*target)}));
  } else {
    add_warning(frame.messages(), "Directive 'proxy' was ignored because it is missing a target.");
  }
  // Runs without a target too, so a limit or a socket path is still translated after the warning.
  add_upstream_properties(node, frame);
  return common::Ok{};
}

// proxy_keepalive, proxy_no_verification, proxy_http2, proxy_http2_only,
// proxy_intercept_errors, lb_retry_connection: the switch under the name
// without its family prefix.
Translation<common::Ok> handle_proxy_flag(const kdl::Node& node, Frame& frame) {
  // For example, proxy_http2_only becomes http2_only and lb_retry_connection becomes
  // retry_connection. A node without arguments turns its switch on, as node_flag() reads it.
  std::string name = node.name.starts_with("proxy_") ? without_prefix(node.name, "proxy_")
                                                     : without_prefix(node.name, "lb_");
  add_proxy(frame, make_directive(std::move(name), {bool_value_of(node_flag(node))}));
  return common::Ok{};
}

Translation<common::Ok> handle_lb_health_check(const kdl::Node& node, Frame& frame) {
  // circuit_breaker_block() finds this directive by name when a limit node follows, and puts the
  // limit inside it.
  add_proxy(frame, make_directive("circuit_breaker", {bool_value_of(node_flag(node))}));
  return common::Ok{};
}

// lb_algorithm, proxy_proxy_header.
Translation<common::Ok> handle_proxy_text(const kdl::Node& node, Frame& frame) {
  // Without a string as argument 0 the node leaves neither a statement nor a message.
  if (const std::string* text = string_argument(node, 0)) {
    std::string name = node.name == "lb_algorithm" ? "algorithm" : "proxy_header";
    add_proxy(frame, make_directive(std::move(name), {string_value_of(*text)}));
  }
  return common::Ok{};
}

// lb_health_check_max_fails, lb_health_check_window.
Translation<common::Ok> handle_lb_health_check_limit(const kdl::Node& node, Frame& frame) {
  std::optional<std::int64_t> value = integer_argument(node, 0);
  // Leaves before circuit_breaker_block() is called, since that call alone would add an empty
  // breaker.
  if (!value) {
    return common::Ok{};
  }
  // The count stays an integer, while the window becomes text: 5000 turns into window "5000ms".
  vessunconf::Statement limit =
      node.name == "lb_health_check_max_fails"
          ? make_directive("max_fails", {integer_value_of(*value)})
          : make_directive("window", {string_value_of(milliseconds(*value))});
  // The limit lands inside a circuit breaker that may stand anywhere in the
  // proxy block, out of sight of the check of the node's new statements.
  if (!writable_statement(limit)) {
    // The breaker has not been touched yet, so a rejected limit leaves the proxy block as it was.
    report_unwritable_value(node.name, frame.messages());
    return common::Ok{};
  }
  circuit_breaker_block(frame).statements.push_back(std::move(limit));
  return common::Ok{};
}

Translation<common::Ok> handle_proxy_srv(const kdl::Node& node, Frame& frame) {
  if (const std::string* service = string_argument(node, 0)) {
    // Appended as a proxy block of its own, apart from the grouped one that add_proxy() fills.
    frame.append(make_block_directive(
        "proxy", {}, block_of({make_directive("srv", {string_value_of(*service)})})));
  }
  return common::Ok{};
}

// proxy_concurrent_conns, auth_to_concurrent_conns: where the node stands.
Translation<common::Ok> handle_concurrent_conns(const kdl::Node& node, Frame& frame) {
  if (std::optional<std::int64_t> count = integer_argument(node, 0)) {
    // The name is the same in both versions, so the node's own name is passed on.
    frame.append(make_directive(node.name, {integer_value_of(*count)}));
  }
  return common::Ok{};
}

Translation<common::Ok> handle_auth_to(const kdl::Node& node, Frame& frame) {
  if (const std::string* url = string_argument(node, 0)) {
    frame.append(make_directive("auth_to", {string_value_of(*url)}));
  }
  return common::Ok{};
}

Translation<common::Ok> handle_auth_to_no_verification(const kdl::Node& node, Frame& frame) {
  // Each auth_to node appends a separate directive; this one carries no URL, only the nested
  // setting.
  frame.append(make_block_directive(
      "auth_to", {},
      block_of({make_directive("no_verification", {bool_value_of(node_flag(node))})})));
  return common::Ok{};
}

Translation<common::Ok> handle_auth_to_copy(const kdl::Node& node, Frame& frame) {
  // Entries that are not strings are left out, and copy is written even when no string remains.
  frame.append(make_block_directive(
      "auth_to", {}, block_of({make_directive("copy", string_argument_values(node.entries))})));
  return common::Ok{};
}

Translation<common::Ok> handle_forward_proxy(const kdl::Node& node, Frame& frame) {
  // An explicit false gives the bare directive without a block, and the children are not read.
  if (!node_flag(node)) {
    frame.append(make_directive("forward_proxy"));
    return common::Ok{};
  }
  vessunconf::Block block;
  static const std::vector<kdl::Node> kNoChildren;
  // Both sides of the choice are constant vectors of one type, so the loop walks the node's own
  // children without copying them; a temporary empty vector in place of kNoChildren would force a
  // copy.
  for (const kdl::Node& child : node.children ? *node.children : kNoChildren) {
    if (child.name == "allow_domains") {
      block.statements.push_back(
          make_directive("allow_domains", string_argument_values(child.entries)));
    } else if (child.name == "allow_ports") {
      // Only integers are taken, in written order: 80 "x" 443 gives the ports 80 and 443. With no
      // integer at all, allow_ports is still added without arguments.
      std::vector<vessunconf::Value> ports;
      for (const kdl::Entry& entry : child.entries) {
        if (std::optional<std::int64_t> port = as_integer(entry.value)) {
          ports.push_back(integer_value_of(*port));
        }
      }
      block.statements.push_back(make_directive("allow_ports", std::move(ports)));
    }
  }
  // The block is written even when it is empty, which keeps this form distinct from the bare
  // directive above.
  frame.append(make_block_directive("forward_proxy", {}, std::move(block)));
  return common::Ok{};
}

Translation<common::Ok> handle_forward_proxy_auth(const kdl::Node& node, Frame& frame) {
  vessunconf::Block block;
  // Entry 0 is passed over; of the rest, only properties with a string value become settings.
  for (const kdl::Entry& entry : entries_from(node, 1)) {
    const std::string* text = as_string(entry.value);
    if (entry.name && text != nullptr) {
      // The property name becomes a directive name, so it is checked first. One unwritable name
      // drops the whole node: the block is appended only after the loop, so no half of it is left
      // behind.
      if (!writable_name(*entry.name, node.name, frame.messages())) {
        return common::Ok{};
      }
      block.statements.push_back(make_directive(*entry.name, {string_value_of(*text)}));
    }
  }
  frame.append(make_block_directive("basic_auth", {}, std::move(block)));
  return common::Ok{};
}

// proxy_request_header, proxy_request_header_replace,
// proxy_request_header_remove: "+" adds, "-" removes, a bare name replaces.
Translation<common::Ok> handle_proxy_request_header(const kdl::Node& node, Frame& frame) {
  const std::string* header = string_argument(node, 0);
  // Converted before anything is decided, so its TODOs are added even when
  // the node is then skipped.
  std::optional<vessunconf::Value> value;
  if (const std::string* text = string_argument(node, 1)) {
    value = convert_placeholders(*text, frame.messages());
  }
  if (header == nullptr) {
    return common::Ok{};
  }
  // Decided before the value is looked at, because a removal needs only the header name and would
  // otherwise be skipped for lacking a value.
  if (node.name == "proxy_request_header_remove") {
    add_proxy(frame, make_directive("request_header", {string_value_of("-" + *header)}));
    return common::Ok{};
  }
  if (!value) {
    return common::Ok{};
  }
  // For a header X-Test, proxy_request_header gives "+X-Test", and the replacing form gives
  // "X-Test".
  std::string name = node.name == "proxy_request_header" ? "+" + *header : *header;
  add_proxy(frame, make_directive("request_header",
                                  {string_value_of(std::move(name)), std::move(*value)}));
  return common::Ok{};
}

}  // namespace kdl2vessun
