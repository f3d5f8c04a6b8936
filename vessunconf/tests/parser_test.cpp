#include "vessunconf/parser.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../src/parser_state.hpp"
#include "tree_dump.hpp"

namespace vessunconf {
namespace {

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

void run_table(const std::vector<Case>& cases) {
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::visible(row.input));
    EXPECT_EQ(parse(row.input), row.tree);
  }
}

TEST(Parser, Statements) {
  run_table({
      {"", ""},
      {"root /var/www", "root(\"/var/www\")"},
      {"x 1 2", "x(1,2)"},
      {"x", "x()"},
      // At the top level a word before "{" is a host header.
      {"x {}", "H[n(x)]{}"},
      {"a { b 1; c { d {} } }", "H[n(a)]{b(1); c(){d(){}}}"},
      {"a 1 { }", "H[a>n(1)]{}"},
      {"a \"1\" { b }", "a(\"1\"){b()}"},
      {"a 1; b 2;; c", "a(1); b(2); c()"},
      {"a 1 # note", "a(1) \"# note\" |tc 0:\"# note\""},
      {"{ a 1 } # note", "{a(1)}"},
      {"snippet s { } # note", "S s{} \"# note\" |tc 0:\"# note\""},
      {"snippet s { a }\n", "S s{a()}"},
      {"match m {\n a == b\n # c\n}", "M m{$a == \"b\"}"},
      {"match m { a == b; }", "M m{$a == \"b\"}"},
      {"match m {\n a.b != 5\n c ~ ^/x$\n d !~ r\"y\"\n e in f\n g.h in 1.5\n}",
       "M m{$a|b != 5; $c ~ \"^/x$\"; $d !~ \"y\"; $e in \"f\"; $g|h in f1.5}"},
      {"match m { \"q\" == a.b.c }", "M m{\"q\" == \"a.b.c\"}"},
      // A line break ends value context, so the "." is dropped.
      {"match m {\n a\n .b == c\n}", "error: Parse error at line 3, column 3: Invalid operator"},
      {"match m {} # t", "M m{} \"# t\" |tc 0:\"# t\""},
      {"# only", "C\"# only\""},
      {"a \"\" {\n# inner\n}", "a(\"\"){C\"# inner\"}"},
  });
}

TEST(Parser, BlankLinesAndComments) {
  run_table({
      {"# a\n\n# b\n\nroot x", "C\"# a\"; C\"# b\"; root(\"x\") |blank 2:1"},
      {"a 1\n\n# c\nb 2", "a(1); C\"# c\"; b(2) |blank 1:1"},
      {"a 1\n\n\n\nb 2\n\n\n", "a(1); b(2) |blank 1:3"},
      {"a {\n  b\n\n  c # t\n\n  # d\n}",
       "H[n(a)]{b(); c() \"# t\"; C\"# d\" |blank 1:1 2:1 |tc 1:\"# t\"}"},
      {"a\n\n;\nb", "a(); b() |blank 1:1"},
      {"{\n\n}", "{}"},
      {"x 1\n\n# end\n", "x(1); C\"# end\" |blank 1:1"},
  });
}

TEST(Parser, TopLevelHostHeaders) {
  run_table({
      {"* { }", "H[*]{}"},
      {"*:8080 { }", "H[*:8080]{}"},
      {"1.2.3.4:80 { }", "H[v4(1.2.3.4):80]{}"},
      {"1.2.3.x { }", "H[n(1|2|3|x)]{}"},
      {"[::1]:8443 { }", "H[v6(::1):8443]{}"},
      {"[zz] { }", "H[n(zz)]{}"},
      {"a.b c.d { x 1 }", "H[n(a|b),n(c|d)]{x(1)}"},
      {"a b { }", "H[a>n(b)]{}"},
      {"a, b { }", "H[a>n(b)]{}"},
      {"a.b:8080 { }", "H[n(a|b):8080]{}"},
      {"example.com { root /srv } # t", "H[n(example|com)]{root(\"/srv\")} \"# t\" |tc 0:\"# t\""},
      {"a [::1] { }", "H[a>v6(::1)]{}"},
      {"a\nb { }", "H[n(a),n(b)]{}"},
      {"x 5\na.b {\n}", "H[x>n(5),n(a|b)]{}"},
      {"a {\n x 5\n a.b {\n }\n}", "H[n(a)]{x(5); a(\".b\"){}}"},
      {"match.x { }", "M x{}"},
      {"x.match { }", "H[n(x|match)]{}"},
      {"a 1:2 { }", "H[a>n(1):2]{}"},
      {"[2001:db8::1.2.3.4] { }", "H[v6(2001:db8::102:304)]{}"},
      {"[a b] 80 { }", "H[n(ab):80]{}"},
      {"a.b.c.d.e { }", "H[n(a|b|c|d|e)]{}"},
      {"x 1 2\n", "x(1,2)"},
      {"x [a] { }", "H[x>n(a)]{}"},
      {"x\ny {\n}", "H[n(x),n(y)]{}"},
  });
}

