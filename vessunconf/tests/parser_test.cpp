/*
 * Checks the parser by turning its result into a compact text and comparing that with a table, for
 * valid input and for error messages alike. Other tests look at what the dump does not show, such
 * as positions, list capacities and deep copies, or hand the parser token lists directly. The
 * look-ahead that tells a host header from a directive is compared with a plain scan over random
 * tokens, and long or deep inputs check that it and the nesting bound hold at size.
 */
#include "vessunconf/parser.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../src/parser_state.hpp"
#include "tree_dump.hpp"

namespace vessunconf {
namespace {

// Gives either the dumped tree or the error message with a prefix, so one table column can expect
// both outcomes.
std::string parse(const std::string& text) {
  auto result = parse_text(text);
  if (!result.ok()) {
    return "error: " + to_string(result.error());
  }
  return testing::dump(result.value());
}

struct Case {
  std::string input;
  std::string tree;
};

// Uses EXPECT, so one wrong row does not hide the rows after it; the trace names the input of the
// row that failed.
void run_table(const std::vector<Case>& cases) {
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::visible(row.input));
    EXPECT_EQ(parse(row.input), row.tree);
  }
}

// In the dumped trees H is a host block, S a snippet, M a match block and C a comment on its own
// line. Floats carry an f, $ marks a variable, and |tc 0:"# t" is a trailing comment kept for
// statement 0. The comment after a bare block and the one inside a match block leave no trace in
// the tree. The empty first row expects an empty document from an empty text.
TEST(Parser, Statements) {
  run_table({
      {},
      {.input = "root /var/www", .tree = "root(\"/var/www\")"},
      {.input = "x 1 2", .tree = "x(1,2)"},
      {.input = "x", .tree = "x()"},
      // At the top level a word before "{" is a host header.
      {.input = "x {}", .tree = "H[n(x)]{}"},
      {.input = "a { b 1; c { d {} } }", .tree = "H[n(a)]{b(1); c(){d(){}}}"},
      {.input = "a 1 { }", .tree = "H[a>n(1)]{}"},
      {.input = "a \"1\" { b }", .tree = "a(\"1\"){b()}"},
      {.input = "a 1; b 2;; c", .tree = "a(1); b(2); c()"},
      {.input = "a 1 # note", .tree = "a(1) \"# note\" |tc 0:\"# note\""},
      {.input = "{ a 1 } # note", .tree = "{a(1)}"},
      {.input = "snippet s { } # note", .tree = "S s{} \"# note\" |tc 0:\"# note\""},
      {.input = "snippet s { a }\n", .tree = "S s{a()}"},
      {.input = "match m {\n a == b\n # c\n}", .tree = "M m{$a == \"b\"}"},
      {.input = "match m { a == b; }", .tree = "M m{$a == \"b\"}"},
      {.input = "match m {\n a.b != 5\n c ~ ^/x$\n d !~ r\"y\"\n e in f\n g.h in 1.5\n}",
       .tree = "M m{$a|b != 5; $c ~ \"^/x$\"; $d !~ \"y\"; $e in \"f\"; $g|h in f1.5}"},
      {.input = "match m { \"q\" == a.b.c }", .tree = "M m{\"q\" == \"a.b.c\"}"},
      // A line break ends value context, so the "." is dropped.
      {.input = "match m {\n a\n .b == c\n}",
       .tree = "error: Parse error at line 3, column 3: Invalid operator"},
      {.input = "match m {} # t", .tree = "M m{} \"# t\" |tc 0:\"# t\""},
      {.input = "# only", .tree = "C\"# only\""},
      {.input = "a \"\" {\n# inner\n}", .tree = "a(\"\"){C\"# inner\"}"},
  });
}

