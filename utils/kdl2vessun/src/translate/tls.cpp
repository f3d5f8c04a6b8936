// TLS and automatic certificates. Everything but the certificate pair itself
// lands in the one grouped `tls` block of the translated block.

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

// A boolean argument to handle_auto_tls_directory picks one of these two; a string argument
// bypasses both.
constexpr const char* kAcmeProduction = "https://acme-v02.api.letsencrypt.org/directory";
constexpr const char* kAcmeStaging = "https://acme-staging-v02.api.letsencrypt.org/directory";

// Appends without looking for an earlier statement of the same name, so a repeated node leaves two
// directives in the block, in the order the handlers ran.
void add_tls(Frame& frame, vessunconf::Statement statement) {
  frame.grouped_block("tls").statements.push_back(std::move(statement));
}

}  // namespace

// The certificate pair does not go through add_tls: each node appends a `tls` block of its own, so
// several pairs stay apart. `tls "a.pem" "a.key"` becomes a block with `provider manual`, `cert
// a.pem` and `key a.key`.
Translation<common::Ok> handle_tls(const kdl::Node& node, Frame& frame) {
  const std::string* cert = string_argument(node, 0);
  const std::string* key = string_argument(node, 1);
  vessunconf::Block block;
  // Both texts or neither: with one missing or not a string, the provider line is left out too and
  // the block stays empty.
  if (cert != nullptr && key != nullptr) {
    // Added one by one: a list would copy each statement.
    block.statements.reserve(3);
    block.statements.push_back(make_directive("provider", {string_value_of("manual")}));
    block.statements.push_back(make_directive("cert", {string_value_of(*cert)}));
    block.statements.push_back(make_directive("key", {string_value_of(*key)}));
  }
  frame.append(make_block_directive("tls", {}, std::move(block)));
  return common::Ok{};
}

// Only a true flag leaves a trace. A false one writes no statement, so it does not undo a provider
// that an earlier node added.
Translation<common::Ok> handle_auto_tls(const kdl::Node& node, Frame& frame) {
  if (node_flag(node)) {
    add_tls(frame, make_directive("provider", {string_value_of("acme")}));
  }
  return common::Ok{};
}

Translation<common::Ok> handle_session_tickets(const kdl::Node& node, Frame& frame) {
  if (node_flag(node)) {
    // The presence of the block carries the setting; it has no statements inside.
    add_tls(frame, make_block_directive("ticket_keys", {}, {}));
  }
  return common::Ok{};
}

Translation<common::Ok> handle_ocsp_stapling(const kdl::Node& node, Frame& frame) {
  // Without a boolean argument the setting counts as on. Unlike the two handlers above, this one
  // also writes the off state, as `enabled false`.
  bool enabled = bool_argument(node, 0).value_or(true);
  add_tls(frame, make_block_directive(
                     "ocsp", {}, block_of({make_directive("enabled", {bool_value_of(enabled)})})));
  return common::Ok{};
}

// tls_min_version, tls_max_version, tls_cipher_suite, tls_ecdh_curve.
Translation<common::Ok> handle_tls_protocol_setting(const kdl::Node& node, Frame& frame) {
  // `tls_min_version "TLSv1.2"` becomes `min_version TLSv1.2`. The text is not checked against
  // known versions, and a non-string argument writes nothing.
  if (const std::string* text = string_argument(node, 0)) {
    add_tls(frame, make_directive(without_prefix(node.name, "tls_"), {string_value_of(*text)}));
  }
  return common::Ok{};
}

Translation<common::Ok> handle_tls_client_certificate(const kdl::Node& node, Frame& frame) {
  // The type of argument 0 picks the directive: `#true` gives `client_auth true`, while a string
  // gives `client_auth_ca` alone, without a `client_auth` beside it.
  if (std::optional<bool> required = bool_argument(node, 0)) {
    add_tls(frame, make_directive("client_auth", {bool_value_of(*required)}));
  } else if (const std::string* ca = string_argument(node, 0)) {
    add_tls(frame, make_directive("client_auth_ca", {string_value_of(*ca)}));
  }
  return common::Ok{};
}

// auto_tls_cache, auto_tls_challenge, auto_tls_contact,
// auto_tls_post_obtain_command: one text under the name after "auto_tls_".
Translation<common::Ok> handle_auto_tls_text(const kdl::Node& node, Frame& frame) {
  // `auto_tls_cache "/var/acme"` becomes `cache /var/acme`.
  if (const std::string* text = string_argument(node, 0)) {
    add_tls(frame,
            make_directive(without_prefix(node.name, "auto_tls_"), {string_value_of(*text)}));
  }
  return common::Ok{};
}

// auto_tls_directory and auto_tls_letsencrypt_production: a boolean picks
// the production or the staging directory of the default authority.
Translation<common::Ok> handle_auto_tls_directory(const kdl::Node& node, Frame& frame) {
  std::string url;
  // A text is taken as the URL unchanged. An argument that is neither text nor boolean returns
  // early, so no empty `directory` is written.
  if (const std::string* text = string_argument(node, 0)) {
    url = *text;
  } else if (std::optional<bool> production = bool_argument(node, 0)) {
    url = *production ? kAcmeProduction : kAcmeStaging;
  } else {
    return common::Ok{};
  }
  add_tls(frame, make_directive("directory", {string_value_of(std::move(url))}));
  return common::Ok{};
}

// auto_tls_eab (key id and key) and auto_tls_save_data (two texts).
Translation<common::Ok> handle_auto_tls_pair(const kdl::Node& node, Frame& frame) {
  const std::string* first = string_argument(node, 0);
  const std::string* second = string_argument(node, 1);
  // Half a pair is dropped without a message.
  if (first == nullptr || second == nullptr) {
    return common::Ok{};
  }
  // Any name but `auto_tls_eab` ends up as `save`, so a further node name routed to this handler
  // needs its own case here.
  std::string name = node.name == "auto_tls_eab" ? "eab" : "save";
  add_tls(frame,
          make_directive(std::move(name), {string_value_of(*first), string_value_of(*second)}));
  return common::Ok{};
}

// auto_tls_on_demand, auto_tls_on_demand_ask,
// auto_tls_on_demand_ask_no_verification, auto_tls_no_verification,
// auto_tls_profile: argument 0 passed on as a flag.
Translation<common::Ok> handle_auto_tls_flag(const kdl::Node& node, Frame& frame) {
  // The value is passed on as flag_value made it; when it yields none, no directive is written.
  if (std::optional<vessunconf::Value> flag = flag_value(node)) {
    add_tls(frame, make_directive(without_prefix(node.name, "auto_tls_"), {std::move(*flag)}));
  }
  return common::Ok{};
}

}  // namespace kdl2vessun
