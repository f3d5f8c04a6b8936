#include "vessunconf/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree_dump.hpp"

namespace vessunconf {
namespace {

using testing::dump_tokens;

std::string lex(const std::string& text) {
  auto result = tokenize(text);
  if (!result.ok()) {
    return "error: " + to_string(result.error());
  }
  // Blank line counts are kept in a list beside the tokens, one entry for each token. The check is
  // an EXPECT because an ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(result.value().tokens.size(), result.value().blank_lines.size());
  return dump_tokens(result.value());
}

struct Case {
  std::string input;
  // The expected dump, or "error: " and the full error text.
  std::string tokens;
};

// The trace names the input of a failing row, and EXPECT lets the remaining rows run.
void run_table(const std::vector<Case>& cases) {
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::visible(row.input));
    EXPECT_EQ(lex(row.input), row.tokens);
  }
}

TEST(Lexer, TokenShapes) {
  run_table({
      {.tokens = "EOF@1:1"},
      {.input = "root /var/www",
       .tokens = "Identifier(root)@1:1 _StringBare(/var/www)@1:6 EOF@1:14"},
      {.input = "timeout 1.5",
       .tokens = "Identifier(timeout)@1:1 _Number(1)@1:9 StringBare(.5)@1:10 EOF@1:12"},
      {.input = "x -5 +5 -y",
       .tokens = "Identifier(x)@1:1 _Number(-5)@1:3 _Number(5)@1:6 _StringBare(-y)@1:9 EOF@1:11"},
      {.input = "x \"a\\\"b\\\\c\\nd\\re\\tf\"",
       .tokens = "Identifier(x)@1:1 _StringQuoted(a\"b\\c\\nd\\re\\tf)@1:3 EOF@1:21"},
      {.input = "x r\"a\\nb\" r\"open",
       .tokens = "Identifier(x)@1:1 _StringRaw(a\\nb)@1:3 _StringRaw(open)@1:11 EOF@1:17"},
      {.input = "x \"open", .tokens = "Identifier(x)@1:1 _StringQuoted(open)@1:3 EOF@1:8"},
      {.input = "r\"top\"", .tokens = "StringRaw(top)@1:1 EOF@1:7"},
      // An "r" starts a raw string only before a quote.
      {.input = "r", .tokens = "Identifier(r)@1:1 EOF@1:2"},
      {.input = "x r", .tokens = "Identifier(x)@1:1 _StringBare(r)@1:3 EOF@1:4"},
      {.input = "x rr\"a\"",
       .tokens = "Identifier(x)@1:1 _StringBare(rr)@1:3 StringQuoted(a)@1:5 EOF@1:8"},
      {.input = "x true false truex",
       .tokens = "Identifier(x)@1:1 _Boolean(true)@1:3 _Boolean(false)@1:8 _StringBare(truex)@1:14 "
                 "EOF@1:19"},
      {.input = "true in match snippet",
       .tokens =
           "Boolean(true)@1:1 _StringBare(in)@1:6 _StringBare(match)@1:9 _StringBare(snippet)@1:15 "
           "EOF@1:22"},
      {.input = "in\nmatch\nsnippet\nMatch",
       .tokens =
           "OpIn(in)@1:1 _Match(match)@2:1 _Snippet(snippet)@3:1 _Identifier(Match)@4:1 EOF@4:6"},
      // Words of a keyword's length that are none are plain words.
      {.input = "is\ntrux\nmatcH\nfalsy\nsnipper\nsnippets",
       .tokens = "Identifier(is)@1:1 _Identifier(trux)@2:1 _Identifier(matcH)@3:1 "
                 "_Identifier(falsy)@4:1 _Identifier(snipper)@5:1 _Identifier(snippets)@6:1 "
                 "EOF@6:9"},
      // Nor are words of other lengths that start as one does.
      {.input = "t\ni\nfalse_\ninn\nmatchmatchmatchmatch\nsnippetsnippet\nsnip",
       .tokens = "Identifier(t)@1:1 _Identifier(i)@2:1 _Identifier(false_)@3:1 "
                 "_Identifier(inn)@4:1 _Identifier(matchmatchmatchmatch)@5:1 "
                 "_Identifier(snippetsnippet)@6:1 _Identifier(snip)@7:1 EOF@7:5"},
      {.input = "x truetruetruetrue f t",
       .tokens = "Identifier(x)@1:1 _StringBare(truetruetruetrue)@1:3 _StringBare(f)@1:20 "
                 "_StringBare(t)@1:22 EOF@1:23"},
      {.input = "x tru truE fals falsee",
       .tokens = "Identifier(x)@1:1 _StringBare(tru)@1:3 _StringBare(truE)@1:7 "
                 "_StringBare(fals)@1:12 _StringBare(falsee)@1:17 EOF@1:23"},
      {.input = "{ } {{ }} [ ] ;",
       .tokens =
           "LBrace@1:1 _RBrace@1:3 _InterpStart@1:5 _InterpEnd@1:8 _LBracket@1:11 _RBracket@1:13 "
           "_Semicolon@1:15 EOF@1:16"},
      {.input = "{{{", .tokens = "InterpStart@1:1 LBrace@1:3 EOF@1:4"},
      {.input = "{{a}}", .tokens = "InterpStart@1:1 Identifier(a)@1:3 InterpEnd@1:4 EOF@1:6"},
      {.input = "== != ~ !~",
       .tokens = "OpEq@1:1 _OpNeq@1:4 _OpRegex@1:7 _OpNotRegex@1:9 EOF@1:11"},
      {.input = "a == b", .tokens = "Identifier(a)@1:1 _OpEq@1:3 _StringBare(b)@1:6 EOF@1:7"},
      {.input = "x a!=b", .tokens = "Identifier(x)@1:1 _StringBare(a!=b)@1:3 EOF@1:7"},
      {.input = "x a;b",
       .tokens = "Identifier(x)@1:1 _StringBare(a)@1:3 Semicolon@1:4 Identifier(b)@1:5 EOF@1:6"},
      {.input = "x a,b",
       .tokens = "Identifier(x)@1:1 _StringBare(a)@1:3 StringBare(b)@1:5 EOF@1:6"},
      {.input = "x a, b",
       .tokens = "Identifier(x)@1:1 _StringBare(a)@1:3 _StringBare(b)@1:6 EOF@1:7"},
      {.input = "x a[::1]:8080/y",
       .tokens =
           "Identifier(x)@1:1 _StringBare(a)@1:3 LBracket@1:4 StringBare(::1)@1:5 RBracket@1:8 "
           "Number(8080)@1:10 StringBare(/y)@1:14 EOF@1:16"},
      {.input = "* x *",
       .tokens = "StringBare(*)@1:1 _StringBare(x)@1:3 _StringBare(*)@1:5 EOF@1:6"},
      {.input = "/var/www", .tokens = "Identifier(var)@1:2 StringBare(/www)@1:5 EOF@1:9"},
      {.input = "_x @y", .tokens = "Identifier(x)@1:2 _StringBare(@y)@1:4 EOF@1:6"},
      {.input = "a-b_c9 x", .tokens = "Identifier(a-b_c9)@1:1 _StringBare(x)@1:8 EOF@1:9"},
      {.input = "regex \\d+$ (a|b)",
       .tokens = "Identifier(regex)@1:1 _StringBare(\\d+$)@1:7 _StringBare((a|b))@1:12 EOF@1:17"},
      {.input = "x C:\\dir\\f", .tokens = "Identifier(x)@1:1 _StringBare(C:\\dir\\f)@1:3 EOF@1:11"},
      {.input = "x a\"b\"",
       .tokens = "Identifier(x)@1:1 _StringBare(a)@1:3 StringQuoted(b)@1:4 EOF@1:7"},
      {.input = "x a{b}",
       .tokens =
           "Identifier(x)@1:1 _StringBare(a)@1:3 LBrace@1:4 Identifier(b)@1:5 RBrace@1:6 EOF@1:7"},
      {.input = "x 5abc", .tokens = "Identifier(x)@1:1 _Number(5)@1:3 StringBare(abc)@1:4 EOF@1:7"},
  });
}

