#include <gtest/gtest.h>

#include "handler_cases.hpp"

namespace kdl2vessun_test {
namespace {

// Directives in a nested body are grouped just as at host level, but within that body:
// tls_min_version inside `if` yields a tls block inside the `if`. For error_config the number 404
// becomes the status code, while the string "404" is left out and gives a handle_error without a
// code. An error deep down, as in the last row's if_not, becomes the result for the whole text.
TEST(ConditionHandlers, NestedBlocks) {
  const HandlerCase rows[] = {
      {.kdl = "if \"office\" {\n    root \"/x\"\n    tls_min_version \"TLSv1.3\"\n}",
       .block = "if office {\n    root /x\n    tls {\n        min_version TLSv1.3\n    }\n}\n"},
      // Only a missing children block is an error, not an empty one.
      {.kdl = "if \"c\" {}\nif_not \"c\" {}", .block = "if c {\n}\nif_not c {\n}\n"},
      // Messages of a nested block come in node order with the enclosing
      // block's, each unknown name's TODO and warning at its own place;
      // top-level names and other cases are unknown inside a block.
      {.kdl = "fooo\nif \"c\" {\n    TLS\n    include \"x.kdl\"\n    root 5\n}\nidle_timeout 1",
       .block = "if c {\n}\n",
       .todos = "Unsupported directive: fooo\nUnsupported directive: TLS\nUnsupported directive: "
                "include\n"
                "Unsupported directive: idle_timeout",
       .warnings = "Directive 'fooo' is not supported and was ignored.\n"
                   "Directive 'TLS' is not supported and was ignored.\n"
                   "Directive 'include' is not supported and was ignored.\n"
                   "Directive 'root' was ignored because it is missing a path.\n"
                   "Directive 'idle_timeout' is not supported and was ignored."},
      {.kdl = "error_config 404 {\n    root \"/errors\"\n}\nerror_config \"404\" {}",
       .block = "handle_error 404 {\n    root /errors\n}\nhandle_error {\n}\n"},
      {.kdl = "if 5 {}", .error = "if condition must be a string name"},
      // The name is checked before the children.
      {.kdl = "if 5", .error = "if condition must be a string name"},
      {.kdl = "if \"c\"", .error = "if block must have children"},
      {.kdl = "if_not #true {}", .error = "if_not condition must be a string name"},
      {.kdl = "if_not \"c\"", .error = "if_not block must have children"},
      {.kdl = "error_config 500", .error = "error_config block must have children"},
      {.kdl = "if \"a\" {\n    if \"b\" {\n        if_not \"c\"\n    }\n}",
       .error = "if_not block must have children"},
  };
  check_cases(rows);
}

TEST(ConditionHandlers, MatchBlocks) {
  const HandlerCase rows[] = {
      {.kdl = "condition \"c\"", .block = "match c {\n}\n"},
      {.kdl = "condition \"net\" {\n    is_remote_ip \"10.0.0.1\" \"192.168.1.0\"\n"
              "    is_not_remote_ip 5 #true\n    is_forwarded_for \"203.0.113.9\"\n"
              "    is_not_forwarded_for x=\"a-b\"\n}",
       .block = "match net {\n    remote.ip ~ \\b(?:10\\.0\\.0\\.1|192\\.168\\.1\\.0)\\b\n"
                "    remote.ip !~ \\b(?:)\\b\n"
                "    request.header.x_forwarded_for ~ \\b(?:203\\.0\\.113\\.9)\\b\n"
                "    request.header.x_forwarded_for !~ \\b(?:a\\-b)\\b\n}\n"},
      {.kdl = "condition \"eq\" {\n    is_equal \"{path}\" \"/x\"\n    is_not_equal \"{path}\" "
              "\"/x\"\n"
              "    is_equal \"a{method}\" \"{header:Host}\"\n}",
       .block = "match eq {\n    request.uri.path == /x\n    request.uri.path != /x\n"
                "    \"a{{request.method}}\" ==\n        request.header.host\n}\n"},
      // The placeholder beside a literal "{{" is converted all the same.
      {.kdl = "condition \"z\" {\n    is_equal \"{{z}{path}\" \"v\"\n}",
       .block = "match z {\n    \"{{z}{{request.uri.path}}\" == v\n}\n",
       .todos =
           "Unknown placeholder {{z} was ignored or kept as-is. Please verify manual conversion."},
      {.kdl = "condition \"re\" {\n    is_regex \"{path}\" \"^/a\" case_insensitive=#true\n"
              "    is_regex \"{path}\" \"^/a\" case_insensitive=\"yes\"\n"
              "    is_not_regex \"{path}\" \"^/b\"\n}",
       .block = "match re {\n    request.uri.path ~ (?i)^/a\n    request.uri.path ~ ^/a\n"
                "    request.uri.path !~ ^/b\n}\n"},
      {.kdl = "condition \"lang\" {\n    is_language \"de\"\n    is_rego \"x\"\n    set_constant "
              "\"a\" \"b\"\n"
              "    is_unknown \"z\"\n}",
       .block = "match lang {\n    \"de\" in\n        request.header.accept_language\n}\n",
       .todos = "Directive 'is_rego' was ignored as it is a no-op in Vessun 3.\n"
                "Directive 'set_constant' was ignored as it is a no-op in Vessun 3."},
      // The condition is kept; the TODO warns that it may not match.
      {.kdl = "condition \"bt\" {\n    is_regex \"{path}\" \"^/(?=a)\"\n    is_not_regex "
              "\"{path}\" \"(a)\\\\1\"\n}",
       .block = "match bt {\n    request.uri.path ~ ^/(?=a)\n    request.uri.path !~ (a)\\1\n}\n",
       .todos =
           "Condition 'if_regex' may not work correctly, as it uses backtracking regex syntax.\n"
           "Condition 'if_not_regex' may not work correctly, as it uses backtracking regex "
           "syntax."},
      {.kdl = "condition 5", .error = "condition must be a string name"},
      {.kdl = "condition \"c\" {\n    is_equal \"a\"\n}", .error = "right operand is not a string"},
      {.kdl = "condition \"c\" {\n    is_equal 1 \"a\"\n}",
       .error = "left operand is not a string"},
      {.kdl = "condition \"c\" {\n    is_regex \"{path}\" 5\n}",
       .error = "right operand is not a string"},
      {.kdl = "condition \"c\" {\n    is_language\n}", .error = "right operand is not a string"},
  };
  // A missing operand counts as one that is not a string. The language of is_language is reported
  // as the right operand although the output writes it on the left of `in`.
  check_cases(rows);
}

// A condition's name becomes the name of a match block.
TEST(ConditionHandlers, ConditionNamesThatAreNotNames) {
  // A letter outside ASCII is still part of a plain name, so it is written without quotes.
  const HandlerCase rows[] = {
      {.kdl = "condition \"b\u00fcro\" {\n    is_language \"de\"\n}",
       .block = "match b\u00fcro {\n    \"de\" in\n        request.header.accept_language\n}\n"},
  };
  check_cases(rows);
  // The expected text holds just the match block of `lan`: a condition whose name cannot be
  // written leaves no block behind, and the condition after it is converted all the same.
  check_unwritable_names("condition",
                         "condition \"NAME\" {\n    is_language \"de\"\n}\n"
                         "condition \"lan\" {\n    is_language \"en\"\n}",
                         "match lan {\n    \"en\" in\n        request.header.accept_language\n}\n");
}

// A `use` inside a condition puts the snippet's tests at its own place, so the GET test lands
// between the two languages. The cycle check concerns snippets still being expanded, not those
// seen before: `twice` may use `de` two times, but `a` using `b` using `a` is an error that names
// `a`, the snippet met again.
TEST(ConditionHandlers, SnippetsSplicedIntoConditions) {
  const HandlerCase rows[] = {
      {.kdl =
           "condition \"c\" {\n    is_language \"en\"\n    use \"get\"\n    is_language \"de\"\n}",
       .block =
           "match c {\n    \"en\" in\n        request.header.accept_language\n"
           "    request.method == GET\n    \"de\" in\n        request.header.accept_language\n}\n",
       .prelude = "snippet \"get\" {\n    is_equal \"{method}\" \"GET\"\n}"},
      // Using one snippet twice is no cycle.
      {.kdl = "condition \"c\" {\n    use \"twice\"\n}",
       .block = "match c {\n    \"de\" in\n        request.header.accept_language\n"
                "    \"de\" in\n        request.header.accept_language\n}\n",
       .prelude = "snippet \"de\" {\n    is_language \"de\"\n}\n"
                  "snippet \"twice\" {\n    use \"de\"\n    use \"de\"\n}"},
      {.kdl = "condition \"c\" {\n    use 5\n}", .error = "use directive must have a snippet name"},
      {.kdl = "condition \"c\" {\n    use \"nope\"\n}", .error = "snippet not found: nope"},
      {.kdl = "condition \"c\" {\n    use \"a\"\n}",
       .error = "snippet cycle detected: a",
       .prelude = "snippet \"a\" {\n    use \"b\"\n}\nsnippet \"b\" {\n    use \"a\"\n}"},
  };
  check_cases(rows);
}

// In the first row the snippet's proxy_keepalive and the block's own one are not merged: two proxy
// blocks come out, the snippet's before the header and the enclosing block's at the end. The last
// row shows that a cycle is also found when the inner `use` stands in a nested `if` rather than
// directly in the snippet.
TEST(ConditionHandlers, SnippetsUsedInsideABlock) {
  const HandlerCase rows[] = {
      // The snippet's grouped blocks stay with its statements, apart from
      // those of the enclosing block.
      {.kdl = "use \"common\"\nproxy_keepalive #false\nheader \"X\" \"y\"",
       .block = "root /srv\nproxy {\n    keepalive true\n}\nheader X y\n"
                "proxy {\n    keepalive false\n}\n",
       .prelude = "snippet \"common\" {\n    proxy_keepalive\n    root \"/srv\"\n}"},
      {.kdl = "use \"empty\"\nroot \"/x\"",
       .block = "root /x\n",
       .prelude = "snippet \"empty\" {}"},
      // The name is the first entry's text, a property's too; an entry after
      // a non-string first one is never read.
      {.kdl = "use name=\"s\"",
       .block = "root /s\n",
       .prelude = "snippet \"s\" {\n    root \"/s\"\n}"},
      {.kdl = "use 5 \"s\"",
       .error = "snippet node must have a value",
       .prelude = "snippet \"s\" {\n    root \"/s\"\n}"},
      {.kdl = "use 5", .error = "snippet node must have a value"},
      {.kdl = "use \"nope\"", .error = "snippet not found: nope"},
      {.kdl = "use \"loop\"",
       .error = "snippet cycle detected: loop",
       .prelude = "snippet \"loop\" {\n    if \"c\" {\n        use \"loop\"\n    }\n}"},
  };
  check_cases(rows);
}

TEST(ConditionHandlers, Locations) {
  // The prefix pattern drops trailing slashes, escapes the rest and appends `(?:$|/)`. So /a.b+//
  // becomes ^/a\.b\+(?:$|/), which matches /a.b+ and /a.b+/c but not /a.b+c. For "/" nothing
  // remains before the group, and ^(?:$|/) matches any path that starts with a slash. The numbers
  // #1 and #2 show that a match and its `if` share one name and that two locations get different
  // ones.
  const HandlerCase rows[] = {
      {.kdl = "location \"/api/\" remove_base=#true {\n    root \"/srv/api\"\n}",
       .block = "location /api/ {\n    root /srv/api\n}\n"},
      // Keeping the base path is simulated by a match on the path prefix.
      {.kdl = "location \"/api/\" {\n    root \"/srv/api\"\n}",
       .block = "match vessun2__location_#1 {\n    request.uri.path ~ ^/api(?:$|/)\n}\n"
                "if vessun2__location_#1 {\n    root /srv/api\n}\n",
       .todos = "'location /api/' (with remove_base: false) is simulated using 'if' and 'match' "
                "blocks in "
                "Vessun 3."},
      {.kdl = "location \"/\" remove_base=\"yes\" {}\nlocation \"/a.b+//\" remove_base=#false {}",
       .block = "match vessun2__location_#1 {\n    request.uri.path ~ ^(?:$|/)\n}\n"
                "if vessun2__location_#1 {\n}\n"
                "match vessun2__location_#2 {\n    request.uri.path ~ ^/a\\.b\\+(?:$|/)\n}\n"
                "if vessun2__location_#2 {\n}\n",
       .todos =
           "'location /' (with remove_base: false) is simulated using 'if' and 'match' blocks in "
           "Vessun 3.\n"
           "'location /a.b+//' (with remove_base: false) is simulated using 'if' and 'match' "
           "blocks "
           "in Vessun 3."},
      // Only the first `remove_base` counts.
      {.kdl = "location \"/a\" remove_base=#true remove_base=#false {}",
       .block = "location /a {\n}\n"},
      {.kdl = "location 5 {}", .error = "location condition must be a string name"},
      {.kdl = "location \"/x\" remove_base=#true", .error = "location block must have children"},
      {.kdl = "location \"/x\"", .error = "location block must have children"},
  };
  check_cases(rows);
}

}  // namespace
}  // namespace kdl2vessun_test
