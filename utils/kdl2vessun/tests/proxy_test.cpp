#include <gtest/gtest.h>

#include "handler_cases.hpp"

namespace kdl2vessun_test {
namespace {

TEST(ProxyHandlers, Upstreams) {
  const HandlerCase rows[] = {
      // Without a target the block is still written, empty.
      {.kdl = "proxy",
       .block = "proxy {\n}\n",
       .warnings = "Directive 'proxy' was ignored because it is missing a target."},
      {.kdl = "proxy \"http://10.0.0.1:8080\" limit=10 idle_timeout=30000\nproxy "
              "\"http://10.0.0.2:8080\"",
       .block = "proxy {\n    upstream http://10.0.0.1:8080\n    limit 10\n    idle_timeout "
                "\"30000ms\"\n"
                "    upstream http://10.0.0.2:8080\n}\n"},
      {.kdl = "proxy \"http://git\" unix=\"/run/git.sock\"",
       .block = "proxy {\n    upstream http://git\n    upstream http://unix-socket.invalid/ {\n"
                "        unix /run/git.sock\n    }\n}\n"},
      // Argument 0 counts properties: this is the target, not a setting.
      {.kdl = "proxy target=\"http://b\"", .block = "proxy {\n    upstream http://b\n}\n"},
      // The properties are read after the warning too.
      {.kdl = "proxy 5 limit=3",
       .block = "proxy {\n    limit 3\n}\n",
       .warnings = "Directive 'proxy' was ignored because it is missing a target."},
      {.kdl = "proxy \"http://a\" limit=\"x\" idle_timeout=1.5 \"more\" other=1 unix=2",
       .block = "proxy {\n    upstream http://a\n}\n"},
  };
  check_cases(rows);
}

TEST(ProxyHandlers, SettingsOfTheProxyBlock) {
  // Only #false turns a flag off: a bare node, "x" and even 0 all write true. Repeated nodes are
  // not merged, so three proxy_keepalive nodes leave three keepalive lines in their order. The
  // window takes a number, which is why "5s" is skipped here.
  const HandlerCase rows[] = {
      {.kdl =
           "proxy_keepalive\nproxy_keepalive #false\nproxy_keepalive \"x\"\nproxy_no_verification\n"
           "proxy_http2 #false\nproxy_http2_only\nproxy_intercept_errors 0\nlb_retry_connection",
       .block = "proxy {\n    keepalive true\n    keepalive false\n    keepalive true\n"
                "    no_verification true\n    http2 false\n    http2_only true\n"
                "    intercept_errors true\n    retry_connection true\n}\n"},
      {.kdl = "lb_algorithm \"round_robin\"\nlb_algorithm 5\nproxy_proxy_header \"v2\"",
       .block = "proxy {\n    algorithm round_robin\n    proxy_header v2\n}\n"},
      // A skipped node creates no block.
      {.kdl = "lb_algorithm 5\nlb_health_check_window \"5s\"\nproxy_request_header \"X-Only\""},
      {.kdl = "root \"/srv\"\nproxy_keepalive",
       .block = "root /srv\nproxy {\n    keepalive true\n}\n"},
  };
  check_cases(rows);
}

TEST(ProxyHandlers, HealthChecksShareOneCircuitBreaker) {
  // The settings go into the first circuit_breaker block, whichever node opened it. A bare
  // lb_health_check puts true on that block, and max_fails then lands inside it. With #false a
  // separate statement is written instead: in the last row the later window of 10 still joins
  // max_fails in the earlier block, ahead of circuit_breaker false.
  const HandlerCase rows[] = {
      {.kdl = "lb_health_check_max_fails 3\nlb_health_check_window 5000",
       .block = "proxy {\n    circuit_breaker {\n        max_fails 3\n        window \"5000ms\"\n  "
                "  }\n}\n"},
      {.kdl = "lb_health_check\nlb_health_check_max_fails 3",
       .block = "proxy {\n    circuit_breaker true {\n        max_fails 3\n    }\n}\n"},
      {.kdl = "lb_health_check_max_fails 3\nlb_health_check #false\nlb_health_check_window 10",
       .block =
           "proxy {\n    circuit_breaker {\n        max_fails 3\n        window \"10ms\"\n    }\n"
           "    circuit_breaker false\n}\n"},
  };
  check_cases(rows);
}

TEST(ProxyHandlers, PlainStatements) {
  // Nothing is grouped here: proxy_srv writes its own proxy block in place, ahead of
  // proxy_concurrent_conns, and each auth_to setting opens another auth_to block. Values of the
  // wrong kind skip the node, as with proxy_srv 1 or the quoted "4". The copy list only loses its
  // non-string entries, and stays as a bare copy when there are none.
  const HandlerCase rows[] = {
      {.kdl = "proxy_srv \"_http._tcp.example.com\"\nproxy_srv 1\nproxy_concurrent_conns 100\n"
              "auth_to_concurrent_conns 4\nauth_to_concurrent_conns \"4\"",
       .block = "proxy {\n    srv _http._tcp.example.com\n}\nproxy_concurrent_conns 100\n"
                "auth_to_concurrent_conns 4\n"},
      {.kdl = "auth_to \"http://127.0.0.1:9100/auth\"\nauth_to 5\nauth_to_no_verification\n"
              "auth_to_no_verification #false\nauth_to_copy \"Remote-User\" 1 "
              "\"Remote-Email\"\nauth_to_copy",
       .block = "auth_to http://127.0.0.1:9100/auth\nauth_to {\n    no_verification true\n}\n"
                "auth_to {\n    no_verification false\n}\nauth_to {\n    copy Remote-User "
                "Remote-Email\n}\n"
                "auth_to {\n    copy\n}\n"},
  };
  check_cases(rows);
}

TEST(ProxyHandlers, ForwardProxy) {
  // With #false the bare directive is written and the children are dropped; otherwise there is a
  // block, even an empty one. In allow_ports only integers count, so "8080" is left out, and
  // deny_all writes nothing. For forward_proxy_auth, n=5 and "x" are dropped because only string
  // properties become settings, and realm is lost because it is the first entry.
  const HandlerCase rows[] = {
      {.kdl = "forward_proxy #false {\n    allow_domains \"a.com\"\n}\nforward_proxy",
       .block = "forward_proxy\nforward_proxy {\n}\n"},
      {.kdl = "forward_proxy {\n    allow_domains \"example.com\" \"example.org\"\n"
              "    allow_ports 80 443 \"8080\"\n    allow_ports\n    deny_all\n}",
       .block =
           "forward_proxy {\n    allow_domains example.com example.org\n    allow_ports 80 443\n"
           "    allow_ports\n}\n"},
      // The first entry is never a setting, whatever it is.
      {.kdl = "forward_proxy_auth \"gate\" user=\"u\" password=\"p\" n=5 \"x\"\nforward_proxy_auth "
              "realm=\"r\"",
       .block = "basic_auth {\n    user u\n    password p\n}\nbasic_auth {\n}\n"},
  };
  check_cases(rows);
}

// The settings of forward_proxy_auth are directive names taken from property
// names; only string-valued ones are written, so only those are checked.
TEST(ProxyHandlers, ForwardProxyAuthSettingsThatAreNotNames) {
  // The expected text holds the second node's block alone. A string under an unwritable name costs
  // the first node its whole block, user u included, while the 5 in the second node is dropped
  // before its name matters.
  check_unwritable_names("forward_proxy_auth",
                         "forward_proxy_auth \"gate\" user=\"u\" \"NAME\"=\"p\"\n"
                         "forward_proxy_auth \"gate\" user=\"v\" \"NAME\"=5",
                         "basic_auth {\n    user v\n}\n");
}

TEST(ProxyHandlers, RequestHeaders) {
  // The prefix on the header name selects the action: + for proxy_request_header, - for the remove
  // form, and none for replace.
  const HandlerCase rows[] = {
      {.kdl = "proxy_request_header \"X-Forwarded-Proto\" \"{scheme}\"\n"
              "proxy_request_header_replace \"Host\" \"backend.internal\"\n"
              "proxy_request_header_remove \"X-Debug\"",
       .block = "proxy {\n    request_header \"+X-Forwarded-Proto\" \"{{request.scheme}}\"\n"
                "    request_header Host backend.internal\n    request_header \"-X-Debug\"\n}\n"},
      // The value is converted even when the node is then skipped or the
      // value dropped.
      {.kdl = "proxy_request_header 5 \"{foo}\"\nproxy_request_header_remove \"X-A\" \"{bar}\"",
       .block = "proxy {\n    request_header \"-X-A\"\n}\n",
       .todos =
           "Unknown placeholder {foo} was ignored or kept as-is. Please verify manual conversion.\n"
           "Unknown placeholder {bar} was ignored or kept as-is. Please verify manual conversion."},
  };
  check_cases(rows);
}

}  // namespace
}  // namespace kdl2vessun_test