// The read-back compares tokens of two texts by their texts alone: an empty
// text is one, no text is none, and where the bytes lie does not count.
TEST(Lexer, TokenTextsCompareByPresenceAndBytes) {
  const std::string first = "ab";
  const std::string second = "xab";
  const TokenText none;
  const TokenText empty = std::string_view(first).substr(0, 0);
  const TokenText ab = std::string_view(first);
  const TokenText ab_elsewhere = std::string_view(second).substr(1);
  EXPECT_FALSE(none);
  EXPECT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  EXPECT_FALSE(none == empty);
  EXPECT_TRUE(none == TokenText(std::nullopt));
  EXPECT_TRUE(ab == ab_elsewhere);
  EXPECT_TRUE(ab == std::string_view("ab"));
  EXPECT_FALSE(none == std::string_view(""));
  EXPECT_FALSE(ab == TokenText(std::string_view(second)));

  auto tokens = tokenize("a \"\" b");
  ASSERT_TRUE(tokens.ok());
  const auto& list = tokens.value().tokens;
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(list[1].text);
  EXPECT_EQ(*list[1].text, "");
  EXPECT_FALSE(list[3].text);
}

TEST(Lexer, Comments) {
  run_table({
      {.input = "a # note", .tokens = "Identifier(a)@1:1 _TrailingComment(# note)@1:3 EOF@1:9"},
      {.input = "a\n# note", .tokens = "Identifier(a)@1:1 _Comment(# note)@2:1 EOF@2:7"},
      {.input = "# top\r\nx", .tokens = "Comment(# top\\r)@1:1 _Identifier(x)@2:1 EOF@2:2"},
      {.input = "a { # x",
       .tokens = "Identifier(a)@1:1 _LBrace@1:3 _TrailingComment(# x)@1:5 EOF@1:8"},
      // The previous line is where the string began.
      {.input = "x \"a\nb\" # c",
       .tokens = "Identifier(x)@1:1 _StringQuoted(a\\nb)@1:3 _Comment(# c)@2:4 EOF@2:7"},
      // A comment does not change the previous token for the next comment.
      {.input = "a # one\n# two",
       .tokens = "Identifier(a)@1:1 _TrailingComment(# one)@1:3 _Comment(# two)@2:1 EOF@2:6"},
      {.input = "a#b", .tokens = "Identifier(a)@1:1 TrailingComment(#b)@1:2 EOF@1:4"},
      // A comment that ends the text leaves the position after its last
      // character; one that ends a line, at the start of the next.
      {.input = "a # \xC3\xA9\xC3\xA9",
       .tokens = "Identifier(a)@1:1 _TrailingComment(# \xC3\xA9\xC3\xA9)@1:3 EOF@1:7"},
      {.input = "# \xC3\xA9\r\n\r\n  b",
       .tokens = "Comment(# \xC3\xA9\\r)@1:1 _Identifier(b)@3:3+1 EOF@3:4"},
  });
}

