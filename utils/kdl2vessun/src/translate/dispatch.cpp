/*
 * Maps a directive name to the function that translates it. A constant table pairs names with
 * handlers, and a hash index of pointers into that table is built on the first lookup and only
 * read after that. A lookup hashes the name, walks the index from that slot until it meets the
 * name or an empty slot, and gives back the table's own entry or null. The entries have static
 * storage, so a caller may keep a returned pointer for as long as the program runs.
 */
#include "translate/dispatch.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "translate/handlers.hpp"

namespace kdl2vessun {

namespace {

// A handler shared by several names is given the node but not the entry, so the node's name is
// what can tell it which directive it serves. Row order does not change what a lookup finds as
// long as a name stands here once; of two rows with one name, the index keeps the first. A new row
// needs no other registration, but the assertion in HandlerIndex limits the number of rows.
constexpr DispatchEntry kDispatchTable[] = {
    // TLS and automatic certificates
    {"tls", handle_tls},
    {"auto_tls", handle_auto_tls},
    {"auto_tls_cache", handle_auto_tls_text},
    {"auto_tls_letsencrypt_production", handle_auto_tls_directory},
    {"auto_tls_directory", handle_auto_tls_directory},
    {"auto_tls_challenge", handle_auto_tls_text},
    {"auto_tls_no_verification", handle_auto_tls_flag},
    {"auto_tls_on_demand", handle_auto_tls_flag},
    {"auto_tls_on_demand_ask", handle_auto_tls_flag},
    {"auto_tls_on_demand_ask_no_verification", handle_auto_tls_flag},
    {"auto_tls_eab", handle_auto_tls_pair},
    {"auto_tls_save_data", handle_auto_tls_pair},
    {"auto_tls_post_obtain_command", handle_auto_tls_text},
    {"auto_tls_contact", handle_auto_tls_text},
    {"auto_tls_profile", handle_auto_tls_flag},
    {"tls_ecdh_curve", handle_tls_protocol_setting},
    {"tls_min_version", handle_tls_protocol_setting},
    {"tls_max_version", handle_tls_protocol_setting},
    {"tls_cipher_suite", handle_tls_protocol_setting},
    {"tls_client_certificate", handle_tls_client_certificate},
    {"ocsp_stapling", handle_ocsp_stapling},
    {"session_tickets", handle_session_tickets},
    // Logging and observability
    {"log", handle_log},
    {"error_log", handle_error_log},
    {"otlp_logs", handle_otlp_endpoint},
    {"otlp_metrics", handle_otlp_endpoint},
    {"otlp_traces", handle_otlp_endpoint},
    {"log_date_format", handle_log_date_format},
    {"log_format", handle_log_format},
    {"log_json", handle_log_json},
    {"otlp_service_name", handle_otlp_setting},
    {"otlp_no_verification", handle_otlp_setting},
    {"log_rotate_size", handle_log_rotate},
    {"log_rotate_keep", handle_log_rotate},
    {"error_log_rotate_size", handle_error_log_rotate},
    {"error_log_rotate_keep", handle_error_log_rotate},
    // HTTP, TCP and runtime settings
    {"default_http_port", handle_default_port},
    {"default_https_port", handle_default_port},
    {"protocols", handle_protocols},
    {"timeout", handle_timeout},
    {"h2_initial_window_size", handle_h2_integer},
    {"h2_max_frame_size", handle_h2_integer},
    {"h2_max_concurrent_streams", handle_h2_integer},
    {"h2_max_header_list_size", handle_h2_integer},
    {"h2_enable_connect_protocol", handle_http_flag},
    {"protocol_proxy", handle_http_flag},
    {"buffer_request", handle_buffer},
    {"buffer_response", handle_buffer},
    {"listen_ip", handle_listen_ip},
    {"io_uring", handle_io_uring},
    {"tcp_send_buffer", handle_tcp_send_buffer},
    {"tcp_recv_buffer", handle_tcp_recv_buffer},
    // CGI, FastCGI and SCGI
    {"cgi", handle_cgi},
    {"cgi_extension", handle_cgi_extension},
    {"cgi_interpreter", handle_cgi_interpreter},
    {"cgi_environment", handle_cgi_environment},
    {"fcgi", handle_fcgi},
    {"fcgi_php", handle_cgi_backend},
    {"fcgi_extension", handle_cgi_extension},
    {"fcgi_environment", handle_cgi_environment},
    {"scgi", handle_cgi_backend},
    {"scgi_environment", handle_cgi_environment},
    // Response headers and server-wide items
    {"header", handle_header},
    {"header_remove", handle_header_remove},
    {"header_replace", handle_header},
    {"server_administrator_email", handle_server_administrator_email},
    {"error_page", handle_error_page},
    // Conditions and locations
    {"if", handle_if},
    {"if_not", handle_if_not},
    {"error_config", handle_error_config},
    {"condition", handle_condition},
    {"use", handle_use},
    {"location", handle_location},
    // Proxy and upstream settings
    {"proxy", handle_proxy},
    {"proxy_no_verification", handle_proxy_flag},
    {"proxy_intercept_errors", handle_proxy_flag},
    {"proxy_keepalive", handle_proxy_flag},
    {"proxy_http2", handle_proxy_flag},
    {"proxy_http2_only", handle_proxy_flag},
    {"proxy_concurrent_conns", handle_concurrent_conns},
    {"proxy_proxy_header", handle_proxy_text},
    {"proxy_srv", handle_proxy_srv},
    {"lb_health_check", handle_lb_health_check},
    {"lb_health_check_max_fails", handle_lb_health_check_limit},
    {"lb_health_check_window", handle_lb_health_check_limit},
    {"lb_retry_connection", handle_proxy_flag},
    {"lb_algorithm", handle_proxy_text},
    {"forward_proxy", handle_forward_proxy},
    {"forward_proxy_auth", handle_forward_proxy_auth},
    {"auth_to", handle_auth_to},
    {"auth_to_no_verification", handle_auth_to_no_verification},
    {"auth_to_copy", handle_auth_to_copy},
    {"auth_to_concurrent_conns", handle_concurrent_conns},
    {"proxy_request_header", handle_proxy_request_header},
    {"proxy_request_header_remove", handle_proxy_request_header},
    {"proxy_request_header_replace", handle_proxy_request_header},
    // Status, access control, redirects and rewriting
    {"status", handle_status},
    {"user", handle_user},
    {"trust_x_forwarded_for", handle_trust_x_forwarded_for},
    {"block", handle_address_list},
    {"allow", handle_address_list},
    {"abort", handle_switch},
    {"limit", handle_limit},
    {"wwwredirect", handle_wwwredirect},
    {"allow_double_slashes", handle_switch},
    {"no_redirect_to_https", handle_negated_switch},
    {"no_trailing_redirect", handle_negated_switch},
    {"disable_url_sanitizer", handle_negated_switch},
    {"rewrite", handle_rewrite},
    {"rewrite_log", handle_switch},
    // Static files, cache and response replacement
    {"root", handle_root},
    {"etag", handle_file_switch},
    {"compressed", handle_file_switch},
    {"precompressed", handle_file_switch},
    {"directory_listing", handle_file_switch},
    {"dynamic_compressed", handle_file_switch},
    {"mime_type", handle_mime_type},
    {"index", handle_string_list},
    {"file_cache_control", handle_file_cache_control},
    {"cache", handle_cache},
    {"cache_max_entries", handle_cache_limit},
    {"cache_max_response_size", handle_cache_limit},
    {"cache_vary", handle_cache_list},
    {"cache_ignore", handle_cache_list},
    {"replace", handle_replace},
    {"replace_last_modified", handle_file_switch},
    {"replace_filter_types", handle_string_list},
};

}  // namespace

std::span<const DispatchEntry> dispatch_table() { return kDispatchTable; }

namespace {

// Open addressing over the table with a cheap hash: every node of a large
// configuration is looked up, and its name is short.
class HandlerIndex {
 public:
  HandlerIndex() {
    // The entry is taken by reference because its address is stored: a copy would leave the slots
    // pointing at a dead loop variable.
    for (const DispatchEntry& entry : kDispatchTable) {
      std::size_t slot = hash(entry.name) & kMask;
      // Linear probing: a slot taken by another name sends the entry on to the next one, and the
      // mask wraps slot 511 round to 0.
      while (slots_[slot] != nullptr && slots_[slot]->name != entry.name) {
        slot = (slot + 1) & kMask;
      }
      // The slot is already filled only when the walk stopped at an equal name, and then the
      // earlier row stays.
      if (slots_[slot] == nullptr) {
        slots_[slot] = &entry;
      }
    }
  }