TEST(Parser, Ipv6Hosts) {
  const std::string bad = "error: Parse error at line 1, column 1";
  run_table({
      {"[::] { }", "H[v6(::)]{}"},
      {"[1:2:3:4:5:6:7:8] { }", "H[v6(1:2:3:4:5:6:7:8)]{}"},
      {"[1:2:3:4:5:6:7::] { }", "H[v6(1:2:3:4:5:6:7:0)]{}"},
      {"[::2:3:4:5:6:7:8] { }", "H[v6(0:2:3:4:5:6:7:8)]{}"},
      {"[FE80::AbCd] { }", "H[v6(fe80::abcd)]{}"},
      {"[::ffff:1.2.3.4]:80 { }", "H[v6(::ffff:1.2.3.4):80]{}"},
      {"[1::2::3] { }", "error: Parse error at line 1, column 11: Invalid IPv6 address"},
      {"[1:2:3:4:5:6:7:8:9] { }", "error: Parse error at line 1, column 21: Invalid IPv6 address"},
      {"[1:2:3:4:5:6:7:8::] { }", "error: Parse error at line 1, column 21: Invalid IPv6 address"},
      {"[1:2:3:4:5:6:7] { }", "error: Parse error at line 1, column 17: Invalid IPv6 address"},
      {"[12345::] { }", "error: Parse error at line 1, column 11: Invalid IPv6 address"},
      {"[::1.2.3] { }", "error: Parse error at line 1, column 11: Invalid IPv6 address"},
      {"[::01.2.3.4] { }", "error: Parse error at line 1, column 14: Invalid IPv6 address"},
      {"[1.2.3.4::] { }", "error: Parse error at line 1, column 13: Invalid IPv6 address"},
      {"[:1::] { }", "error: Parse error at line 1, column 8: Invalid IPv6 address"},
      {"[fe80::1%eth0] { }", "error: Parse error at line 1, column 16: Invalid IPv6 address"},
  });
}

TEST(Parser, Values) {
  run_table({
      {"x 1.5", "x(f1.5)"},
      {"x -1.5", "x(f-1.5)"},
      {"x 1 .5", "x(f1.5)"},
      // The whole decimal is rounded once: 1.14 stays 1.14.
      {"x 1.14 0.1 2.675 -0.0 0.3", "x(f1.14,f0.1,f2.675,f-0,f0.3)"},
      {"x 9007199254740993.0 0.30000000000000004", "x(f9007199254740992,f0.30000000000000004)"},
      {"x 0.000000000000000000001 123456789.987654321", "x(f1e-21,f123456789.98765433)"},
      {"x 10.0.0.1", "x(\"10.0.0.1\")"},
      {"x 1.5.2", "x(\"1.5.2\")"},
      {"x 1 .a", "x(\"1\",\".a\")"},
      {"x 9223372036854775807", "x(9223372036854775807)"},
      {"x -9223372036854775807", "x(-9223372036854775807)"},
      {"x 9223372036854775807.9223372036854775807", "x(f9223372036854775808)"},
      {"x 5 [a]", "x(5,\"[a]\")"},
      {"x a[b c]", "x(\"a[bc]\")"},
      {"x \"p\" [0]", "x(\"p[0]\")"},
      {"x [::1]:8080", "x(\"[::1]:8080\")"},
      {"x [a] 5", "x(\"[a]:5\")"},
      {"x [a] b 5", "x(\"[a]\"); b(5)"},
      {"x [a] 5 b.c 6", "x(\"[a]:5b.c6\")"},
      {"x [a", "x(\"[a\")"},
      {"x r\"p\"[1] 2", "x(\"p[1]:2\")"},
      {"x \"a{{ b.c }}d\"", "x(i[\"a\",{b|c},\"d\"])"},
      {"x \"{{}}\" \"{{a.}}\" \"{{a}}{{b}}\"", "x(i[{}],i[{a|}],i[{a},{b}])"},
      {"x r\"{{b\"", "x(\"{{b\")"},
      {"x {{ a.b }}", "x(i[{a|b}])"},
      {"x {{ }}", "x(i[{}])"},
      {"x {{ a .b.c }}", "x(i[{a|b|c}])"},
      {"x true \"true\"", "x(true,\"true\")"},
      {"x \"a\" 'b'", "x(\"a\",\"'b'\")"},
  });
}