TEST(Lexer, BlankLinesAndPositions) {
  run_table({
      {.input = "a\n\n\nb", .tokens = "Identifier(a)@1:1 _Identifier(b)@4:1+2 EOF@4:2"},
      {.input = "a\n\nb", .tokens = "Identifier(a)@1:1 _Identifier(b)@3:1+1 EOF@3:2"},
      {.input = "a\r\n\r\nb", .tokens = "Identifier(a)@1:1 _Identifier(b)@3:1+1 EOF@3:2"},
      {.input = "a\r\nb", .tokens = "Identifier(a)@1:1 _Identifier(b)@2:1 EOF@2:2"},
      // A lone carriage return breaks the line for value context but does not
      // start a line for positions.
      {.input = "a\r\rb", .tokens = "Identifier(a)@1:1 _Identifier(b)@1:4+1 EOF@1:5"},
      {.input = "a\n\n\n", .tokens = "Identifier(a)@1:1 _EOF@4:1+2"},
      // The count restarts after a skipped comma.
      {.input = "a\n\n\n,\nb", .tokens = "Identifier(a)@1:1 _Identifier(b)@5:1 EOF@5:2"},
      // A skipped "@" forgets the line break, so b is in value context.
      {.input = "a\n\n @ b", .tokens = "Identifier(a)@1:1 _StringBare(b)@3:4 EOF@3:5"},
      // Columns count characters, not bytes; a tab is one column.
      {.input = "\xC3\xA9t\xC3\xA9 \xE2\x82\xACx\tz",
       .tokens =
           "Identifier(\xC3\xA9t\xC3\xA9)@1:1 _StringBare(\xE2\x82\xACx)@1:5 _StringBare(z)@1:8 "
           "EOF@1:9"},
      {.input = "x \"a\nbc\" d",
       .tokens = "Identifier(x)@1:1 _StringQuoted(a\\nbc)@1:3 _StringBare(d)@2:5 EOF@2:6"},
      {.input = "x r\"\n\" d",
       .tokens = "Identifier(x)@1:1 _StringRaw(\\n)@1:3 _StringBare(d)@2:3 EOF@2:4"},
      // Positions go on through escapes, line feeds and multi-byte characters
      // inside strings, comments and raw strings alike.
      {.input = "x \"a\\tb\\\\n\xC3\xA9\ncd\" e",
       .tokens = "Identifier(x)@1:1 _StringQuoted(a\\tb\\n\xC3\xA9\\ncd)@1:3 _StringBare(e)@2:5 "
                 "EOF@2:6"},
      {.input = "x \"\xC3\xA9\\t\xC3\xA9\" y",
       .tokens =
           "Identifier(x)@1:1 _StringQuoted(\xC3\xA9\\t\xC3\xA9)@1:3 _StringBare(y)@1:10 EOF@1:11"},
      {.input = "x \"ab\\\"c\\\"\"",
       .tokens = "Identifier(x)@1:1 _StringQuoted(ab\"c\")@1:3 EOF@1:12"},
      {.input = "a # \xC3\xA9\xC3\xA9 z\nb",
       .tokens = "Identifier(a)@1:1 _TrailingComment(# \xC3\xA9\xC3\xA9 z)@1:3 _Identifier(b)@2:1 "
                 "EOF@2:2"},
      {.input = "x r\"\xC3\xA9\n\xC3\xA9\" y",
       .tokens =
           "Identifier(x)@1:1 _StringRaw(\xC3\xA9\\n\xC3\xA9)@1:3 _StringBare(y)@2:4 EOF@2:5"},
  });
}

