#include <gtest/gtest.h>

#include "handler_cases.hpp"

namespace kdl2vessun_test {
namespace {

TEST(AccessHandlers, FixedResponses) {
  const HandlerCase rows[] = {
      {.kdl = "status 404 url=\"/missing\" body=\"Not found\"",
       .block = "status 404 {\n    url /missing\n    body \"Not found\"\n}\n"},
      // Properties the response does not know are ignored.
      {.kdl = "status 404\nstatus 200 other=\"x\" n=5 \"text\"",
       .block = "status 404 {\n}\nstatus 200 {\n}\n"},
      {.kdl = "status 302 location=\"https://example.com{path}\" body=\"moved\"",
       .block = "status 302 {\n    location \"https://example.com{{request.uri.path}}\"\n    body "
                "moved\n}\n"},
      {.kdl = "status 403 regex=\"^/(?!public)\"",
       .block = "status 403 {\n    regex ^/(?!public)\n}\n",
       .todos = "Directive 'status' may not work correctly, as it uses backtracking regex syntax."},
      // Every string property is read in entry order, a repeated one too, so
      // the TODOs follow the properties that cause them.
      {.kdl = "status 404 location=\"{foo}\" regex=\"(a)\\\\1\" location=\"/b\"",
       .block = "status 404 {\n    location \"{foo}\"\n    regex (a)\\1\n    location /b\n}\n",
       .todos =
           "Unknown placeholder {foo} was ignored or kept as-is. Please verify manual conversion.\n"
           "Directive 'status' may not work correctly, as it uses backtracking regex syntax."},
      {.kdl = "status 401 body=\"Who are you?\"",
       .todos =
           "Manual review recommended for 'status 401' (Basic Auth). Vessun 3 uses a different "
           "approach for authentication.",
       .warnings =
           "Directive 'status 401' was detected but automatic conversion is incomplete. Manual "
           "configuration is required."},
      {.kdl = "status \"404\"", .error = "status code must be an integer"},
      {.kdl = "status", .error = "status code must be an integer"},
  };
  check_cases(rows);
}

TEST(AccessHandlers, BasicAuthUsers) {
  const HandlerCase rows[] = {
      {.kdl = "user \"alice\" \"hash-a\"\nroot \"/srv\"\nuser \"bob\" \"hash-b\"\nuser \"carol\"",
       .block = "root /srv\nbasic_auth {\n    users {\n        alice hash-a\n    }\n"
                "    users {\n        bob hash-b\n    }\n}\n"},
      {.kdl = "user \"carol\"\nuser 1 \"x\""},
  };
  check_cases(rows);
}

// A user name becomes a directive name inside `users`; one that does not read
// back as that name would be a different user, or other configuration.
TEST(AccessHandlers, UserNamesThatAreNotNames) {
  const HandlerCase rows[] = {
      {.kdl = "user \"j\u00fcrgen-2_b\" \"h\"",
       .block = "basic_auth {\n    users {\n        j\u00fcrgen-2_b h\n    }\n}\n"},
  };
  check_cases(rows);
  check_unwritable_names("user", "user \"alice\" \"a\"\nuser \"NAME\" \"h\"\nuser \"bob\" \"b\"",
                         "basic_auth {\n    users {\n        alice a\n    }\n"
                         "    users {\n        bob b\n    }\n}\n");
  // Nothing is written for the node, so no grouped block either.
  check_unwritable_names("user", "user \"NAME\" \"h\"", "");
}

TEST(AccessHandlers, AccessControl) {
  const HandlerCase rows[] = {
      {.kdl = "trust_x_forwarded_for\ntrust_x_forwarded_for #false",
       .block = "client_ip_from_header x-forwarded-for {\n    trusted_proxy 0.0.0.0/0\n}\n"},
      // One directive per address.
      {.kdl =
           "block \"203.0.113.7\" 5 net=\"198.51.100.0/24\"\nblock 5\nallow \"10.0.0.0/8\" \"::1\"",
       .block = "block 203.0.113.7\nblock 198.51.100.0/24\nallow 10.0.0.0/8\nallow ::1\n"},
      {.kdl = "abort\nabort #false\nabort \"x\"", .block = "abort true\nabort false\nabort true\n"},
      {.kdl = "limit rate=10 burst=2.5\nlimit #false\nlimit rate=\"x\"",
       .block = "rate_limit {\n    rate 10\n    burst 2.5\n}\nrate_limit false\nrate_limit {\n}\n"},
      // Rate before burst, and only the first property of each name counts.
      {.kdl = "limit burst=1 rate=2 rate=3\nlimit rate=\"fast\" rate=4",
       .block = "rate_limit {\n    rate 2\n    burst 1\n}\nrate_limit {\n}\n"},
      // An integer counts with its low 64 bits, as everywhere else.
      {.kdl = "limit rate=18446744073709551617 burst=-2",
       .block = "rate_limit {\n    rate 1\n    burst -2\n}\n"},
  };
  check_cases(rows);
}

TEST(AccessHandlers, RedirectSwitches) {
  const HandlerCase rows[] = {
      {.kdl = "allow_double_slashes\nrewrite_log #false\nno_redirect_to_https\n"
              "no_redirect_to_https #false\nno_trailing_redirect 1\ndisable_url_sanitizer",
       .block = "allow_double_slashes true\nrewrite_log false\nhttps_redirect "
                "false\nhttps_redirect true\n"
                "trailing_slash_redirect false\nurl_sanitize false\n"},
      {.kdl = "wwwredirect #false"},
      {.kdl = "wwwredirect\nroot \"/srv\"",
       .block = "match vessun2__wwwredirect_#1 {\n    request.host !~ ^www\\.\n}\n"
                "if vessun2__wwwredirect_#1 {\n    status 301 {\n"
                "        location \"{{request.scheme}}://www.{{request.host}}{{request.uri}}\"\n"
                "    }\n}\nroot /srv\n",
       .todos = "'wwwredirect' is simulated using 'if' and 'status 301' blocks in Vessun 3."},
  };
  check_cases(rows);
}

TEST(AccessHandlers, Rewrites) {
  const HandlerCase rows[] = {
      {.kdl = "rewrite \"^/old/(.*)$\" \"/new/$1\" last=#true\nrewrite \"^/a\" \"/b\"",
       .block = "rewrite ^/old/(.*)$ /new/$1 {\n    last true\n}\nrewrite ^/a /b\n"},
      // Only boolean properties after the two texts become settings.
      {.kdl = "rewrite \"^/a\" \"/b\" x=\"s\" 5 #true permanent=#false\nrewrite \"^/a\"\nrewrite 1 "
              "\"/b\"",
       .block = "rewrite ^/a /b {\n    permanent false\n}\n"},
      {.kdl = "rewrite \"^/(?<id>[0-9]+)$\" \"/item\"",
       .block = "rewrite \"^/(?<id>[0-9]+)$\" /item\n",
       .todos =
           "Directive 'rewrite' may not work correctly, as it uses backtracking regex syntax."},
  };
  check_cases(rows);
}

// The settings of a rewrite are directive names taken from property names.
TEST(AccessHandlers, RewriteSettingsThatAreNotNames) {
  const HandlerCase rows[] = {
      {.kdl = "rewrite \"^/a\" \"/b\" \"stop-\u00e9\"=#true",
       .block = "rewrite ^/a /b {\n    stop-\u00e9 true\n}\n"},
  };
  check_cases(rows);
  // Only a setting that would be written is checked; the skipped node adds
  // no TODO of its own.
  check_unwritable_names("rewrite",
                         "rewrite \"^/(?=a)\" \"/b\" last=#true \"NAME\"=#false\n"
                         "rewrite \"^/c\" \"/d\" \"NAME\"=\"text\"",
                         "rewrite ^/c /d\n");
}

}  // namespace
}  // namespace kdl2vessun_test