// An entry such as |blank 1:3 means three blank lines before the statement with index 1, counted
// from zero within its block. Blank lines at the end of the text, in an empty block, or between
// the two leading comments of the first row leave no entry. A comment on its own line takes an
// index like any statement, which is why root has index 2 there.
TEST(Parser, BlankLinesAndComments) {
  run_table({
      {.input = "# a\n\n# b\n\nroot x", .tree = "C\"# a\"; C\"# b\"; root(\"x\") |blank 2:1"},
      {.input = "a 1\n\n# c\nb 2", .tree = "a(1); C\"# c\"; b(2) |blank 1:1"},
      {.input = "a 1\n\n\n\nb 2\n\n\n", .tree = "a(1); b(2) |blank 1:3"},
      {.input = "a {\n  b\n\n  c # t\n\n  # d\n}",
       .tree = "H[n(a)]{b(); c() \"# t\"; C\"# d\" |blank 1:1 2:1 |tc 1:\"# t\"}"},
      {.input = "a\n\n;\nb", .tree = "a(); b() |blank 1:1"},
      {.input = "{\n\n}", .tree = "{}"},
      {.input = "x 1\n\n# end\n", .tree = "x(1); C\"# end\" |blank 1:1"},
  });
}

// Two words on one line become a label and a host, so "a b {" gives a>n(b), while a line break
// between them gives two hosts. Inside a block the same words are directives: "x 5" followed by
// "a.b {" is one header at the top level but two statements within a. Four valid numbers make an
// IPv4 address, whereas 1.2.3.x falls back to a name with four labels.
TEST(Parser, TopLevelHostHeaders) {
  run_table({
      {.input = "* { }", .tree = "H[*]{}"},
      {.input = "*:8080 { }", .tree = "H[*:8080]{}"},
      {.input = "1.2.3.4:80 { }", .tree = "H[v4(1.2.3.4):80]{}"},
      {.input = "1.2.3.x { }", .tree = "H[n(1|2|3|x)]{}"},
      {.input = "[::1]:8443 { }", .tree = "H[v6(::1):8443]{}"},
      {.input = "[zz] { }", .tree = "H[n(zz)]{}"},
      {.input = "a.b c.d { x 1 }", .tree = "H[n(a|b),n(c|d)]{x(1)}"},
      {.input = "a b { }", .tree = "H[a>n(b)]{}"},
      {.input = "a, b { }", .tree = "H[a>n(b)]{}"},
      {.input = "a.b:8080 { }", .tree = "H[n(a|b):8080]{}"},
      {.input = "example.com { root /srv } # t",
       .tree = "H[n(example|com)]{root(\"/srv\")} \"# t\" |tc 0:\"# t\""},
      {.input = "a [::1] { }", .tree = "H[a>v6(::1)]{}"},
      {.input = "a\nb { }", .tree = "H[n(a),n(b)]{}"},
      {.input = "x 5\na.b {\n}", .tree = "H[x>n(5),n(a|b)]{}"},
      {.input = "a {\n x 5\n a.b {\n }\n}", .tree = "H[n(a)]{x(5); a(\".b\"){}}"},
      {.input = "match.x { }", .tree = "M x{}"},
      {.input = "x.match { }", .tree = "H[n(x|match)]{}"},
      {.input = "a 1:2 { }", .tree = "H[a>n(1):2]{}"},
      {.input = "[2001:db8::1.2.3.4] { }", .tree = "H[v6(2001:db8::102:304)]{}"},
      {.input = "[a b] 80 { }", .tree = "H[n(ab):80]{}"},
      {.input = "a.b.c.d.e { }", .tree = "H[n(a|b|c|d|e)]{}"},
      {.input = "x 1 2\n", .tree = "x(1,2)"},
      {.input = "x [a] { }", .tree = "H[x>n(a)]{}"},
      {.input = "x\ny {\n}", .tree = "H[n(x),n(y)]{}"},
  });
}

