/*
 * Tables of KDL directives for CGI, FastCGI and SCGI, each row pairing the input with the blocks
 * or warnings it should give, all handed to check_cases. Directives that switch a protocol on or
 * name a back end write a block of their own, while extension, interpreter and environment
 * settings gather in one block per protocol.
 */
#include <gtest/gtest.h>

#include "handler_cases.hpp"

namespace kdl2vessun_test {
namespace {

// `cgi #false` writes nothing, while a bare `cgi` and `cgi "on"` both write an empty block. An
// fcgi block may lack a back end, but `fcgi_php 5` and a bare `scgi` leave no output.
TEST(CgiHandlers, SwitchesAndBackendsStandWhereWritten) {
  const HandlerCase rows[] = {
      {.kdl = "cgi #false"},
      {.kdl = "cgi\ncgi #true\ncgi \"on\"", .block = "cgi {\n}\ncgi {\n}\ncgi {\n}\n"},
      {.kdl = "fcgi \"tcp://127.0.0.1:9000\" pass=#false",
       .block = "fcgi {\n    backend tcp://127.0.0.1:9000\n    pass false\n}\n"},
      // The pass flag is on unless the property says false; as argument 0 a
      // string property also names the back end.
      {.kdl = "fcgi\nfcgi pass=\"no\"\nfcgi 5 pass=#true pass=#false",
       .block = "fcgi {\n    pass true\n}\nfcgi {\n    backend no\n    pass true\n}\n"
                "fcgi {\n    pass true\n}\n"},
      {.kdl = "fcgi pass=#false", .block = "fcgi {\n    pass false\n}\n"},
      {.kdl = "fcgi_php \"unix:/run/php-fpm.sock\"\nfcgi_php 5\nscgi \"127.0.0.1:4000\"\nscgi",
       .block = "fcgi_php unix:/run/php-fpm.sock\nscgi 127.0.0.1:4000\n"},
  };
  check_cases(rows);
}

// Settings do not join the block their switch wrote: `cgi` then `cgi_extension` gives an empty cgi
// block and a second one with the extensions. The grouped block comes last even when a setting
// precedes the switch, as with fcgi_environment before fcgi.
TEST(CgiHandlers, SettingsGoToTheGroupedBlockOfTheirProtocol) {
  const HandlerCase rows[] = {
      {.kdl = "cgi\ncgi_extension \".cgi\" \".pl\"",
       .block = "cgi {\n}\ncgi {\n    extension .cgi\n    extension .pl\n}\n"},
      {.kdl = "cgi_extension 5\nfcgi_extension #true"},
      {.kdl = "cgi_interpreter \"/usr/bin/python3\" 3 x=\"y\"\ncgi_interpreter",
       .block = "cgi {\n    interpreter /usr/bin/python3 false y\n    interpreter\n}\n"},
      {.kdl = "fcgi_environment \"APP_ENV\" \"production\"\nfcgi\nfcgi_extension \".php\"",
       .block = "fcgi {\n    pass true\n}\nfcgi {\n    environment APP_ENV production\n    "
                "extension .php\n}\n"},
      {.kdl = "scgi_environment \"SCRIPT_ROOT\" \"/srv/app\"",
       .block = "scgi {\n    environment SCRIPT_ROOT /srv/app\n}\n"},
  };
  check_cases(rows);
}

// Name and value must both be strings, so `1 "x"` and `"A" #false` are dropped like a lone name.
TEST(CgiHandlers, EnvironmentWithoutNameOrValueIsWarnedAbout) {
  const HandlerCase rows[] = {
      {.kdl = "cgi_environment \"PATH\"",
       .warnings =
           "Directive 'cgi_environment' was ignored because it is missing a name or value."},
      {.kdl = "fcgi_environment 1 \"x\"\nscgi_environment \"A\" #false",
       .warnings =
           "Directive 'fcgi_environment' was ignored because it is missing a name or value.\n"
           "Directive 'scgi_environment' was ignored because it is missing a name or value."},
  };
  check_cases(rows);
}

}  // namespace
}  // namespace kdl2vessun_test
