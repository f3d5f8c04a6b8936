/*
 * Declares the functions that turn one parsed KDL node into Vessun 3 statements, all with one
 * signature so that a table can point to them. The node is read only, and the results go into the
 * Frame. The header handlers append a statement where the node stands, while most of the HTTP, TCP
 * and runtime handlers add to a grouped block that they pick by name. Messages for the user also
 * go through the frame. A returned Ok means that translation can go on, even if the node produced
 * nothing, while a TranslationError carries a text that tells why it cannot.
 */
#pragma once

// The directive handlers that the dispatch table points to. Several version-2
// names share one handler where they differ only in the name they write;
// each handler reads the node's own name for that.

#include "common/result.hpp"
#include "kdl/kdl.hpp"
#include "translate/frame.hpp"

namespace kdl2vessun {

// TLS and automatic certificates (tls.cpp)
Translation<common::Ok> handle_tls(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_auto_tls(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_session_tickets(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_ocsp_stapling(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_tls_protocol_setting(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_tls_client_certificate(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_auto_tls_text(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_auto_tls_directory(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_auto_tls_pair(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_auto_tls_flag(const kdl::Node& node, Frame& frame);

// Access log, error log and OpenTelemetry (logging.cpp)
Translation<common::Ok> handle_log(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_error_log(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_log_format(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_log_json(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_log_date_format(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_log_rotate(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_error_log_rotate(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_otlp_endpoint(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_otlp_setting(const kdl::Node& node, Frame& frame);

// HTTP, TCP and runtime settings (http.cpp)
Translation<common::Ok> handle_default_port(const kdl::Node& node, Frame& frame);
// Writes one protocols directive into the http block with the values taken from the node's
// entries. There is no error path, so the directive is written even if no string value is found.
Translation<common::Ok> handle_protocols(const kdl::Node& node, Frame& frame);
// Fails unless argument 0 is there and can be turned into a duration; nothing is written to the
// http block before both are known.
Translation<common::Ok> handle_timeout(const kdl::Node& node, Frame& frame);
// Serves several HTTP/2 settings and writes node.name unchanged, so a further setting fits here
// only if version 3 uses the same name for it in the http block.
Translation<common::Ok> handle_h2_integer(const kdl::Node& node, Frame& frame);
// Writes a boolean under the node's own name into the http block. The value comes from
// present_flag, and no form of the node leads to an error here.
Translation<common::Ok> handle_http_flag(const kdl::Node& node, Frame& frame);
// Keeps the node's name and copies its integer: buffer_request with 65536 gives buffer_request
// 65536 in the http block. Without an integer it returns an error.
Translation<common::Ok> handle_buffer(const kdl::Node& node, Frame& frame);
// Needs a string as argument 0 and fails without one. The text goes into the tcp block as it is,
// with no check here that it forms an address.
Translation<common::Ok> handle_listen_ip(const kdl::Node& node, Frame& frame);
// Renames the directive: tcp_send_buffer with 4096 gives send_buf 4096 in the tcp block. Without
// an integer it returns an error.
Translation<common::Ok> handle_tcp_send_buffer(const kdl::Node& node, Frame& frame);
// The receiving counterpart, written as recv_buf in the same tcp block and with the same demand
// for an integer.
Translation<common::Ok> handle_tcp_recv_buffer(const kdl::Node& node, Frame& frame);
// The one handler here that writes to the runtime block. It takes its value from present_flag and
// cannot fail.
Translation<common::Ok> handle_io_uring(const kdl::Node& node, Frame& frame);

// CGI, FastCGI and SCGI (cgi.cpp)
Translation<common::Ok> handle_cgi(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_fcgi(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_cgi_backend(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_cgi_extension(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_cgi_interpreter(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_cgi_environment(const kdl::Node& node, Frame& frame);

// Response headers and server-wide items (headers.cpp)
Translation<common::Ok> handle_header(const kdl::Node& node, Frame& frame);
// Version 3 removes a header through the header directive with "-" before the name, so
// header_remove with "Server" gives header "-Server". A node without a name adds neither a
// statement nor a message.
Translation<common::Ok> handle_header_remove(const kdl::Node& node, Frame& frame);
// Renames the directive to admin_email and copies the text unchanged. Without a string argument
// nothing is written and translation goes on.
Translation<common::Ok> handle_server_administrator_email(const kdl::Node& node, Frame& frame);
// Writes a statement only when argument 0 is an integer and argument 1 a string, for example 404
// and a page path. If either is missing, the node is passed over without a message.
Translation<common::Ok> handle_error_page(const kdl::Node& node, Frame& frame);

// Conditions, nested blocks and locations (conditions.cpp)
Translation<common::Ok> handle_if(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_if_not(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_error_config(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_condition(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_use(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_location(const kdl::Node& node, Frame& frame);

// Proxy and upstream settings (proxy.cpp)
Translation<common::Ok> handle_proxy(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_proxy_flag(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_lb_health_check(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_proxy_text(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_lb_health_check_limit(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_proxy_srv(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_concurrent_conns(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_auth_to(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_auth_to_no_verification(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_auth_to_copy(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_forward_proxy(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_forward_proxy_auth(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_proxy_request_header(const kdl::Node& node, Frame& frame);

// Status, access control, redirects and rewriting (access.cpp)
Translation<common::Ok> handle_status(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_user(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_trust_x_forwarded_for(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_address_list(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_switch(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_negated_switch(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_limit(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_wwwredirect(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_rewrite(const kdl::Node& node, Frame& frame);

// Static files, cache and replacement (static_files.cpp)
Translation<common::Ok> handle_root(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_file_switch(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_mime_type(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_string_list(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_file_cache_control(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_cache(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_cache_limit(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_cache_list(const kdl::Node& node, Frame& frame);
Translation<common::Ok> handle_replace(const kdl::Node& node, Frame& frame);

}  // namespace kdl2vessun
