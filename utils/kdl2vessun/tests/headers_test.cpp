#include <gtest/gtest.h>

#include "handler_cases.hpp"

namespace kdl2vessun_test {
namespace {

TEST(HeaderHandlers, ResponseHeaders) {
  const HandlerCase rows[] = {
      {.kdl = "header \"X-Frame-Options\" \"DENY\"\nheader_replace \"X-Frame-Options\" \"DENY\"",
       .block = "header X-Frame-Options DENY\nheader X-Frame-Options DENY\n"},
      {.kdl = "header \"X-Path\" \"{path}\"\n"
              "header \"X-Who\" \"ip={client_ip} port {server_port}\"\n"
              "header \"X-Id\" \"{header:X-Request-ID}\"",
       .block = "header X-Path \"{{request.uri.path}}\"\n"
                "header X-Who \"ip={{remote.ip}} port {{server.port}}\"\n"
                "header X-Id \"{{request.header.x_request_id}}\"\n"},
      {.kdl = "header \"X-Note\" \"{foo} and \\\"{bar}\\\"\"",
       .block = "header X-Note \"{foo} and \\\"{bar}\\\"\"\n",
       .todos =
           "Unknown placeholder {foo} was ignored or kept as-is. Please verify manual conversion.\n"
           "Unknown placeholder {bar} was ignored or kept as-is. Please verify manual conversion."},
      {.kdl = "header_remove \"X-Powered-By\"\nheader_remove 5",
       .block = "header \"-X-Powered-By\"\n"},
  };
  check_cases(rows);
}

TEST(HeaderHandlers, HeaderWithoutNameOrValueIsWarnedAbout) {
  // A number counts as missing here: 5 is no name and 1 is no value, and each warning names its
  // own directive.
  const HandlerCase rows[] = {
      {.kdl = "header \"X-Only-Name\"",
       .warnings = "Directive 'header' was ignored because it is missing a name or value."},
      // The value is converted first, so its TODO comes before the warning.
      {.kdl = "header 5 \"{foo}\"\nheader_replace \"X\" 1",
       .todos =
           "Unknown placeholder {foo} was ignored or kept as-is. Please verify manual conversion.",
       .warnings = "Directive 'header' was ignored because it is missing a name or value.\n"
                   "Directive 'header_replace' was ignored because it is missing a name or value."},
  };
  check_cases(rows);
}

TEST(HeaderHandlers, ServerWideItems) {
  // An error page needs an integer status and a string path. The quoted "500", the lone 502 and
  // the path 7 each break that rule, so one line of four remains.
  const HandlerCase rows[] = {
      {.kdl = "server_administrator_email \"webmaster@example.com\"\nserver_administrator_email",
       .block = "admin_email webmaster@example.com\n"},
      {.kdl =
           "error_page 404 \"/errors/404.html\"\nerror_page \"500\" \"/500.html\"\nerror_page 502\n"
           "error_page 503 7",
       .block = "error_page 404 /errors/404.html\n"},
  };
  check_cases(rows);
}

}  // namespace
}  // namespace kdl2vessun_test