TEST(Lexer, UnicodeClasses) {
  run_table({
      // No-break space, next line and line separator are whitespace but no
      // line break.
      {.input = "a\xC2\xA0"
                "b",
       .tokens = "Identifier(a)@1:1 _StringBare(b)@1:3 EOF@1:4"},
      {.input = "a\xC2\x85"
                "b",
       .tokens = "Identifier(a)@1:1 _StringBare(b)@1:3 EOF@1:4"},
      {.input = "a\xE2\x80\xA8"
                "b",
       .tokens = "Identifier(a)@1:1 _StringBare(b)@1:3 EOF@1:4"},
      {.input = "x a\xE3\x80\x80"
                "b",
       .tokens = "Identifier(x)@1:1 _StringBare(a)@1:3 _StringBare(b)@1:5 EOF@1:6"},
      // Letters and numbers of other scripts continue an identifier; a
      // symbol does not start one.
      {.input = "\xD0\xB6\xD9\xA3\xE2\x85\xA0\xC2\xBD",
       .tokens = "Identifier(\xD0\xB6\xD9\xA3\xE2\x85\xA0\xC2\xBD)@1:1 EOF@1:5"},
      {.input = "\xE2\x82\xAC"
                "a",
       .tokens = "Identifier(a)@1:2 EOF@1:3"},
      {.input = "\xD9\xA3"
                "a",
       .tokens = "Identifier(a)@1:2 EOF@1:3"},
  });
}