// A double colon may stand for a single zero group, so 1:2:3:4:5:6:7:: is valid, but after eight
// full groups it is refused. The error column is that of the token after the closing bracket:
// [12345::] fills columns 1 to 9, and the brace after the space is at column 11.
TEST(Parser, Ipv6Hosts) {
  const std::string bad = "error: Parse error at line 1, column 1";
  run_table({
      {.input = "[::] { }", .tree = "H[v6(::)]{}"},
      {.input = "[1:2:3:4:5:6:7:8] { }", .tree = "H[v6(1:2:3:4:5:6:7:8)]{}"},
      {.input = "[1:2:3:4:5:6:7::] { }", .tree = "H[v6(1:2:3:4:5:6:7:0)]{}"},
      {.input = "[::2:3:4:5:6:7:8] { }", .tree = "H[v6(0:2:3:4:5:6:7:8)]{}"},
      {.input = "[FE80::AbCd] { }", .tree = "H[v6(fe80::abcd)]{}"},
      {.input = "[::ffff:1.2.3.4]:80 { }", .tree = "H[v6(::ffff:1.2.3.4):80]{}"},
      {.input = "[1::2::3] { }",
       .tree = "error: Parse error at line 1, column 11: Invalid IPv6 address"},
      {.input = "[1:2:3:4:5:6:7:8:9] { }",
       .tree = "error: Parse error at line 1, column 21: Invalid IPv6 address"},
      {.input = "[1:2:3:4:5:6:7:8::] { }",
       .tree = "error: Parse error at line 1, column 21: Invalid IPv6 address"},
      {.input = "[1:2:3:4:5:6:7] { }",
       .tree = "error: Parse error at line 1, column 17: Invalid IPv6 address"},
      {.input = "[12345::] { }",
       .tree = "error: Parse error at line 1, column 11: Invalid IPv6 address"},
      {.input = "[::1.2.3] { }",
       .tree = "error: Parse error at line 1, column 11: Invalid IPv6 address"},
      {.input = "[::01.2.3.4] { }",
       .tree = "error: Parse error at line 1, column 14: Invalid IPv6 address"},
      {.input = "[1.2.3.4::] { }",
       .tree = "error: Parse error at line 1, column 13: Invalid IPv6 address"},
      {.input = "[:1::] { }",
       .tree = "error: Parse error at line 1, column 8: Invalid IPv6 address"},
      {.input = "[fe80::1%eth0] { }",
       .tree = "error: Parse error at line 1, column 16: Invalid IPv6 address"},
  });
}

// The integers accepted here run from -(2^63 - 1) to 2^63 - 1. 9007199254740993 is 2^53 + 1,
// halfway between two doubles, and rounds to the even one, ...992. Whitespace within brackets is
// dropped, so a[b c] becomes a[bc], and a number after a bracketed word is joined with a colon, so
// [a] 5 becomes [a]:5. Digits with more than one dot, such as 1.5.2, are a string.
TEST(Parser, Values) {
  run_table({
      {.input = "x 1.5", .tree = "x(f1.5)"},
      {.input = "x -1.5", .tree = "x(f-1.5)"},
      {.input = "x 1 .5", .tree = "x(f1.5)"},
      // The whole decimal is rounded once: 1.14 stays 1.14.
      {.input = "x 1.14 0.1 2.675 -0.0 0.3", .tree = "x(f1.14,f0.1,f2.675,f-0,f0.3)"},
      {.input = "x 9007199254740993.0 0.30000000000000004",
       .tree = "x(f9007199254740992,f0.30000000000000004)"},
      {.input = "x 0.000000000000000000001 123456789.987654321",
       .tree = "x(f1e-21,f123456789.98765433)"},
      // Fifteen digits in all and sixteen, either side of the short reading.
      {.input = "x 12345678901.2345 123456789012.3456 999999999999999.9 1.000000000000001 007.50",
       .tree =
           "x(f12345678901.2345,f123456789012.3456,f999999999999999.9,f1.000000000000001,f7.5)"},
      {.input = "x 10.0.0.1", .tree = "x(\"10.0.0.1\")"},
      {.input = "x 1.5.2", .tree = "x(\"1.5.2\")"},
      {.input = "x 1 .a", .tree = "x(\"1\",\".a\")"},
      {.input = "x 9223372036854775807", .tree = "x(9223372036854775807)"},
      {.input = "x -9223372036854775807", .tree = "x(-9223372036854775807)"},
      {.input = "x 9223372036854775807.9223372036854775807", .tree = "x(f9223372036854775808)"},
      {.input = "x 5 [a]", .tree = "x(5,\"[a]\")"},
      {.input = "x a[b c]", .tree = "x(\"a[bc]\")"},
      {.input = "x \"p\" [0]", .tree = "x(\"p[0]\")"},
      {.input = "x [::1]:8080", .tree = "x(\"[::1]:8080\")"},
      {.input = "x [a] 5", .tree = "x(\"[a]:5\")"},
      {.input = "x [a] b 5", .tree = "x(\"[a]\"); b(5)"},
      {.input = "x [a] 5 b.c 6", .tree = "x(\"[a]:5b.c6\")"},
      {.input = "x [a", .tree = "x(\"[a\")"},
      {.input = "x r\"p\"[1] 2", .tree = "x(\"p[1]:2\")"},
      {.input = "x \"a{{ b.c }}d\"", .tree = "x(i[\"a\",{b|c},\"d\"])"},
      {.input = "x \"{{}}\" \"{{a.}}\" \"{{a}}{{b}}\"", .tree = "x(i[{}],i[{a|}],i[{a},{b}])"},
      {.input = "x r\"{{b\"", .tree = "x(\"{{b\")"},
      {.input = "x {{ a.b }}", .tree = "x(i[{a|b}])"},
      {.input = "x {{ }}", .tree = "x(i[{}])"},
      {.input = "x {{ a .b.c }}", .tree = "x(i[{a|b|c}])"},
      {.input = "x true \"true\"", .tree = "x(true,\"true\")"},
      {.input = "x \"a\" 'b'", .tree = "x(\"a\",\"'b'\")"},
  });
}

