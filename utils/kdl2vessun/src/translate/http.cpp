// Listener, HTTP, TCP and runtime settings. The only family in which a
// missing value ends the translation: a server started with a timeout or a
// buffer size silently dropped would behave differently from the old one.

#include <string>
#include <utility>
#include <variant>

#include "translate/frame.hpp"
#include "translate/handler_support.hpp"
#include "translate/handlers.hpp"
#include "translate/reading.hpp"
#include "translate/values.hpp"

namespace kdl2vessun {
namespace {

void add_to(Frame& frame, const char* block, vessunconf::Statement statement) {
  frame.grouped_block(block).statements.push_back(std::move(statement));
}

// Argument 0 as an integer into the grouped block, or the error message.
Translation<common::Ok> add_integer(const kdl::Node& node, Frame& frame, const char* block,
                                    std::string name, const char* message) {
  std::optional<std::int64_t> value = integer_argument(node, 0);
  // This tests whether there is an integer, not its value, so 0 is passed on like other numbers.
  // Returning here also means that a failed directive adds no statement to the block.
  if (!value) {
    return TranslationError{message};
  }
  add_to(frame, block, make_directive(std::move(name), {integer_value_of(*value)}));
  return common::Ok{};
}

}  // namespace

// default_http_port, default_https_port: false switches the listener off.
Translation<common::Ok> handle_default_port(const kdl::Node& node, Frame& frame) {
  // Unlike the settings that follow, a missing integer is no error here: it is written as false. A
  // port of 8080 is written as 8080. The statement goes to the frame itself, under its old name,
  // and not into a grouped block.
  std::optional<std::int64_t> port = integer_argument(node, 0);
  frame.append(make_directive(node.name, {port ? integer_value_of(*port) : bool_value_of(false)}));
  return common::Ok{};
}

// The string arguments become the arguments of one statement. No error is returned here, even when
// the node has none.
Translation<common::Ok> handle_protocols(const kdl::Node& node, Frame& frame) {
  add_to(frame, "http", make_directive("protocols", string_argument_values(node.entries)));
  return common::Ok{};
}

// Two failures share one message: the node has no argument, or duration_text makes no duration of
// it. Both are settled before the block is touched.
Translation<common::Ok> handle_timeout(const kdl::Node& node, Frame& frame) {
  const kdl::Entry* value = argument(node, 0);
  std::optional<vessunconf::Value> duration;
  if (value != nullptr) {
    // The whole KDL value is handed over, not just a string, so duration_text decides which kinds
    // of value count as a duration.
    duration = duration_text(value->value);
  }
  if (!duration) {
    return TranslationError{"timeout directive must have timeout duration"};
  }
  add_to(frame, "http", make_directive("timeout", {std::move(*duration)}));
  return common::Ok{};
}

// h2_initial_window_size, h2_max_frame_size, h2_max_concurrent_streams,
// h2_max_header_list_size.
Translation<common::Ok> handle_h2_integer(const kdl::Node& node, Frame& frame) {
  // The four directives keep their names and share one error text, which does not say which of
  // them lacked its integer.
  return add_integer(node, frame, "http", node.name,
                     "HTTP/2 integer directive must have integer value");
}

// h2_enable_connect_protocol, protocol_proxy.
Translation<common::Ok> handle_http_flag(const kdl::Node& node, Frame& frame) {
  // There is no error path: present_flag supplies a value for whatever the node holds.
  add_to(frame, "http", make_directive(node.name, {bool_value_of(present_flag(node))}));
  return common::Ok{};
}

// buffer_request, buffer_response.
Translation<common::Ok> handle_buffer(const kdl::Node& node, Frame& frame) {
  return add_integer(node, frame, "http", node.name, "Invalid value for buffer size");
}

// The text is passed on as written; only a missing or non-string argument ends the translation.
Translation<common::Ok> handle_listen_ip(const kdl::Node& node, Frame& frame) {
  const std::string* address = string_argument(node, 0);
  if (address == nullptr) {
    return TranslationError{"listen_ip directive must have a string value"};
  }
  add_to(frame, "tcp", make_directive("listen_ip", {string_value_of(*address)}));
  return common::Ok{};
}

// The name changes along with the place: "tcp_send_buffer 65536" becomes "send_buf 65536" inside
// the tcp block.
Translation<common::Ok> handle_tcp_send_buffer(const kdl::Node& node, Frame& frame) {
  return add_integer(node, frame, "tcp", "send_buf",
                     "tcp_send_buffer directive must have a buffer size");
}

// The counterpart for receiving, renamed to recv_buf in the same block.
Translation<common::Ok> handle_tcp_recv_buffer(const kdl::Node& node, Frame& frame) {
  return add_integer(node, frame, "tcp", "recv_buf",
                     "tcp_recv_buffer directive must have a buffer size");
}

// The one setting here that goes to the runtime block; like the HTTP flags it cannot fail.
Translation<common::Ok> handle_io_uring(const kdl::Node& node, Frame& frame) {
  add_to(frame, "runtime", make_directive("io_uring", {bool_value_of(present_flag(node))}));
  return common::Ok{};
}

}  // namespace kdl2vessun