  const DispatchEntry* find(std::string_view name) const {
    // The loop has no bound of its own. It ends because at least 384 of the 512 slots are empty,
    // and since nothing is ever removed, an empty slot proves that the name is not in the table.
    for (std::size_t slot = hash(name) & kMask;; slot = (slot + 1) & kMask) {
      const DispatchEntry* entry = slots_[slot];
      if (entry == nullptr || entry->name == name) {
        return entry;
      }
    }
  }

 private:
  // At most a quarter full, so that a probe sequence stays short.
  static constexpr std::size_t kSlots = 512;
  // Masking stands in for a remainder only while kSlots is a power of two: 511 is nine one bits.
  static constexpr std::size_t kMask = kSlots - 1;
  // With 512 slots, at most 128 rows compile; beyond that, kSlots has to be doubled.
  static_assert(std::size(kDispatchTable) * 4 <= kSlots);

  // The first and the last eight bytes (or all of a shorter name) and the
  // length, mixed by two products: a byte at a time, each byte waiting for
  // the product before it, took a few percent of a large conversion.
  static std::size_t hash(std::string_view name) {
    // Both words start at zero because a name shorter than eight bytes fills only part of head and
    // leaves tail alone; leftover bytes would give one name different hashes.
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    // From 8 to 15 bytes the two reads overlap, which does no harm: "protocols" gives "protocol"
    // and "rotocols". Past 16 bytes the middle is not read, so names that differ only there share
    // a hash and are told apart by the comparison in the probe.
    if (name.size() >= sizeof head) {
      std::memcpy(&head, name.data(), sizeof head);
      std::memcpy(&tail, name.data() + name.size() - sizeof tail, sizeof tail);
    } else if (!name.empty()) {
      // An empty name skips the copy, since the data pointer of an empty view may be null, which
      // memcpy does not allow.
      std::memcpy(&head, name.data(), name.size());
    }
    std::uint64_t value = (head * 0x9E3779B97F4A7C15u) ^ (tail * 0xC2B2AE3D27D4EB4Fu) ^ name.size();
    // The low bits of a product depend only on the low bits of its factors, and the mask keeps
    // just nine of them. The shifts fold the high bits down so that later bytes of the name also
    // count.
    value ^= value >> 29;
    return static_cast<std::size_t>(value ^ (value >> 17));
  }

  std::array<const DispatchEntry*, kSlots> slots_{};
};

}  // namespace

// The language makes the first call build the index exactly once even when several threads arrive
// together, and find() changes nothing, so lookups need no lock.
const DispatchEntry* find_entry(std::string_view name) {
  // Built once: a block of a large configuration dispatches many nodes.
  static const HandlerIndex index;
  return index.find(name);
}

// Null covers both a name without an entry and an entry whose handler is null; a caller that must
// tell them apart uses find_entry().
Handler find_handler(std::string_view name) {
  const DispatchEntry* entry = find_entry(name);
  return entry == nullptr ? nullptr : entry->handler;
}

}  // namespace kdl2vessun