TEST(Parser, Positions) {
  // The quoted strings keep a and b directives: a quoted token after a word ends the look-ahead
  // before it reaches a brace. Without them the words up to the brace would be read as host
  // headers.
  auto result = parse_text(
      "a 1 \"s\"\n  b \"q\" {\n    c {{ x }} [y]\n  }\nm.n:80 {\n}\nmatch q {\n  p == 2\n}");
  // The checks below call value() and index into the statements, so the test has to stop here on
  // an error.
  ASSERT_TRUE(result.ok()) << to_string(result.error());
  const Document& doc = result.value();
  ASSERT_EQ(doc.statements.size(), 4u);
  // std::get throws when the variant holds another type, so these lines also check the kind of
  // each statement and value.
  const auto& a = std::get<statement::Directive>(doc.statements[0].kind);
  EXPECT_EQ(a.line, 1u);
  EXPECT_EQ(a.column, 1u);
  EXPECT_EQ(std::get<value::Integer>(a.args[0]).column, 3u);
  EXPECT_EQ(std::get<value::String>(a.args[1]).column, 5u);
  const auto& b = std::get<statement::Directive>(doc.statements[1].kind);
  EXPECT_EQ(b.line, 2u);
  EXPECT_EQ(b.column, 3u);
  // A block is placed at its opening brace, not at its first statement: in the second line the
  // brace follows two spaces, b and "q", which puts it at column 9.
  EXPECT_EQ(b.nested_block->line, 2u);
  EXPECT_EQ(b.nested_block->column, 9u);
  const auto& c = std::get<statement::Directive>(b.nested_block->statements[0].kind);
  // An interpolation is placed at the first of its two opening braces, and the bracketed string
  // below at its opening bracket, not at the word inside.
  EXPECT_EQ(std::get<value::InterpolatedString>(c.args[0]).column, 7u);
  EXPECT_EQ(std::get<value::String>(c.args[1]).column, 15u);
  const auto& host = std::get<statement::HostBlock>(doc.statements[2].kind);
  EXPECT_EQ(host.line, 5u);
  EXPECT_EQ(host.hosts[0].column, 1u);
  EXPECT_EQ(host.nested_block->column, 8u);
  const auto& match = std::get<statement::MatchBlock>(doc.statements[3].kind);
  EXPECT_EQ(match.line, 7u);
  EXPECT_EQ(match.conditions[0].line, 8u);
  EXPECT_EQ(match.conditions[0].column, 3u);
  EXPECT_EQ(std::get<operand::Integer>(match.conditions[0].right).column, 8u);
}