TEST(Lexer, LineContinuation) {
  run_table({
      {.input = "x a \\\n  b",
       .tokens = "Identifier(x)@1:1 _StringBare(a)@1:3 _StringBare(b)@2:3 EOF@2:4"},
      {.input = "x a \\  # note\r\n  b",
       .tokens = "Identifier(x)@1:1 _StringBare(a)@1:3 _StringBare(b)@2:3 EOF@2:4"},
      {.input = "x a\\\nb",
       .tokens = "Identifier(x)@1:1 _StringBare(a\\)@1:3 _Identifier(b)@2:1 EOF@2:2"},
      {.input = "x \\\n\n b", .tokens = "Identifier(x)@1:1 _Identifier(b)@3:2 EOF@3:3"},
      {.input = "regex \\d+", .tokens = "Identifier(regex)@1:1 _StringBare(\\d+)@1:7 EOF@1:10"},
      // At the start of a line a backslash that continues nothing is dropped.
      {.input = "\\x", .tokens = "Identifier(x)@1:2 EOF@1:3"},
      {.input = "x \\", .tokens = "Identifier(x)@1:1 _StringBare(\\)@1:3 EOF@1:4"},
      {.input = "x \\ # c",
       .tokens = "Identifier(x)@1:1 _StringBare(\\)@1:3 _TrailingComment(# c)@1:5 EOF@1:8"},
  });
}

TEST(Lexer, EscapeErrors) {
  run_table({
      {.input = "x \"a\\qb\"",
       .tokens = "error: Parse error at line 1, column 5: Invalid escape sequence \\q"},
      {.input = "x\n  \"\\\xC3\xA9\"",
       .tokens = "error: Parse error at line 2, column 4: Invalid escape sequence \\\xC3\xA9"},
      {.input = "x \"ab\\",
       .tokens = "error: Parse error at line 1, column 6: Invalid escape sequence at end of file"},
      {.input = "x \"a\nb\\x\"",
       .tokens = "error: Parse error at line 2, column 2: Invalid escape sequence \\x"},
      {.input = "x \"a\\\"\nb\n\\q\"",
       .tokens = "error: Parse error at line 3, column 1: Invalid escape sequence \\q"},
  });
}

// A text that ends with a line feed is read without a test against its end
// for each byte of a word, a bare string or blanks: its tokens must be
// those of the text without the line feed, up to its end.
TEST(Lexer, FinalLineFeedChangesOnlyTheEnd) {
  for (const std::string text :
       {"root /var/www", "x a\tb  c", "x true falsy", "\xC3\xA9t\xC3\xA9 \xE2\x82\xACx\tz",
        "x a\xC2\xA0"
        "b",
        "a    ", "x \t \t", "x a[::1]:8080/y", "{{a}}", "a\n\n  b;c", "x \xF0\x9F\x98\x80",
        "x \xE2\x82", "- + -5 , *"}) {
    SCOPED_TRACE(testing::visible(text));
    const std::string with_feed = text + "\n";
    auto plain = tokenize(text);
    auto ended = tokenize(with_feed);
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE(ended.ok());
    std::vector<Token> expected = plain.value().tokens;
    std::vector<Token> tokens = ended.value().tokens;
    expected.pop_back();
    tokens.pop_back();
    EXPECT_EQ(tokens, expected);
  }
}

