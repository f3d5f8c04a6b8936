/*
 * Tests the helpers that turn KDL values into configuration values: placeholder and log format
 * conversion, regex checks and escaping, durations, operands, and the readers for arguments,
 * properties and flags. Nodes are built by hand with the functions of testing_nodes, so no KDL
 * text is parsed. Placeholder conversion yields either a plain string or a list of parts, and
 * value_to_operand then takes that result further. Most tests are tables whose rows pair an input
 * with the exact result.
 */
#include "translate/values.hpp"

#include <gtest/gtest.h>

#include "test_nodes.hpp"
#include "translate/random.hpp"
#include "vessunconf/printer.hpp"

namespace kdl2vessun {
namespace {

using namespace testing_nodes;
using vessunconf::Interpolation;
using vessunconf::Literal;
using vessunconf::Value;

// One line per part: L(text) or I(a.b.c); S(text) for a plain String.
std::string dump(const Value& value) {
  // A plain String and a list with one literal part print differently, S against L, so the rows
  // also pin down which of the two kinds comes back.
  if (const auto* s = std::get_if<vessunconf::value::String>(&value)) {
    return "S(" + s->text + ")";
  }
  std::string out;
  // Any other kind of value makes std::get throw, which fails the test.
  for (const auto& part : std::get<vessunconf::value::InterpolatedString>(value).parts) {
    if (const auto* literal = std::get_if<Literal>(&part)) {
      out += "L(" + literal->text + ")";
    } else {
      // to_string supplies the double braces itself, hence I({{request.uri.path}}).
      out += "I(" + vessunconf::to_string(part) + ")";
    }
  }
  return out;
}

TEST(ConvertPlaceholders, PartsAndTodos) {
  const struct {
    const char* text;
    const char* parts;
    std::vector<std::string> todos;
  } rows[] = {
      {.text = "", .parts = "S()"},
      {.text = "plain text", .parts = "S(plain text)"},
      {.text = "{path}", .parts = "I({{request.uri.path}})"},
      {.text = "a{path}b", .parts = "L(a)I({{request.uri.path}})L(b)"},
      {.text = "{client_ip_canonical}:{server_port}",
       .parts = "I({{remote.ip}})L(:)I({{server.port}})"},
      {.text = "{header:X-Forwarded-For}", .parts = "I({{request.header.x_forwarded_for}})"},
      {.text = "{header:ÄB.C}", .parts = "I({{request.header.äb.c}})"},
      {.text = "{foo}",
       .parts = "S({foo})",
       .todos = {"Unknown placeholder {foo} was ignored or kept as-is. Please verify manual "
                 "conversion."}},
      {.text = "{foo}{}{path}",
       .parts = "L({foo})L({})I({{request.uri.path}})",
       .todos =
           {"Unknown placeholder {foo} was ignored or kept as-is. Please verify manual conversion.",
            "Unknown placeholder {} was ignored or kept as-is. Please verify manual conversion."}},
      {.text = "{status_code}",
       .parts = "S({status_code})",
       .todos =
           {"Unknown placeholder {status_code} was ignored or kept as-is. Please verify manual "
            "conversion."}},
      {.text = "a{path", .parts = "S(a{path)"},
      // A literal "{{" beside a placeholder stays a part of its own, which
      // no double-quoted argument can hold; without a placeholder the text
      // is a plain string.
      {.text = "{path} {{x", .parts = "I({{request.uri.path}})L( {{x)"},
      {.text = "{{a}{path}",
       .parts = "L({{a})I({{request.uri.path}})",
       .todos = {"Unknown placeholder {{a} was ignored or kept as-is. Please verify manual "
                 "conversion."}},
      {.text = "{{path}}",
       .parts = "S({{path}})",
       .todos = {"Unknown placeholder {{path} was ignored or kept as-is. "
                 "Please verify manual conversion."}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Messages messages;
    EXPECT_EQ(dump(convert_placeholders(row.text, messages)), row.parts);
    EXPECT_EQ(messages.todos, row.todos);
    EXPECT_TRUE(messages.warnings.empty());
  }
}

TEST(ConvertLogFormat, CodesAndDateFormat) {
  // Here status_code is known and becomes %status, although convert_placeholders rejects it.
  // Unknown names vanish rather than stay: "{unknown}" leaves two spaces side by side, and
  // "{{path}}" loses the name "{path" and keeps only the last brace. A date format is copied as it
  // is into %{...}t, so the {path} inside it is not converted; without one the timestamp is %t.
  const struct {
    const char* format;
    std::optional<std::string> date;
    const char* expected;
  } rows[] = {
      {.format =
           "{client_ip} - [{timestamp}] \"{method} {path_and_query} {version}\" {status_code} "
           "{content_length}",
       .date = std::nullopt,
       .expected =
           "%client_ip - [%t] \"%method %path_and_query %version\" %status %content_length"},
      {.format = "[{timestamp}]",
       .date = std::string("%d/%b {path}"),
       .expected = "[%{%d/%b {path}}t]"},
      {.format = "{header:Referer} {auth_user}",
       .date = std::nullopt,
       .expected = "%{Referer}i %auth_user"},
      {.format = "100% {unknown} {scheme}", .date = std::nullopt, .expected = "100%  %scheme"},
      {.format = "{path", .date = std::nullopt, .expected = "{path"},
      {.format = "{{path}}", .date = std::nullopt, .expected = "}"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(convert_log_format(row.format, row.date), row.expected);
  }
}

TEST(UsesBacktrackingRegex, Features) {
  // Lookaheads, named groups and back references count. The test goes by the text rather than the
  // grammar: a doubled backslash before 1 is also reported, while \d and (?:x) are not.
  const struct {
    const char* text;
    bool expected;
  } rows[] = {
      {.text = "^/a(?=b)", .expected = true}, {.text = "(?<name>x)", .expected = true},
      {.text = "(?!x)", .expected = true},    {.text = R"((a)\1)", .expected = true},
      {.text = R"(\\1)", .expected = true},   {.text = "^/static/(.*)$", .expected = false},
      {.text = "(?:x)", .expected = false},   {.text = R"(\d)", .expected = false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(uses_backtracking_regex(row.text), row.expected);
  }
}

TEST(DurationText, StringsAndMilliseconds) {
  // Milliseconds are cut to whole seconds towards zero: 1500 gives 1s, 999 gives 0s and -1500
  // gives -1s. Strings pass unchanged and other kinds give no value. The last row is built from
  // factors because the product, close to the lowest signed 128-bit number, is too large for an
  // integer literal; it shows that nothing is narrowed to 64 bits on the way.
  const struct {
    kdl::Value value;
    std::optional<std::string> expected;
  } rows[] = {
      {.value = integer(1500), .expected = "1s"},
      {.value = integer(999), .expected = "0s"},
      {.value = integer(-1500), .expected = "-1s"},
      {.value = integer(0), .expected = "0s"},
      {.value = str("1m"), .expected = "1m"},
      {.value = true, .expected = std::nullopt},
      {.value = kdl::Null{}, .expected = std::nullopt},
      {.value = 2.5, .expected = std::nullopt},
      {.value = kdl::Integer{-170141183460469231} * kdl::Integer{1000000000000000000} * 1000,
       .expected = "-170141183460469231000000000000000000s"},
  };
  for (const auto& row : rows) {
    auto result = duration_text(row.value);
    // Stopping here on a mismatch is needed, since the lines below dereference row.expected
    // whenever there is a result.
    ASSERT_EQ(result.has_value(), row.expected.has_value());
    if (result) {
      EXPECT_EQ(std::get<vessunconf::value::String>(*result).text, *row.expected);
    }
  }
}

TEST(EscapeRegex, EveryMetaCharacter) {
  // The characters #, &, - and ~ are escaped as well, while slashes, colons, underscores and
  // non-ASCII letters stay as they are.
  EXPECT_EQ(escape_regex(R"(\.+*?()|[]{}^$#&-~)"), R"(\\\.\+\*\?\(\)\|\[\]\{\}\^\$\#\&\-\~)");
  EXPECT_EQ(escape_regex("a/é_b:c"), "a/é_b:c");
}

TEST(Operands, FromValues) {
  // A true first argument puts (?i) in front of the pattern; a value that is not a string gives no
  // operand at all.
  EXPECT_EQ(regex_operand(true, str("^/a")),
            vessunconf::Operand{vessunconf::operand::String{"(?i)^/a"}});
  EXPECT_EQ(regex_operand(false, str("^/a")),
            vessunconf::Operand{vessunconf::operand::String{"^/a"}});
  EXPECT_FALSE(regex_operand(true, integer(1)));
  EXPECT_FALSE(string_operand(true));

  // One lone placeholder becomes a Variable, split at its dots. As soon as text stands beside it,
  // the whole becomes a String with the placeholder written out in double braces.
  Messages messages;
  EXPECT_EQ(value_to_operand(convert_placeholders("{path}", messages)),
            vessunconf::Operand(vessunconf::operand::Variable{{"request", "uri", "path"}}));
  EXPECT_EQ(value_to_operand(convert_placeholders("/x", messages)),
            vessunconf::Operand(vessunconf::operand::String{"/x"}));
  EXPECT_EQ(value_to_operand(convert_placeholders("/x{path}", messages)),
            vessunconf::Operand(vessunconf::operand::String{"/x{{request.uri.path}}"}));
  // An operand is read without interpolation, so a literal "{{" is no
  // reason to leave a placeholder unconverted.
  EXPECT_EQ(value_to_operand(convert_placeholders("{path} {{x", messages)),
            vessunconf::Operand(vessunconf::operand::String{"{{request.uri.path}} {{x"}));
  // A header name that would not read back as a variable path stays text.
  EXPECT_EQ(value_to_operand(convert_placeholders("{header:X-A}", messages)),
            vessunconf::Operand(vessunconf::operand::Variable{{"request", "header", "x_a"}}));
  // The names hold a brace, a space, an empty segment and a hash sign, in that order.
  for (const char* name : {"{header:Ho{s}", "{header:a b}", "{header:a..b}", "{header:a#}"}) {
    SCOPED_TRACE(name);
    const auto operand = value_to_operand(convert_placeholders(name, messages));
    ASSERT_TRUE(operand);
    EXPECT_TRUE(std::holds_alternative<vessunconf::operand::String>(*operand));
  }
  // An empty list of parts is still an operand, the empty string, unlike an integer or a boolean,
  // which give none.
  EXPECT_EQ(value_to_operand(vessunconf::value::InterpolatedString{}),
            vessunconf::Operand(vessunconf::operand::String{""}));
  EXPECT_EQ(value_to_operand(vessunconf::value::InterpolatedString{{Literal{"a"}}}),
            vessunconf::Operand(vessunconf::operand::String{"a"}));
  EXPECT_FALSE(value_to_operand(vessunconf::value::Integer{3}));
  EXPECT_FALSE(value_to_operand(vessunconf::value::Bool{true}));
  EXPECT_TRUE(messages.todos.empty());
}

TEST(ListBuilders, SkipNonStringEntries) {
  // Properties count as entries and an empty string is kept; only the 3 and the null are left out.
  // Starting at position 2 therefore begins with the property p, and a start beyond the five
  // entries gives an empty list instead of failing.
  const kdl::Node n = node("x", {arg(str("a.b")), arg(integer(3)), prop("p", str("c|d")),
                                 arg(kdl::Null{}), arg(str(""))});
  EXPECT_EQ(string_arguments(n.entries), (std::vector<std::string>{"a.b", "c|d", ""}));
  EXPECT_EQ(escaped_arguments(n.entries), (std::vector<std::string>{"a\\.b", "c\\|d", ""}));
  EXPECT_EQ(string_arguments(entries_from(n, 2)), (std::vector<std::string>{"c|d", ""}));
  EXPECT_TRUE(string_arguments(entries_from(n, 9)).empty());
  EXPECT_EQ(string_argument_values(n.entries).size(), 3u);
  EXPECT_EQ(texts_to_values({"q"}), (std::vector<Value>{vessunconf::value::String{"q"}}));
}

TEST(TrimTrailingSlashes, Runs) {
  // The whole run of slashes goes, so "///" ends up empty rather than as a single slash.
  EXPECT_EQ(trim_trailing_slashes("/api//"), "/api");
  EXPECT_EQ(trim_trailing_slashes("///"), "");
  EXPECT_EQ(trim_trailing_slashes("/a/b"), "/a/b");
  EXPECT_EQ(trim_trailing_slashes(""), "");
}

TEST(Reading, ArgumentsCountPropertiesAndFirstPropertyWins) {
  // Positions run over arguments and properties alike: 0 is a="one", 1 is -1, 2 is the second a, 3
  // is once, and 4 is past the end and gives a null pointer.
  const kdl::Node n =
      node("x", {prop("a", str("one")), arg(integer(-1)), prop("a", true), prop("once", false)});
  ASSERT_NE(string_argument(n, 0), nullptr);
  EXPECT_EQ(*string_argument(n, 0), "one");
  EXPECT_EQ(integer_argument(n, 1), -1);
  EXPECT_EQ(bool_argument(n, 2), true);
  EXPECT_EQ(argument(n, 4), nullptr);
  const kdl::Entry* a = find_property(n.entries, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->value, str("one"));
  // Searching from position 1 skips the first a, so the second one is found.
  EXPECT_EQ(find_property(entries_from(n, 1), "a")->value, kdl::Value(true));
  EXPECT_EQ(find_property(n.entries, "b"), nullptr);
  ASSERT_NE(value_text(n), nullptr);
  // Only the first entry is considered: the 5 hides the string after it.
  EXPECT_EQ(value_text(node("y", {arg(integer(5)), arg(str("later"))})), nullptr);
}

TEST(Reading, IntegersKeepTheLow64Bits) {
  // Too large a number wraps instead of being refused: 2^64 + 5 reads as 5, and 2^63 has only the
  // sign bit set, so it reads as INT64_MIN.
  const kdl::Integer big = (kdl::Integer{1} << 64) + 5;
  EXPECT_EQ(integer_argument(node("x", {arg(big)}), 0), 5);
  EXPECT_EQ(integer_argument(node("x", {arg((kdl::Integer{1} << 63))}), 0), INT64_MIN);
  EXPECT_EQ(integer_argument(node("x", {arg(str("5"))}), 0), std::nullopt);
}

TEST(Reading, Flags) {
  // The three readers differ on a bare node: node_flag says true, present_flag says false and
  // flag_value gives nothing. Given an entry, only a false boolean means off, and 0 counts as
  // true. A string is the one kind that flag_value hands on as text instead of turning it into a
  // boolean.
  const struct {
    std::vector<kdl::Entry> entries;
    bool node;
    bool present;
    std::optional<Value> value;
  } rows[] = {
      {.node = true, .present = false, .value = std::nullopt},
      {.entries = {arg(false)},
       .node = false,
       .present = false,
       .value = vessunconf::value::Bool{false}},
      {.entries = {arg(true)},
       .node = true,
       .present = true,
       .value = vessunconf::value::Bool{true}},
      {.entries = {arg(integer(0))},
       .node = true,
       .present = true,
       .value = vessunconf::value::Bool{true}},
      {.entries = {arg(str("x"))},
       .node = true,
       .present = true,
       .value = vessunconf::value::String{"x"}},
  };
  for (const auto& row : rows) {
    const kdl::Node n = node("x", row.entries);
    EXPECT_EQ(node_flag(n), row.node);
    EXPECT_EQ(present_flag(n), row.present);
    EXPECT_EQ(flag_value(n), row.value);
  }
}

TEST(Random, HexNamesHaveNoLeadingZeros) {
  // The fixed seed makes all thousand names the same in each run.
  Random random(42);
  for (int i = 0; i < 1000; ++i) {
    const std::string hex = random.next_hex();
    ASSERT_FALSE(hex.empty());
    ASSERT_LE(hex.size(), 16u);
    // A value of zero is written as "0", the one name that may start with that digit.
    ASSERT_TRUE(hex == "0" || hex[0] != '0');
    ASSERT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  // Two generators seeded by the system must not start with the same number.
  EXPECT_NE(Random::from_os().next(), Random::from_os().next());
}

}  // namespace
}  // namespace kdl2vessun