// An error at the end of the text points just past the last character, so "a {" reports column 4.
// A bad port is reported at its colon, not at its digits. The fraction of a float is bound like an
// integer of its own: 1.9223372036854775808 is refused because the part after the dot exceeds 2^63
// - 1. Control characters of a quoted text appear escaped in the message, while the accented
// letter stays as it is.
TEST(Parser, Errors) {
  // The common end of the messages for a token that cannot start a statement. It is the same text
  // inside a block as at the top level.
  const std::string unexpected = ", expected 'match', 'identifier', '[', '@', 'number' or '*'";
  run_table({
      {.input = "a 1; # c",
       .tree =
           "error: Parse error at line 1, column 6: Unexpected token TrailingComment" + unexpected},
      {.input = "a {  # note\n}",
       .tree =
           "error: Parse error at line 1, column 6: Unexpected token TrailingComment" + unexpected},
      {.input = "}",
       .tree = "error: Parse error at line 1, column 1: Unexpected token RBrace" + unexpected},
      {.input = "\"x\"",
       .tree =
           "error: Parse error at line 1, column 1: Unexpected token StringQuoted" + unexpected},
      {.input = "5 6",
       .tree = "error: Parse error at line 1, column 1: Unexpected token Number" + unexpected},
      {.input = "a {\n  5\n}",
       .tree = "error: Parse error at line 2, column 3: Unexpected token Number" + unexpected},
      {.input = "a == b",
       .tree = "error: Parse error at line 1, column 3: Unexpected token OpEq" + unexpected},
      {.input = "a {",
       .tree = "error: Parse error at line 1, column 4: Unexpected end of file, expected '}'"},
      {.input = "a {\n b {\n",
       .tree = "error: Parse error at line 3, column 1: Unexpected end of file, expected '}'"},
      {.input = "snippet match {",
       .tree = "error: Parse error at line 1, column 9: Expected identifier, got Match"},
      {.input = "snippet s x",
       .tree = "error: Parse error at line 1, column 11: Expected LBrace, got StringBare"},
      {.input = "match m x",
       .tree = "error: Parse error at line 1, column 9: Expected LBrace, got StringBare"},
      {.input = "a.b c.d", .tree = "a(\".b\",\"c.d\")"},
      {.input = "a.b \"c\" {",
       .tree = "error: Parse error at line 1, column 10: Unexpected end of file, expected '}'"},
      {.input = "1.2 \"c\" {",
       .tree = "error: Parse error at line 1, column 1: Unexpected token Number" + unexpected},
      {.input = "x \"a\"\"b\"",
       .tree = "error: Parse error at line 1, column 6: Values must be separated by whitespace"},
      {.input = "x a,b",
       .tree = "error: Parse error at line 1, column 5: Values must be separated by whitespace"},
      {.input = "match m { a = b }",
       .tree = "error: Parse error at line 1, column 13: Invalid operator"},
      {.input = "match m {\n a == b # c\n}",
       .tree = "error: Parse error at line 2, column 9: Invalid operand"},
      {.input = "match m { a ==",
       .tree = "error: Parse error at line 1, column 15: Invalid operand"},
      {.input = "match m {\n true == a\n}",
       .tree = "error: Parse error at line 2, column 2: Invalid operand"},
      {.input = "match m { 1. == a }",
       .tree = "error: Parse error at line 1, column 11: Invalid number"},
      {.input = "x 1.", .tree = "error: Parse error at line 1, column 3: Invalid number"},
      {.input = "x 9223372036854775808",
       .tree = "error: Parse error at line 1, column 3: Invalid number"},
      {.input = "x -9223372036854775808",
       .tree = "error: Parse error at line 1, column 3: Invalid number"},
      {.input = "x 1.9223372036854775808",
       .tree = "error: Parse error at line 1, column 3: Invalid number"},
      {.input = "x 5[a]",
       .tree = "error: Parse error at line 1, column 3: Invalid bare string: a number cannot be "
               "directly "
               "followed by '[' without whitespace"},
      {.input = "x {{ 5 }}",
       .tree = "error: Parse error at line 1, column 6: Invalid interpolation"},
      {.input = "x {{ a", .tree = "error: Parse error at line 1, column 7: Invalid interpolation"},
      {.input = "x \"a{{b\"",
       .tree = "error: Parse error at line 1, column 3: Expected { ... } pair, got \"{{b\""},
      {.input = "x \"a{{\\n\\t\\\"\\\\\x01\x7f\xc2\x9f\xc3\xa9 }\"",
       .tree = "error: Parse error at line 1, column 3: Expected { ... } pair, got "
               "\"{{\\n\\t\\\"\\\\\\u{1}\\u{7f}\\u{9f}\xc3\xa9 }\""},
      {.input = "1.2.3.400 { }",
       .tree = "error: Parse error at line 1, column 11: Invalid IPv4 address"},
      {.input = "1.2.3.4.5.6 { }", .tree = "H[n(1|2|3|4|5|6)]{}"},
      {.input = "[::g] { }",
       .tree = "error: Parse error at line 1, column 7: Invalid IPv6 address"},
      {.input = "a:b:c { }", .tree = "error: Parse error at line 1, column 2: Invalid port number"},
      {.input = "a:99999 { }",
       .tree = "error: Parse error at line 1, column 2: Invalid port number"},
      {.input = "a: { }", .tree = "error: Parse error at line 1, column 2: Invalid port number"},
      {.input = "a:+80 { }", .tree = "H[n(a):80]{}"},
      {.input = "[a] -1 { }",
       .tree = "error: Parse error at line 1, column 5: Invalid port number"},
      {.input = "a.b [c] { }",
       .tree = "error: Parse error at line 1, column 5: Invalid host label"},
      {.input = "a [b] [c] { }",
       .tree = "error: Parse error at line 1, column 7: Invalid host label"},
      {.input = "[a \"b\"] { }",
       .tree = "error: Parse error at line 1, column 4: Invalid host label"},
      {.input = "a.b true { }",
       .tree = "error: Parse error at line 1, column 5: Expected LBrace, got Boolean"},
      {.input = "x \"a\\q\"",
       .tree = "error: Parse error at line 1, column 5: Invalid escape sequence \\q"},
  });
}