// The bytes of an identifier and of a bare string are passed sixteen at a
// time where sixteen remain, and one at a time near the end: a word of any
// length ends at the same byte either way, whatever follows it.
TEST(Lexer, WordsOfEveryLengthEndAtTheirLastByte) {
  struct Follower {
    std::string text;
    // What the word takes of it.
    std::string taken;
  };
  struct Shape {
    // What comes before the word, and the word's kind there.
    std::string before;
    TokenKind kind;
    std::string letters;
    std::vector<Follower> followers;
  };
  const std::vector<Shape> shapes = {
      {.before = "",
       .kind = TokenKind::Identifier,
       .letters = "aZ-_09bY",
       .followers =
           {
               {.text = ""},
               {.text = " x"},
               {.text = "\n"},
               {.text = "\r\n"},
               {.text = ".x"},
               {.text = "{"},
               {.text = "/"},
               {.text = "@"},
               {.text = "`"},
               {.text = "\x7F"},
               {.text = "\t"},
               {.text = "\xE2\x82\xAC"},
               {.text = ":"},
               {.text = "["},
               {.text = "^"},
               {.text = ","},
               {.text = "\xC3\xA9z", .taken = "\xC3\xA9z"},
           }},
      {.before = "x ",
       .kind = TokenKind::StringBare,
       .letters = "a/.:!$\\^|~@`Z-_9*",
       .followers =
           {
               {.text = ""},
               {.text = " x"},
               {.text = "\n"},
               {.text = "\r\n"},
               {.text = "\t"},
               {.text = "\v"},
               {.text = "\"a\""},
               {.text = "#c"},
               {.text = ",y"},
               {.text = ";"},
               {.text = "["},
               {.text = "]"},
               {.text = "{"},
               {.text = "}"},
               {.text = "\xC2\xA0y"},
               // Bytes near those that stop a bare string are part of it.
               {.text = "!$", .taken = "!$"},
               {.text = "\x01\x1F", .taken = "\x01\x1F"},
               {.text = "\x7F", .taken = "\x7F"},
               {.text = "\\^|", .taken = "\\^|"},
               {.text = "\xC3\xA9z", .taken = "\xC3\xA9z"},
           }},
  };
  for (const Shape& shape : shapes) {
    for (std::size_t length = 1; length <= 40; ++length) {
      std::string word = "w";
      while (word.size() < length) {
        word += shape.letters[word.size() % shape.letters.size()];
      }
      for (const Follower& follower : shape.followers) {
        for (const std::string padding : {"", "                                "}) {
          const std::string text = shape.before + word + follower.text + padding;
          SCOPED_TRACE(testing::visible(text));
          auto result = tokenize(text);
          ASSERT_TRUE(result.ok());
          const Token& token = result.value().tokens[shape.before.empty() ? 0 : 1];
          EXPECT_EQ(token.kind, shape.kind);
          EXPECT_EQ(token.text, word + follower.taken);
        }
      }
    }
  }
}

// The line and column of the token after a long raw string, quoted string
// or comment, with a line feed, a multi-byte character or an escape at every
// offset of the first few dozen bytes: the position counts line feeds and
// characters however the bytes before fall.
TEST(Lexer, PositionsAfterLongRuns) {
  // Where text ends up when `before` is read from line 1, column 1.
  const auto end_of = [](const std::string& before) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (char c : before) {
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++column;
      }
    }
    return std::to_string(line) + ":" + std::to_string(column);
  };
  for (const std::string special : {"\n", "\xC3\xA9", "\xE2\x82\xAC\n", "\\t"}) {
    for (std::size_t offset = 0; offset < 40; ++offset) {
      const std::string body = std::string(offset, 'a') + special + std::string(20, 'b');
      const std::string raw = "x r\"" + body + "\" ";
      const std::string quoted = "x \"" + body + "\" ";
      for (const std::string& before : {raw, quoted}) {
        SCOPED_TRACE(testing::visible(before));
        auto result = tokenize(before + "y");
        ASSERT_TRUE(result.ok());
        const Token& after = result.value().tokens[2];
        EXPECT_EQ(std::to_string(after.line) + ":" + std::to_string(after.column), end_of(before));
      }
      if (special != "\n") {
        const std::string comment = "# " + body;
        auto result = tokenize(comment);
        ASSERT_TRUE(result.ok());
        const Token& eof = result.value().tokens.back();
        EXPECT_EQ(std::to_string(eof.line) + ":" + std::to_string(eof.column), end_of(comment));
      }
    }
  }
}

// The decoded texts of many strings share blocks, one of them longer than
// a block: each token must still view its own text once all are read, and
// a copy of the list views them too.
TEST(Lexer, DecodedTextsOutliveLaterStrings) {
  std::string input = "x";
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 600; ++i) {
    const std::string body(i == 300 ? 5000 : i % 37, static_cast<char>('a' + i % 26));
    input += " \"" + body + "\\\"" + std::to_string(i) + "\"";
    expected.push_back(body + "\"" + std::to_string(i));
  }
  auto result = tokenize(input);
  ASSERT_TRUE(result.ok());
  const TokenList copy = result.value();
  result = tokenize("");
  ASSERT_EQ(copy.tokens.size(), expected.size() + 2);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(copy.tokens[i + 1].text, expected[i]) << i;
  }
}

}  // namespace
}  // namespace vessunconf
