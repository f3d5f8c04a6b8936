/*
 * Checks the text that the printer writes for syntax trees, from single values up to whole block
 * bodies. Small helpers build the trees by hand, so the expected texts do not depend on the
 * parser. Some tests compare the output with fixed texts; others also send it through parse_text
 * and compare the result with the tree it came from. Many rows turn on quoting, since the same
 * characters can need quotes in one place and none in another.
 */
#include "vessunconf/printer.hpp"

#include <gtest/gtest.h>

#include "tree_dump.hpp"
#include "vessunconf/parser.hpp"

namespace vessunconf {
namespace {

// The nested argument gives three shapes: without a block the directive ends after its arguments,
// an empty Block still writes "{" and "}" on two lines, and a filled one puts its statements
// between them. The trailing comment stays unset.
Statement directive(std::string name, std::vector<Value> args = {},
                    std::optional<Block> nested = std::nullopt) {
  statement::Directive d;
  d.name = std::move(name);
  d.args = std::move(args);
  d.nested_block = std::move(nested);
  return Statement{std::move(d)};
}

// The blank line and trailing comment maps stay empty; a test that needs entries adds them
// afterwards.
Block block_of(std::vector<Statement> statements) {
  Block block;
  block.statements = std::move(statements);
  return block;
}

// The prefix is left unset, and a test that wants one sets it on the result. Without a port,
// nothing is written after the host.
HostPattern host_pattern(Host host, std::optional<std::uint16_t> port = std::nullopt) {
  HostPattern pattern;
  pattern.host = std::move(host);
  pattern.port_number = port;
  return pattern;
}

// The octets given are the last of the sixteen, so {1} sets only index 15 and makes ::1, and six
// octets start at index 10. Those before them keep their initial value, which must be zero for the
// expected addresses. More than sixteen would wrap the unsigned start index.
IpAddress ipv6(std::initializer_list<std::uint8_t> tail_octets) {
  IpAddress address;
  address.family = IpAddress::Family::V6;
  std::size_t i = 16 - tail_octets.size();
  for (std::uint8_t octet : tail_octets) {
    address.octets[i++] = octet;
  }
  return address;
}

// The texts "true" and "8080" would read back as a Boolean and an integer, so they get quotes, as
// do the empty text, a text with a space and the braces of x{2}. A text with "{{" becomes a raw
// string, since ordinary quotes would let it be read as an interpolation.
TEST(Printer, Values) {
  // The smallest 64-bit integer is among the rows because its magnitude does not fit the signed
  // type, so it cannot be printed by negating it first. The float 3.0 comes out as 3, with nothing
  // to tell it from an integer.
  const struct {
    Value value;
    // This is the printer's output under a second layer of C++ escapes. For the value that holds a
    // real tab and ends in one backslash, the printer writes the tab as a backslash and a t,
    // doubles the last backslash and puts quotes around the whole.
    const char* text;
  } rows[] = {
      {.value = value::Integer{-7}, .text = "-7"},
      {.value = value::Integer{INT64_MIN}, .text = "-9223372036854775808"},
      {.value = value::Float{0.5}, .text = "0.5"},
      {.value = value::Float{3.0}, .text = "3"},
      {.value = value::Bool{true}, .text = "true"},
      {.value = value::String{"/srv/www"}, .text = "/srv/www"},
      {.value = value::String{""}, .text = "\"\""},
      {.value = value::String{"a b"}, .text = "\"a b\""},
      {.value = value::String{"%h [%t] \"%r\""}, .text = "\"%h [%t] \\\"%r\\\"\""},
      {.value = value::String{"^/a(?:$|/)"}, .text = "^/a(?:$|/)"},
      {.value = value::String{"x{2}"}, .text = "\"x{2}\""},
      {.value = value::String{"true"}, .text = "\"true\""},
      {.value = value::String{"8080"}, .text = "\"8080\""},
      {.value = value::String{"tab\there\\"}, .text = "\"tab\\there\\\\\""},
      // Texts that would read back as an operator or an interpolation.
      {.value = value::String{"~http://t"}, .text = "\"~http://t\""},
      {.value = value::String{"==a"}, .text = "\"==a\""},
      {.value = value::String{"!~a"}, .text = "\"!~a\""},
      {.value = value::String{"a~b!=c"}, .text = "a~b!=c"},
      {.value = value::String{"1.5"}, .text = "\"1.5\""},
      {.value = value::String{"127."}, .text = "\"127.\""},
      {.value = value::String{"+1.x"}, .text = "\"+1.x\""},
      {.value = value::String{"-1.x"}, .text = "-1.x"},
      {.value = value::String{"10.0.0.1"}, .text = "10.0.0.1"},
      {.value = value::String{".5"}, .text = ".5"},
      {.value = value::String{"-.5"}, .text = "-.5"},
      {.value = value::String{"http:{{//t"}, .text = "r\"http:{{//t\""},
      {.value = value::String{"{{a}} b"}, .text = "r\"{{a}} b\""},
      {.value = value::InterpolatedString{{Literal{"a\"b"}, Interpolation{{"request", "uri"}}}},
       .text = "\"a\\\"b{{request.uri}}\""},
      {.value = value::InterpolatedString{{Literal{"it's\x01"}}}, .text = "\"it's\x01\""},
      {.value = value::InterpolatedString{{Interpolation{{"request", "header", "a\"b\\"}}}},
       .text = "\"{{request.header.a\\\"b\\\\}}\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(to_string(row.value), row.text);
  }
}

TEST(Printer, OperandsAndConditions) {
  // The loop below changes only op and right, so the variable on the left is written the same way
  // each time. The pattern goes bare in spite of its backslashes and parentheses.
  Condition condition{operand::Variable{{"request", "uri", "path"}}, Operator::Regex,
                      operand::String{"\\b(?:10\\.0\\.0\\.1)\\b"}};
  EXPECT_EQ(to_string(condition), "request.uri.path ~ \\b(?:10\\.0\\.0\\.1)\\b");
  const struct {
    Operator op;
    const char* text;
  } operators[] = {{.op = Operator::Eq, .text = "=="},
                   {.op = Operator::Neq, .text = "!="},
                   {.op = Operator::NotRegex, .text = "!~"},
                   {.op = Operator::In, .text = "in"}};
  for (const auto& row : operators) {
    condition.op = row.op;
    // The space forces quotes, whichever operator stands before the string.
    condition.right = operand::String{"a b"};
    EXPECT_EQ(to_string(condition), std::string("request.uri.path ") + row.text + " \"a b\"");
  }
  // An operand is read without interpolation, so only operator looks matter.
  EXPECT_EQ(to_string(Operand{operand::String{"~x"}}), "\"~x\"");
  // As a directive's argument a text with "{{" is written raw; an operand has no interpolation to
  // avoid, so plain quotes do.
  EXPECT_EQ(to_string(Operand{operand::String{"a{{b"}}), "\"a{{b\"");
  // This text and the next are written bare as values in the test above, but quoted as operands.
  EXPECT_EQ(to_string(Operand{operand::String{"10.0.0.1"}}), "\"10.0.0.1\"");
  EXPECT_EQ(to_string(Operand{operand::String{"-1.x"}}), "\"-1.x\"");
  // At the start of a condition a bare de would be read as a variable, so the string is quoted.
  const Condition string_on_the_left{operand::String{"de"}, Operator::In,
                                     operand::Variable{{"request", "header", "accept_language"}}};
  // After the operator only a line start reads a word as a variable.
  EXPECT_EQ(to_string(string_on_the_left), "\"de\" in\n    request.header.accept_language");
  EXPECT_EQ(to_string(Operand{operand::Integer{5}}), "5");
  EXPECT_EQ(to_string(Operand{operand::Float{2.5}}), "2.5");
  // A single part is written without the quotes of the string around it. That is why the quote in
  // the literal below stays unescaped, while inside a whole interpolated string it gets a
  // backslash.
  EXPECT_EQ(to_string(StringPart{Interpolation{{"remote", "ip"}}}), "{{remote.ip}}");
  EXPECT_EQ(to_string(StringPart{Literal{"a\"b"}}), "a\"b");
}

// Whatever the printer writes for a string must read back as that string:
// texts that the lexer reads as an operator or a float are quoted, and a
// string on the left of a condition nearly always is.
TEST(Printer, StringsReadBackAsTheSameString) {
  // Texts that look like operators or numbers stand beside similar ones such as =a, !a and 1.5.6.
  // Unquoted, 1.50 would come back as a float and lose its last zero.
  const char* texts[] = {"~x",   "!=a",  "==b",   "!~c",       "1.50",           "1.",
                         "-2.5", "+1.0", "1.5.6", "127.0.0.1", "127.0.0.1:4000", ".5",
                         "=a",   "!a",   "de",    "/srv/www",  "a\\b",           "-.5"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::string printed = to_string(directive("x", {value::String{text}}));
    auto parsed = parse_text(printed);
    // An assertion that ends the test, because the lines below take the parsed value and a failed
    // parse has none.
    ASSERT_TRUE(parsed.ok()) << printed << ": " << to_string(parsed.error());
    const auto& d = std::get<statement::Directive>(parsed.value().statements.at(0).kind);
    // One argument means that the text was not split. The type is checked next, since a float or
    // an integer in this place would be a wrong result even if it looked the same in print.
    ASSERT_EQ(d.args.size(), 1u) << printed;
    const auto* string = std::get_if<value::String>(&d.args[0]);
    ASSERT_NE(string, nullptr) << printed;
    EXPECT_EQ(string->text, text) << printed;

    statement::MatchBlock match;
    match.name = "m";
    // The same text stands on both sides because the rules differ: on the left it starts a line,
    // where a bare word would be a variable, and on the right it follows the operator.
    match.conditions.push_back(
        Condition{operand::String{text}, Operator::Eq, operand::String{text}});
    const std::string printed_match = to_string(Statement{match});
    auto parsed_match = parse_text(printed_match);
    ASSERT_TRUE(parsed_match.ok()) << printed_match << ": " << to_string(parsed_match.error());
    const auto& m = std::get<statement::MatchBlock>(parsed_match.value().statements.at(0).kind);
    ASSERT_EQ(m.conditions.size(), 1u);
    const auto* left = std::get_if<operand::String>(&m.conditions[0].left);
    const auto* right = std::get_if<operand::String>(&m.conditions[0].right);
    ASSERT_NE(left, nullptr) << printed_match;
    ASSERT_NE(right, nullptr) << printed_match;
    EXPECT_EQ(left->text, text);
    EXPECT_EQ(right->text, text);
  }
}

TEST(Printer, HostPatterns) {
  IpAddress v4;
  v4.octets = {127, 0, 0, 1};
  HostPattern prefixed = host_pattern(host::Name{{"example", "com"}});
  prefixed.prefix = "http";
  // An IPv6 address is in brackets with or without a port, which keeps its colons apart from the
  // one before the port. In the mapped address the last four octets are written in dotted form.
  const struct {
    HostPattern pattern;
    const char* text;
  } rows[] = {
      {.pattern = host_pattern(host::Name{{"example", "com"}}, 8080), .text = "example.com:8080"},
      {.pattern = host_pattern(host::Address{ipv6({1})}), .text = "[::1]"},
      {.pattern = host_pattern(host::Address{ipv6({0xff, 0xff, 192, 0, 2, 1})}, 443),
       .text = "[::ffff:192.0.2.1]:443"},
      {.pattern = host_pattern(host::Address{v4}, 80), .text = "127.0.0.1:80"},
      {.pattern = host_pattern(host::Wildcard{}, 8080), .text = "*:8080"},
      {.pattern = prefixed, .text = "http example.com"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(to_string(row.pattern), row.text);
  }
}

TEST(Printer, Statements) {
  statement::HostBlock hosts;
  hosts.hosts = {host_pattern(host::Name{{"example", "com"}}, 8080),
                 host_pattern(host::Address{ipv6({1})})};
  // Three levels of directives show the indentation growing by four spaces with each block: 4 for
  // if, 8 for status and 12 for body.
  hosts.nested_block = block_of({directive(
      "if", {value::String{"c"}},
      block_of({directive("status", {value::Integer{404}}, block_of({directive("body")}))}))});
  // Neither entry shows up in the expected text: blank lines are dropped, and a comment that
  // stands only in the block's map is not written. The printer takes a trailing comment from the
  // statement's own field, as match and commented show below.
  hosts.nested_block->blank_lines[0] = 3;
  hosts.nested_block->trailing_comments[0] = "# ignored";

  statement::MatchBlock match;
  match.name = "m";
  // In the second condition the variable goes on a line of its own, four spaces deeper than the
  // condition: 8 in a match at the top level and 12 in one inside a bare block.
  match.conditions = {
      Condition{operand::Variable{{"remote", "ip"}}, Operator::Eq, operand::String{"::1"}},
      Condition{operand::String{"de"}, Operator::In,
                operand::Variable{{"request", "header", "accept_language"}}}};
  match.trailing_comment = "# note";

  statement::SnippetBlock snippet;
  snippet.name = "s";
  snippet.nested_block = block_of({directive("root", {value::String{"/x"}})});

  statement::BareBlock bare;
  // The match is copied here, so its conditions and comment must be set before this line.
  bare.block = block_of({Statement{statement::CommentLine{"# a note"}}, Statement{match}});

  statement::Directive commented;
  commented.name = "etag";
  commented.trailing_comment = "# why";

  const struct {
    Statement statement;
    const char* text;
  } rows[] = {
      {.statement = directive("etag"), .text = "etag"},
      {.statement = directive("tls", {}, Block{}), .text = "tls {\n}"},
      {.statement = Statement{commented}, .text = "etag # why"},
      {.statement = Statement{hosts},
       .text = "example.com:8080, [::1] {\n"
               "    if c {\n"
               "        status 404 {\n"
               "            body\n"
               "        }\n"
               "    }\n"
               "}"},
      {.statement = Statement{match},
       .text = "match m {\n    remote.ip == ::1\n    \"de\" in\n        "
               "request.header.accept_language\n} "
               "# note"},
      {.statement = Statement{snippet}, .text = "snippet s {\n    root /x\n}"},
      {.statement = Statement{bare},
       .text = "{\n    # a note\n    match m {\n        remote.ip == ::1\n"
               "        \"de\" in\n            request.header.accept_language\n    } # note\n}"},
      {.statement = Statement{statement::CommentLine{"# just this"}}, .text = "# just this"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(to_string(row.statement), row.text);
  }
}

TEST(Printer, BlockBodyIndentsEveryLineAndNothingForEmpty) {
  std::string out;
  // An empty block writes nothing, not even a line break, so out is still empty for the next call.
  write_block_body(Block{}, out);
  EXPECT_EQ(out, "");
  // Unlike to_string for a statement, the body ends with a line break, so a closing brace can
  // follow directly.
  write_block_body(block_of({directive("a"), directive("b", {}, block_of({directive("c")}))}), out);
  EXPECT_EQ(out, "    a\n    b {\n        c\n    }\n");
  // Whatever starts a line gets the indentation, even the " {" after an
  // empty name.
  out.clear();
  // Five spaces come before the brace: four of indentation and the one that parts the empty name
  // from "{".
  write_block_body(block_of({directive("", {}, Block{})}), out);
  EXPECT_EQ(out, "     {\n    }\n");
}

// Each condition starts a line of its own, which is the place where the rows with a string on the
// left need it.
Statement match_of(std::vector<Condition> conditions) {
  statement::MatchBlock match;
  match.name = "m";
  match.conditions = std::move(conditions);
  return Statement{std::move(match)};
}

// No nested block is set and the printer writes an empty one, so the expected texts end in "{", a
// line break and "}".
Statement hosts_of(std::vector<HostPattern> hosts) {
  statement::HostBlock block;
  // In the rows below the comma is followed by a line break instead of a space where a name comes
  // after a one-label name, a port or "*", as in a, b:1 and c. After c.d, [a.b] or [::1] a space
  // is enough.
  block.hosts = std::move(hosts);
  return Statement{std::move(block)};
}

// Statements whose plain writing would read back as something else: the
// neighbours of a string, the start of a condition line, a top-level "{"
// after words, and host words that run together. Each is written as shown
// and reads back as the same statement.
TEST(Printer, StatementsReadBackAsThemselves) {
  const auto str = [](std::string text) { return Value{value::String{std::move(text)}}; };
  // This puts the text at the start of a condition line, and right puts it after the operator. On
  // the left "*" may stay bare, while a and /a need quotes.
  const auto left = [](std::string text) {
    return Condition{operand::String{std::move(text)}, Operator::Eq, operand::String{"b"}};
  };
  const auto right = [](std::string text) {
    return Condition{operand::Variable{{"a"}}, Operator::Eq, operand::String{std::move(text)}};
  };
  // A name with one empty label is written "[]", and a name with no labels ".". Brackets also keep
  // the single label a.b from being read as the two labels a and b.
  HostPattern prefixed_empty = host_pattern(host::Name{{""}});
  prefixed_empty.prefix = "a";
  statement::Directive commented;
  commented.name = "x";
  commented.args = {str("\\")};
  commented.trailing_comment = "# c";
  // Neighbours decide the quotes: .5 is quoted after the integer 5 but bare after the float 1.5.
  // With a block at the top level, plain words before "{" would read as hosts, so in the row with
  // a, 1 and b the first string is quoted and b stays bare. An interpolated string has quotes
  // already and serves the same end.
  const struct {
    Statement statement;
    const char* text;
  } rows[] = {
      {.statement = directive("x", {value::Integer{5}, str(".5"), value::Integer{-2}, str(".x")}),
       .text = "x 5 \".5\" -2 \".x\""},
      {.statement = directive("x", {value::Float{1.5}, str(".5"), value::Bool{true}, str(".")}),
       .text = "x 1.5 .5 true ."},
      {.statement = directive("x", {str("\\"), str("a"), str("\\")}), .text = "x \\ a \"\\\\\""},
      {.statement = Statement{commented}, .text = "x \"\\\\\" # c"},
      {.statement = directive("x", {str("{{a}}\\")}), .text = "x r\"{{a}}\\\""},
      {.statement = directive("x", {str("a"), value::Integer{1}, str("b")}, Block{}),
       .text = "x \"a\" 1 b {\n}"},
      {.statement =
           directive("x", {value::InterpolatedString{{Interpolation{{"a"}}}}, str("b")}, Block{}),
       .text = "x \"{{a}}\" b {\n}"},
      {.statement =
           match_of({left("*"), left("a"), left("/a"), right("\\"), right("1.x"), right(".5")}),
       .text = "match m {\n    * == b\n    \"a\" == b\n    \"/a\" == b\n    a == \"\\\\\"\n"
               "    a == \"1.x\"\n    a == .5\n}"},
      {.statement = match_of(
           {Condition{operand::Variable{{"a", "b"}}, Operator::In, operand::Variable{{"c", "d"}}}}),
       .text = "match m {\n    a.b in\n        c.d\n}"},
      {.statement = hosts_of({host_pattern(host::Name{{""}}, 80)}), .text = "[]:80 {\n}"},
      {.statement = hosts_of({prefixed_empty}), .text = "a [] {\n}"},
      {.statement = hosts_of({host_pattern(host::Name{{"a.b"}}), host_pattern(host::Name{{"c"}})}),
       .text = "[a.b], c {\n}"},
      {.statement = hosts_of({host_pattern(host::Name{{"a", "b"}}), host_pattern(host::Name{})}),
       .text = "a.b, . {\n}"},
      {.statement = hosts_of({host_pattern(host::Name{{"a"}}), host_pattern(host::Name{{"b"}}, 1),
                              host_pattern(host::Name{{"c"}})}),
       .text = "a,\nb:1,\nc {\n}"},
      {.statement = hosts_of({host_pattern(host::Wildcard{}), host_pattern(host::Name{{"c"}})}),
       .text = "*,\nc {\n}"},
      {.statement =
           hosts_of({host_pattern(host::Address{ipv6({1})}, 80), host_pattern(host::Name{{"b"}}),
                     host_pattern(host::Name{{"c", "d"}}), host_pattern(host::Name{{"e"}})}),
       .text = "[::1]:80,\nb,\nc.d, e {\n}"},
      {.statement =
           hosts_of({host_pattern(host::Address{ipv6({1})}), host_pattern(host::Name{{"b"}})}),
       .text = "[::1], b {\n}"},
  };
  // An integral float is written as an integer, and reads back as one.
  EXPECT_EQ(to_string(directive("x", {value::Float{2.0}, str(".5")})), "x 2 \".5\"");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(to_string(row.statement), row.text);
    auto parsed = parse_text(to_string(row.statement));
    ASSERT_TRUE(parsed.ok()) << to_string(parsed.error());
    // More than one statement would mean that the text broke apart on reading, and the comparison
    // of the first one alone could miss that.
    ASSERT_EQ(parsed.value().statements.size(), 1u);
    // Dumps are compared and not the statements themselves, since parsed ones carry positions that
    // the hand-built ones do not have.
    EXPECT_EQ(testing::dump(parsed.value().statements[0]), testing::dump(row.statement));
  }
}

// A directive without a block of its own would take a bare block after it as
// its block; a ";" or its trailing comment keeps them apart.
TEST(Printer, SemicolonBeforeABareBlock) {
  statement::Directive commented;
  commented.name = "c";
  commented.trailing_comment = "# t";
  statement::BareBlock bare;
  bare.block = block_of({directive("b", {value::Integer{2}})});
  // The same bare block follows three kinds of directive. After a 1 nothing would keep it apart,
  // so a ";" is written; c has its comment and d its own block, and neither gets one.
  const Block block =
      block_of({directive("a", {value::Integer{1}}), Statement{bare}, Statement{commented},
                Statement{bare}, directive("d", {}, Block{}), Statement{bare}});
  std::string out;
  write_block_body(block, out);
  EXPECT_EQ(out,
            "    a 1;\n    {\n        b 2\n    }\n    c # t\n    {\n        b 2\n    }\n"
            "    d {\n    }\n    {\n        b 2\n    }\n");
  // The body is wrapped in a snippet because it was written without braces and with the
  // indentation of a nested block.
  auto parsed = parse_text("snippet s {\n" + out + "}\n");
  ASSERT_TRUE(parsed.ok()) << to_string(parsed.error());
  const auto& snippet = std::get<statement::SnippetBlock>(parsed.value().statements[0].kind);
  // Six statements must come back. A bare block taken as the block of the directive before it
  // would lower the count, and the loop below relies on equal sizes for its indexes.
  ASSERT_EQ(snippet.nested_block->statements.size(), block.statements.size());
  for (std::size_t i = 0; i < block.statements.size(); ++i) {
    EXPECT_EQ(testing::dump(snippet.nested_block->statements[i]),
              testing::dump(block.statements[i]));
  }
}

}  // namespace
}  // namespace vessunconf