// One thousand levels are allowed and the error names the brace that opens level 1001. With "{ "
// that brace follows 1000 pairs of characters and is at column 2001; with "a {" it is the third
// character after 3000, column 3003.
TEST(Parser, NestingBound) {
  std::string ok;
  for (int i = 0; i < 1000; ++i) {
    ok += "a {\n";
  }
  for (int i = 0; i < 1000; ++i) {
    ok += "}\n";
  }
  EXPECT_TRUE(parse_text(ok).ok());

  const struct {
    std::string open;
    // The large counts go far past the bound and leave the blocks unclosed, so the nesting error
    // has to come before any complaint about a missing closing brace.
    std::size_t count;
    std::string expected;
  } rows[] = {
      {.open = "a {\n",
       .count = 1001,
       .expected =
           "Parse error at line 1001, column 3: Blocks are nested more than 1000 levels deep"},
      {.open = "{ ",
       .count = 100000,
       .expected =
           "Parse error at line 1, column 2001: Blocks are nested more than 1000 levels deep"},
      {.open = "a {",
       .count = 100000,
       .expected =
           "Parse error at line 1, column 3003: Blocks are nested more than 1000 levels deep"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.open);
    std::string text;
    for (std::size_t i = 0; i < row.count; ++i) {
      text += row.open;
    }
    auto result = parse_text(text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(to_string(result.error()), row.expected);
  }
}

// The top-level look-ahead as the language defines it: a fresh scan from the
// statement's first token.
bool scan_host_header(const std::vector<Token>& tokens, std::size_t first) {
  // Quoted strings are left out, as are match and snippet. Those two keywords still count as a
  // preceding word further down, but not as a following one.
  const auto word = [](TokenKind k) {
    return k == TokenKind::Identifier || k == TokenKind::Number || k == TokenKind::StringRaw ||
           k == TokenKind::StringBare || k == TokenKind::Boolean;
  };
  bool in_brackets = false;
  // Returns true on reaching an opening brace and false on the first token that cannot continue
  // the header. For a b { the word b may follow a, and the brace decides; for a "s" { the quoted
  // string ends the scan at its second token.
  for (std::size_t k = first; k < tokens.size(); ++k) {
    const TokenKind kind = tokens[k].kind;
    // Tested before the brackets, so a brace counts even when a bracket is still open.
    if (kind == TokenKind::LBrace) {
      return true;
    }
    if (kind == TokenKind::LBracket || kind == TokenKind::RBracket) {
      // Brackets do not nest: one closing bracket ends the state however many were opened, and a
      // stray one changes nothing.
      in_brackets = kind == TokenKind::LBracket;
      continue;
    }
    // Semicolons and whatever stands between brackets decide nothing, but they still serve as the
    // token before when the next one is judged.
    if (kind == TokenKind::Semicolon || in_brackets) {
      continue;
    }
    // The first token has no predecessor within the statement, and at index 0 the read of tokens[k
    // - 1] would fall outside the list.
    if (k == first) {
      continue;
    }
    const TokenKind before = tokens[k - 1].kind;
    const bool continues = word(before) || before == TokenKind::RBracket ||
                           before == TokenKind::Match || before == TokenKind::Snippet;
    // Only a token right after a word, a closing bracket, match or snippet can end the scan. After
    // other kinds, such as an operator or a comment, any token is passed over.
    if (continues && !word(kind)) {
      return false;
    }
  }
  return false;
}

// The parser is walked through each list once and asked at each position, while the scan starts
// afresh there. Anything the parser keeps from an earlier answer must therefore still agree with a
// scan that remembers nothing. The token kinds are mixed at random, so most lists are not valid
// documents, but the look-ahead has to give its verdict on them as well.
TEST(Parser, HostHeaderLookAheadKeepsItsVerdicts) {
  const TokenKind alphabet[] = {
      TokenKind::Identifier, TokenKind::Number,    TokenKind::StringBare,
      TokenKind::StringRaw,  TokenKind::Boolean,   TokenKind::StringQuoted,
      TokenKind::LBrace,     TokenKind::RBrace,    TokenKind::LBracket,
      TokenKind::RBracket,   TokenKind::Semicolon, TokenKind::Match,
      TokenKind::Snippet,    TokenKind::OpEq,      TokenKind::Comment,
      TokenKind::InterpStart};
  // A fixed seed makes the rounds repeatable, so the round and position printed on a failure lead
  // back to the same token list.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    TokenList list;
    // Lengths run from 0 to 23. A list of length 0 holds the end token alone and makes no
    // comparison.
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) {
      list.tokens.push_back(Token{.kind = alphabet[random() % std::size(alphabet)]});
    }
    list.tokens.push_back(Token{.kind = TokenKind::EOF_});
    // Passed as a const reference, because the scan below goes on reading the same tokens.
    detail::Parser parser(static_cast<const TokenList&>(list));
    // Stops before the end token, where no statement can begin.
    for (std::size_t first = 0; first + 1 < list.tokens.size(); ++first) {
      ASSERT_EQ(parser.is_host_header(), scan_host_header(list.tokens, first))
          << "round " << round << " at " << first;
      // Keeps the parser on the token that first names. Moving by more or less than one token
      // would compare verdicts for different positions.
      parser.advance();
    }
  }
}

