// Access log, error log and OpenTelemetry export. These handlers fill only
// the three log blocks; a block that never gets a `provider` is dropped when
// the translated block is assembled.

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

void add_to(vessunconf::Block& block, vessunconf::Statement statement) {
  block.statements.push_back(std::move(statement));
}

// Looks only at the block's own statements, which is where the handlers here put a provider.
bool has_provider(const vessunconf::Block& block) {
  return find_directive(block.statements, "provider") != nullptr;
}

// The property's text, when the node has a property of that name and the
// first one holds a string.
const std::string* string_property(const kdl::Node& node, std::string_view name) {
  // A first property holding something other than a string gives null, even if a later one of the
  // same name holds text.
  const kdl::Entry* entry = find_property(node.entries, name);
  return entry == nullptr ? nullptr : std::get_if<std::string>(&entry->value);
}

}  // namespace

// This is the handler that gives the access log its provider. Format, field and rotation
// statements do not add one, so without a log path they are dropped together with their block.
Translation<common::Ok> handle_log(const kdl::Node& node, Frame& frame) {
  if (const std::string* path = string_argument(node, 0)) {
    add_to(frame.access_log(), make_directive("provider", {string_value_of("file")}));
    add_to(frame.access_log(), make_directive("access_log", {string_value_of(*path)}));
  }
  return common::Ok{};
}

// Does for the error log what handle_log does for the access log, including the provider that
// keeps the block.
Translation<common::Ok> handle_error_log(const kdl::Node& node, Frame& frame) {
  if (const std::string* path = string_argument(node, 0)) {
    add_to(frame.error_log(), make_directive("provider", {string_value_of("file")}));
    add_to(frame.error_log(), make_directive("error_log", {string_value_of(*path)}));
  }
  return common::Ok{};
}

Translation<common::Ok> handle_log_format(const kdl::Node& node, Frame& frame) {
  const std::string* format = string_argument(node, 0);
  if (format == nullptr) {
    return common::Ok{};
  }
  // The date format is read from the frame at this moment, so a log_date_format handled later does
  // not alter this statement. One conversion serves both logs: the first takes a copy, the second
  // the string itself.
  std::string converted = convert_log_format(*format, frame.date_format());
  add_to(frame.access_log(), make_directive("format", {string_value_of(converted)}));
  add_to(frame.otlp(), make_directive("format", {string_value_of(std::move(converted))}));
  return common::Ok{};
}

// The statements are collected once, with the json format ahead of the fields, and then given to
// both the access log and the OpenTelemetry block in the same order.
Translation<common::Ok> handle_log_json(const kdl::Node& node, Frame& frame) {
  std::vector<vessunconf::Statement> statements{
      make_directive("format", {string_value_of("json")})};
  for (const kdl::Entry& entry : node.entries) {
    const std::string* text = std::get_if<std::string>(&entry.value);
    // Entries without a name are positional arguments and are passed over, as are properties that
    // hold no string. A property status="ok" becomes the field "status" with the text "ok".
    if (entry.name && text != nullptr) {
      statements.push_back(
          make_directive("field", {string_value_of(*entry.name), string_value_of(*text)}));
    }
  }
  // Copies go first and the originals are moved afterwards; in the other order the access log
  // would receive emptied statements.
  for (const vessunconf::Statement& statement : statements) {
    add_to(frame.access_log(), statement);
  }
  for (vessunconf::Statement& statement : statements) {
    add_to(frame.otlp(), std::move(statement));
  }
  return common::Ok{};
}

// Writes no statement. It only sets the format kept in the frame, which handle_log_format uses; a
// later directive replaces an earlier one.
Translation<common::Ok> handle_log_date_format(const kdl::Node& node, Frame& frame) {
  if (const std::string* format = string_argument(node, 0)) {
    frame.date_format() = *format;
  }
  return common::Ok{};
}

// log_rotate_size, log_rotate_keep.
Translation<common::Ok> handle_log_rotate(const kdl::Node& node, Frame& frame) {
  if (std::optional<std::int64_t> value = integer_argument(node, 0)) {
    // "log_rotate_size" loses "log_" and gains "access_log_", which gives
    // "access_log_rotate_size".
    add_to(frame.access_log(), make_directive("access_log_" + without_prefix(node.name, "log_"),
                                              {integer_value_of(*value)}));
  }
  return common::Ok{};
}

// error_log_rotate_size, error_log_rotate_keep: the name stays as it is.
Translation<common::Ok> handle_error_log_rotate(const kdl::Node& node, Frame& frame) {
  if (std::optional<std::int64_t> value = integer_argument(node, 0)) {
    add_to(frame.error_log(), make_directive("error_log_" + without_prefix(node.name, "error_log_"),
                                             {integer_value_of(*value)}));
  }
  return common::Ok{};
}

// otlp_logs, otlp_metrics, otlp_traces: the endpoint of one signal; the first
// of them in a block also names the provider.
Translation<common::Ok> handle_otlp_endpoint(const kdl::Node& node, Frame& frame) {
  const std::string* endpoint = string_argument(node, 0);
  if (endpoint == nullptr) {
    return common::Ok{};
  }
  vessunconf::Block& otlp = frame.otlp();
  // With otlp_logs and otlp_traces in one block, the second finds the provider already there and
  // adds only its own endpoint.
  if (!has_provider(otlp)) {
    add_to(otlp, make_directive("provider", {string_value_of("otlp")}));
  }
  vessunconf::Block settings;
  // The settings are written in this fixed order, whatever their order on the node. Without either
  // property the nested block is still passed on, empty.
  for (const char* property : {"protocol", "authorization"}) {
    if (const std::string* text = string_property(node, property)) {
      settings.statements.push_back(make_directive(property, {string_value_of(*text)}));
    }
  }
  // The signal's name is what remains of the directive's: "otlp_logs" becomes "logs", with the
  // endpoint as its argument.
  add_to(otlp, make_block_directive(remove_all(node.name, "otlp_"), {string_value_of(*endpoint)},
                                    std::move(settings)));
  return common::Ok{};
}

// otlp_service_name, otlp_no_verification.
Translation<common::Ok> handle_otlp_setting(const kdl::Node& node, Frame& frame) {
  // Adds no provider, so these settings last only if an endpoint directive supplies one for the
  // same block. "otlp_service_name" is written as "service_name".
  if (std::optional<vessunconf::Value> flag = flag_value(node)) {
    add_to(frame.otlp(), make_directive(without_prefix(node.name, "otlp_"), {std::move(*flag)}));
  }
  return common::Ok{};
}

}  // namespace kdl2vessun