TEST(Parser, Positions) {
  auto result = parse_text(
      "a 1 \"s\"\n  b \"q\" {\n    c {{ x }} [y]\n  }\nm.n:80 {\n}\nmatch q {\n  p == 2\n}");
  ASSERT_TRUE(result.ok()) << to_string(result.error());
  const Document& doc = result.value();
  ASSERT_EQ(doc.statements.size(), 4u);
  const auto& a = std::get<statement::Directive>(doc.statements[0].kind);
  EXPECT_EQ(a.line, 1u);
  EXPECT_EQ(a.column, 1u);
  EXPECT_EQ(std::get<value::Integer>(a.args[0]).column, 3u);
  EXPECT_EQ(std::get<value::String>(a.args[1]).column, 5u);
  const auto& b = std::get<statement::Directive>(doc.statements[1].kind);
  EXPECT_EQ(b.line, 2u);
  EXPECT_EQ(b.column, 3u);
  EXPECT_EQ(b.nested_block->line, 2u);
  EXPECT_EQ(b.nested_block->column, 9u);
  const auto& c = std::get<statement::Directive>(b.nested_block->statements[0].kind);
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

TEST(Parser, Errors) {
  const std::string unexpected = ", expected 'match', 'identifier', '[', '@', 'number' or '*'";
  run_table({
      {"a 1; # c",
       "error: Parse error at line 1, column 6: Unexpected token TrailingComment" + unexpected},
      {"a {  # note\n}",
       "error: Parse error at line 1, column 6: Unexpected token TrailingComment" + unexpected},
      {"}", "error: Parse error at line 1, column 1: Unexpected token RBrace" + unexpected},
      {"\"x\"",
       "error: Parse error at line 1, column 1: Unexpected token StringQuoted" + unexpected},
      {"5 6", "error: Parse error at line 1, column 1: Unexpected token Number" + unexpected},
      {"a {\n  5\n}",
       "error: Parse error at line 2, column 3: Unexpected token Number" + unexpected},
      {"a == b", "error: Parse error at line 1, column 3: Unexpected token OpEq" + unexpected},
      {"a {", "error: Parse error at line 1, column 4: Unexpected end of file, expected '}'"},
      {"a {\n b {\n",
       "error: Parse error at line 3, column 1: Unexpected end of file, expected '}'"},
      {"snippet match {", "error: Parse error at line 1, column 9: Expected identifier, got Match"},
      {"snippet s x", "error: Parse error at line 1, column 11: Expected LBrace, got StringBare"},
      {"match m x", "error: Parse error at line 1, column 9: Expected LBrace, got StringBare"},
      {"a.b c.d", "a(\".b\",\"c.d\")"},
      {"a.b \"c\" {",
       "error: Parse error at line 1, column 10: Unexpected end of file, expected '}'"},
      {"1.2 \"c\" {",
       "error: Parse error at line 1, column 1: Unexpected token Number" + unexpected},
      {"x \"a\"\"b\"",
       "error: Parse error at line 1, column 6: Values must be separated by whitespace"},
      {"x a,b", "error: Parse error at line 1, column 5: Values must be separated by whitespace"},
      {"match m { a = b }", "error: Parse error at line 1, column 13: Invalid operator"},
      {"match m {\n a == b # c\n}", "error: Parse error at line 2, column 9: Invalid operand"},
      {"match m { a ==", "error: Parse error at line 1, column 15: Invalid operand"},
      {"match m {\n true == a\n}", "error: Parse error at line 2, column 2: Invalid operand"},
      {"match m { 1. == a }", "error: Parse error at line 1, column 11: Invalid number"},
      {"x 1.", "error: Parse error at line 1, column 3: Invalid number"},
      {"x 9223372036854775808", "error: Parse error at line 1, column 3: Invalid number"},
      {"x -9223372036854775808", "error: Parse error at line 1, column 3: Invalid number"},
      {"x 1.9223372036854775808", "error: Parse error at line 1, column 3: Invalid number"},
      {"x 5[a]",
       "error: Parse error at line 1, column 3: Invalid bare string: a number cannot be directly "
       "followed by '[' without whitespace"},
      {"x {{ 5 }}", "error: Parse error at line 1, column 6: Invalid interpolation"},
      {"x {{ a", "error: Parse error at line 1, column 7: Invalid interpolation"},
      {"x \"a{{b\"", "error: Parse error at line 1, column 3: Expected { ... } pair, got \"{{b\""},
      {"x \"a{{\\n\\t\\\"\\\\\x01\x7f\xc2\x9f\xc3\xa9 }\"",
       "error: Parse error at line 1, column 3: Expected { ... } pair, got "
       "\"{{\\n\\t\\\"\\\\\\u{1}\\u{7f}\\u{9f}\xc3\xa9 }\""},
      {"1.2.3.400 { }", "error: Parse error at line 1, column 11: Invalid IPv4 address"},
      {"1.2.3.4.5.6 { }", "H[n(1|2|3|4|5|6)]{}"},
      {"[::g] { }", "error: Parse error at line 1, column 7: Invalid IPv6 address"},
      {"a:b:c { }", "error: Parse error at line 1, column 2: Invalid port number"},
      {"a:99999 { }", "error: Parse error at line 1, column 2: Invalid port number"},
      {"a: { }", "error: Parse error at line 1, column 2: Invalid port number"},
      {"a:+80 { }", "H[n(a):80]{}"},
      {"[a] -1 { }", "error: Parse error at line 1, column 5: Invalid port number"},
      {"a.b [c] { }", "error: Parse error at line 1, column 5: Invalid host label"},
      {"a [b] [c] { }", "error: Parse error at line 1, column 7: Invalid host label"},
      {"[a \"b\"] { }", "error: Parse error at line 1, column 4: Invalid host label"},
      {"a.b true { }", "error: Parse error at line 1, column 5: Expected LBrace, got Boolean"},
      {"x \"a\\q\"", "error: Parse error at line 1, column 5: Invalid escape sequence \\q"},
  });
}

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
    std::size_t count;
    std::string expected;
  } rows[] = {
      {"a {\n", 1001,
       "Parse error at line 1001, column 3: Blocks are nested more than 1000 levels deep"},
      {"{ ", 100000,
       "Parse error at line 1, column 2001: Blocks are nested more than 1000 levels deep"},
      {"a {", 100000,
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
  const auto word = [](TokenKind k) {
    return k == TokenKind::Identifier || k == TokenKind::Number || k == TokenKind::StringRaw ||
           k == TokenKind::StringBare || k == TokenKind::Boolean;
  };
  bool in_brackets = false;
  for (std::size_t k = first; k < tokens.size(); ++k) {
    const TokenKind kind = tokens[k].kind;
    if (kind == TokenKind::LBrace) {
      return true;
    }
    if (kind == TokenKind::LBracket || kind == TokenKind::RBracket) {
      in_brackets = kind == TokenKind::LBracket;
      continue;
    }
    if (kind == TokenKind::Semicolon || in_brackets) {
      continue;
    }
    if (k == first) {
      continue;
    }
    const TokenKind before = tokens[k - 1].kind;
    const bool continues = word(before) || before == TokenKind::RBracket ||
                           before == TokenKind::Match || before == TokenKind::Snippet;
    if (continues && !word(kind)) {
      return false;
    }
  }
  return false;
}

TEST(Parser, HostHeaderLookAheadKeepsItsVerdicts) {
  const TokenKind alphabet[] = {
      TokenKind::Identifier, TokenKind::Number,    TokenKind::StringBare,
      TokenKind::StringRaw,  TokenKind::Boolean,   TokenKind::StringQuoted,
      TokenKind::LBrace,     TokenKind::RBrace,    TokenKind::LBracket,
      TokenKind::RBracket,   TokenKind::Semicolon, TokenKind::Match,
      TokenKind::Snippet,    TokenKind::OpEq,      TokenKind::Comment,
      TokenKind::InterpStart};
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    TokenList list;
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) {
      list.tokens.push_back(Token{.kind = alphabet[random() % std::size(alphabet)]});
    }
    list.tokens.push_back(Token{.kind = TokenKind::EOF_});
    detail::Parser parser(static_cast<const TokenList&>(list));
    for (std::size_t first = 0; first + 1 < list.tokens.size(); ++first) {
      ASSERT_EQ(parser.is_host_header(), scan_host_header(list.tokens, first))
          << "round " << round << " at " << first;
      parser.advance();
    }
  }
}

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
  ASSERT_EQ(block.hosts.size(), 100002u);
  EXPECT_EQ(testing::dump(block.hosts.front()), "on>n(word)");
  EXPECT_EQ(testing::dump(block.hosts[100000]), "n(a|b)");
}

TEST(Parser, TokenListWithoutEndStillEnds) {
  EXPECT_TRUE(parse_document(TokenList{}).ok());
  TokenList list;
  list.tokens.push_back(Token{.text = "a", .line = 1, .column = 1, .kind = TokenKind::Identifier});
  auto result = parse_document(list);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(testing::dump(result.value()), "a()");
}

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
  std::get<statement::Directive>(copy.statements[1].kind).nested_block->statements.clear();
  EXPECT_NE(copy, from_text.value());
}

}  // namespace
}  // namespace vessunconf