// Without a brace, each look-ahead meets nothing but words up to the end of the text. Scanning
// afresh for each of the 100000 directives would visit about 15 billion tokens, as there are three
// to a line, so the parser has to reuse its answer for the test to finish in reasonable time.
TEST(Parser, LongRunOfWordDirectives) {
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    text += "directive" + std::to_string(i) + " on word\n";
  }
  auto directives = parse_text(text);
  ASSERT_TRUE(directives.ok()) << to_string(directives.error());
  EXPECT_EQ(directives.value().statements.size(), 100000u);

  // Line breaks do not stop the look-ahead, so a host header at the end
  // takes every word before it.
  auto host = parse_text(text + "a.b c {\n}\n");
  ASSERT_TRUE(host.ok()) << to_string(host.error());
  ASSERT_EQ(host.value().statements.size(), 1u);
  const auto& block = std::get<statement::HostBlock>(host.value().statements[0].kind);
  // Each of the 100000 lines gives one host, and the last line adds a.b and c. Counting from zero,
  // a.b is therefore at index 100000.
  ASSERT_EQ(block.hosts.size(), 100002u);
  EXPECT_EQ(testing::dump(block.hosts.front()), "on>n(word)");
  EXPECT_EQ(testing::dump(block.hosts[100000]), "n(a|b)");
}

