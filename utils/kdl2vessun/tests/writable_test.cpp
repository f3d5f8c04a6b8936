// A value that no form of the language can hold skips its whole directive,
// wherever the directive's output would land, with one TODO and one warning;
// the directives around it are converted as usual.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "handler_cases.hpp"

namespace kdl2vessun_test {
namespace {

std::string skipped_todo(std::string_view directive) {
  return "Directive '" + std::string(directive) +
         "' was not converted, as one of its values cannot be written in Vessun 3.";
}

std::string skipped_warning(std::string_view directive) {
  return "Directive '" + std::string(directive) +
         "' was ignored because one of its values is not valid in Vessun 3.";
}

TEST(UnwritableValues, SkipTheirDirective) {
  const struct {
    std::string_view kdl;
    std::string_view directive;
    // Statements written beside the trailing `root /srv`.
    std::string_view kept = {};
    // Messages of the handler that come before the skip's own.
    std::string_view todos = {};
  } rows[] = {
      // Written without an exponent, "inf" and "nan" would be strings, and
      // 2^63 and more an integer too large for the language.
      {.kdl = "limit rate=#inf", .directive = "limit"},
      {.kdl = "limit rate=0.5 burst=#-inf", .directive = "limit"},
      {.kdl = "limit rate=#nan", .directive = "limit"},
      {.kdl = "limit rate=1.0e21", .directive = "limit"},
      {.kdl = "limit burst=-9223372036854775808.0", .directive = "limit"},
      // The integer becomes the low 64 bits of the reader's, here -2^63.
      {.kdl = "status 9223372036854775808", .directive = "status"},
      {.kdl = "status -9223372036854775808", .directive = "status"},
      {.kdl = "header \"A\" \"{{a}{path}\"",
       .directive = "header",
       .todos =
           "Unknown placeholder {{a} was ignored or kept as-is. Please verify manual conversion."},
      {.kdl = "status 301 location=\"{path}{{x\"", .directive = "status"},
      // Into grouped blocks: one the node opened goes with it, an earlier
      // one keeps what it had.
      {.kdl = "cache_max_entries 9223372036854775808", .directive = "cache_max_entries"},
      {.kdl = "cache_max_entries 5\ncache_max_entries 9223372036854775808",
       .directive = "cache_max_entries",
       .kept = "cache {\n    max_entries 5\n}\n"},
      {.kdl = "auto_tls_cache \"/a{{\\\"b\"", .directive = "auto_tls_cache"},
      {.kdl = "proxy_request_header \"X\" \"{path}{{\"", .directive = "proxy_request_header"},
      {.kdl = "log \"/var/log/a\"\nlog_rotate_keep 9223372036854775808",
       .directive = "log_rotate_keep",
       .kept = "observability {\n    provider file\n    access_log /var/log/a\n}\n"},
      // Into the circuit breaker of the proxy block, which is not opened.
      {.kdl = "proxy \"http://a\"\nlb_health_check_max_fails 9223372036854775808",
       .directive = "lb_health_check_max_fails",
       .kept = "proxy {\n    upstream http://a\n}\n"},
  };
  for (const auto& row : rows) {
    std::string todos(row.todos);
    todos += todos.empty() ? "" : "\n";
    todos += skipped_todo(row.directive);
    const std::string kdl = std::string(row.kdl) + "\nroot \"/srv\"";
    std::string block = "root /srv\n";
    // Grouped blocks come after the node's own output.
    block += row.kept;
    check_case(
        {.kdl = kdl, .block = block, .todos = todos, .warnings = skipped_warning(row.directive)});
  }
}

// The values next to those limits are written as usual.
TEST(UnwritableValues, NeighboursOfTheLimitsAreWritten) {
  const HandlerCase rows[] = {
      {.kdl = "limit rate=9.2e18 burst=-0.5",
       .block = "rate_limit {\n    rate 9200000000000000000\n    burst -0.5\n}\n"},
      {.kdl = "status -9223372036854775807", .block = "status -9223372036854775807 {\n}\n"},
      {.kdl = "status 9223372036854775807", .block = "status 9223372036854775807 {\n}\n"},
      {.kdl = "header \"A\" \"{{a}\"",
       .block = "header A r\"{{a}\"\n",
       .todos =
           "Unknown placeholder {{a} was ignored or kept as-is. Please verify manual conversion."},
  };
  check_cases(rows);
}

}  // namespace
}  // namespace kdl2vessun_test
