#include "translate/dispatch.hpp"

#include <unordered_map>

namespace kdl2vessun {

namespace {

// A null handler stands for a directive whose translation is not written yet;
// the frame treats it as unsupported.
constexpr DispatchEntry kDispatchTable[] = {
    // TLS and automatic certificates
    {"tls", nullptr},
    {"auto_tls", nullptr},
    {"auto_tls_cache", nullptr},
    {"auto_tls_letsencrypt_production", nullptr},
    {"auto_tls_directory", nullptr},
    {"auto_tls_challenge", nullptr},
    {"auto_tls_no_verification", nullptr},
    {"auto_tls_on_demand", nullptr},
    {"auto_tls_on_demand_ask", nullptr},
    {"auto_tls_on_demand_ask_no_verification", nullptr},
    {"auto_tls_eab", nullptr},
    {"auto_tls_save_data", nullptr},
    {"auto_tls_post_obtain_command", nullptr},
    {"auto_tls_contact", nullptr},
    {"auto_tls_profile", nullptr},
    {"tls_ecdh_curve", nullptr},
    {"tls_min_version", nullptr},
    {"tls_max_version", nullptr},
    {"tls_cipher_suite", nullptr},
    {"tls_client_certificate", nullptr},
    {"ocsp_stapling", nullptr},
    {"session_tickets", nullptr},
    // Logging and observability
    {"log", nullptr},
    {"error_log", nullptr},
    {"otlp_logs", nullptr},
    {"otlp_metrics", nullptr},
    {"otlp_traces", nullptr},
    {"log_date_format", nullptr},
    {"log_format", nullptr},
    {"log_json", nullptr},
    {"otlp_service_name", nullptr},
    {"otlp_no_verification", nullptr},
    {"log_rotate_size", nullptr},
    {"log_rotate_keep", nullptr},
    {"error_log_rotate_size", nullptr},
    {"error_log_rotate_keep", nullptr},
    // HTTP, TCP and runtime settings
    {"default_http_port", nullptr},
    {"default_https_port", nullptr},
    {"protocols", nullptr},
    {"timeout", nullptr},
    {"h2_initial_window_size", nullptr},
    {"h2_max_frame_size", nullptr},
    {"h2_max_concurrent_streams", nullptr},
    {"h2_max_header_list_size", nullptr},
    {"h2_enable_connect_protocol", nullptr},
    {"protocol_proxy", nullptr},
    {"buffer_request", nullptr},
    {"buffer_response", nullptr},
    {"listen_ip", nullptr},
    {"io_uring", nullptr},
    {"tcp_send_buffer", nullptr},
    {"tcp_recv_buffer", nullptr},
    // CGI, FastCGI and SCGI
    {"cgi", nullptr},
    {"cgi_extension", nullptr},
    {"cgi_interpreter", nullptr},
    {"cgi_environment", nullptr},
    {"fcgi", nullptr},
    {"fcgi_php", nullptr},
    {"fcgi_extension", nullptr},
    {"fcgi_environment", nullptr},
    {"scgi", nullptr},
    {"scgi_environment", nullptr},
    // Response headers and server-wide items
    {"header", nullptr},
    {"header_remove", nullptr},
    {"header_replace", nullptr},
    {"server_administrator_email", nullptr},
    {"error_page", nullptr},
    // Conditions and locations
    {"if", nullptr},
    {"if_not", nullptr},
    {"error_config", nullptr},
    {"condition", nullptr},
    {"use", nullptr},
    {"location", nullptr},
    // Proxy and upstream settings
    {"proxy", nullptr},
    {"proxy_no_verification", nullptr},
    {"proxy_intercept_errors", nullptr},
    {"proxy_keepalive", nullptr},
    {"proxy_http2", nullptr},
    {"proxy_http2_only", nullptr},
    {"proxy_concurrent_conns", nullptr},
    {"proxy_proxy_header", nullptr},
    {"proxy_srv", nullptr},
    {"lb_health_check", nullptr},
    {"lb_health_check_max_fails", nullptr},
    {"lb_health_check_window", nullptr},
    {"lb_retry_connection", nullptr},
    {"lb_algorithm", nullptr},
    {"forward_proxy", nullptr},
    {"forward_proxy_auth", nullptr},
    {"auth_to", nullptr},
    {"auth_to_no_verification", nullptr},
    {"auth_to_copy", nullptr},
    {"auth_to_concurrent_conns", nullptr},
    {"proxy_request_header", nullptr},
    {"proxy_request_header_remove", nullptr},
    {"proxy_request_header_replace", nullptr},
    // Status, access control, redirects and rewriting
    {"status", nullptr},
    {"user", nullptr},
    {"trust_x_forwarded_for", nullptr},
    {"block", nullptr},
    {"allow", nullptr},
    {"abort", nullptr},
    {"limit", nullptr},
    {"wwwredirect", nullptr},
    {"allow_double_slashes", nullptr},
    {"no_redirect_to_https", nullptr},
    {"no_trailing_redirect", nullptr},
    {"disable_url_sanitizer", nullptr},
    {"rewrite", nullptr},
    {"rewrite_log", nullptr},
    // Static files, cache and response replacement
    {"root", nullptr},
    {"etag", nullptr},
    {"compressed", nullptr},
    {"precompressed", nullptr},
    {"directory_listing", nullptr},
    {"dynamic_compressed", nullptr},
    {"mime_type", nullptr},
    {"index", nullptr},
    {"file_cache_control", nullptr},
    {"cache", nullptr},
    {"cache_max_entries", nullptr},
    {"cache_max_response_size", nullptr},
    {"cache_vary", nullptr},
    {"cache_ignore", nullptr},
    {"replace", nullptr},
    {"replace_last_modified", nullptr},
    {"replace_filter_types", nullptr},
};

}  // namespace

std::span<const DispatchEntry> dispatch_table() { return kDispatchTable; }

Handler find_handler(std::string_view name) {
  // Built once: a block of a large configuration dispatches many nodes.
  static const std::unordered_map<std::string_view, Handler> by_name = [] {
    std::unordered_map<std::string_view, Handler> map;
    for (const DispatchEntry& entry : kDispatchTable) {
      map.emplace(entry.name, entry.handler);
    }
    return map;
  }();
  auto found = by_name.find(name);
  return found == by_name.end() ? nullptr : found->second;
}

}  // namespace kdl2vessun