// The parser must stop at the end of the list even when no end token is there. An empty list is an
// empty document, and a single word is a directive without arguments.
TEST(Parser, TokenListWithoutEndStillEnds) {
  EXPECT_TRUE(parse_document(TokenList{}).ok());
  TokenList list;
  list.tokens.push_back(Token{.text = "a", .line = 1, .column = 1, .kind = TokenKind::Identifier});
  auto result = parse_document(list);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(testing::dump(result.value()), "a()");
}

// Built by hand so that a bare string token itself contains the braces. The result has to be a
// literal and an interpolation, as it would be for "a{{b}}" in quotes.
TEST(Parser, BareStringTokenIsSplitLikeAQuotedOne) {
  TokenList list;
  list.tokens = {Token{.text = "x", .line = 1, .column = 1, .kind = TokenKind::Identifier},
                 Token{.text = "a{{b}}",
                       .line = 1,
                       .column = 3,
                       .space_before = true,
                       .kind = TokenKind::StringBare},
                 Token{.line = 1, .column = 9}};
  auto result = parse_document(list);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(testing::dump(result.value()), "x(i[\"a\",{b}])");
}

// The lists of an interpolated string are allocated once at their size: a
// count of the parts that disagreed with the split would show here.
TEST(Parser, InterpolationListsAreSizedOnce) {
  // The inputs cover an interpolation at the start, at the end, between literals and next to
  // another, as well as extra braces on either side and an empty one with no segments.
  for (const std::string text : {"{{a}}", "x{{a.b}}", "{{a}}y", "x{{a.b.c}}y{{d}}z", "{{a}}{{b}}",
                                 "{{{a}}}", "{{ a . b }}}}", "x{{}}"}) {
    SCOPED_TRACE(text);
    // The result has two layers: an error, or an optional list of parts. Both are checked before
    // the list is used, and the second check runs only if the first holds.
    auto parts = detail::split_interpolations(text, 1, 1);
    ASSERT_TRUE(parts.ok() && parts.value().has_value());
    // Room for too few parts would make the vector grow, and room for too many would stay unused;
    // either way the capacity could end up above the size.
    EXPECT_EQ(parts.value()->capacity(), parts.value()->size());
    for (const StringPart& part : *parts.value()) {
      if (const auto* interpolation = std::get_if<Interpolation>(&part)) {
        // The inner list is sized separately from the outer one, so {{a.b.c}} must have room for
        // exactly three segments. Literals have no list to check.
        EXPECT_EQ(interpolation->segments.capacity(), interpolation->segments.size());
      }
    }
  }
}

// Parsing in two steps, tokenize and then parse_document, must give the same document as
// parse_text. The text holds a trailing comment, a blank line and a nested block, so that more
// than plain directives is compared.
TEST(Parser, ParseDocumentMatchesParseText) {
  const std::string text = "a 1 # t\n\nb \"x\" {\n c\n}\n";
  auto tokens = tokenize(text);
  ASSERT_TRUE(tokens.ok());
  auto from_tokens = parse_document(tokens.value());
  auto from_text = parse_text(text);
  ASSERT_TRUE(from_tokens.ok());
  ASSERT_TRUE(from_text.ok());
  EXPECT_EQ(from_tokens.value(), from_text.value());
  // A copy is deep and equal; changing it leaves the original alone.
  Document copy = from_text.value();
  EXPECT_EQ(copy, from_text.value());
  // Index 1 is b, since the comment after a 1 belongs to that statement and is not one itself. If
  // the copy shared its nested block with the original, clearing it would empty both and the two
  // documents would still be equal.
  std::get<statement::Directive>(copy.statements[1].kind).nested_block->statements.clear();
  EXPECT_NE(copy, from_text.value());
}

}  // namespace
}  // namespace vessunconf
