/*
 * Runs the tokenizer on short texts and compares a one-line dump of its tokens with the expected
 * one. A dumped token is its kind, its text in parentheses and its line and column; a leading "_"
 * marks whitespace before it, and "+2" two blank lines before it. An error is turned into a string
 * as well, so one kind of table serves both good and bad input.
 */
#include "vessunconf/lexer.hpp"

#include <gtest/gtest.h>

#include <string>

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

// What a word becomes depends on where it stands. At the start of a line, or after "{", "{{" or
// ";", it is an identifier or one of the keywords in, match and snippet. Later on the line the
// same words are bare strings, while true and false are booleans in both places.
TEST(Lexer, TokenShapes) {
  // Some characters leave no token but still take a column: in x a[::1]:8080/y the ":" after "]"
  // is at column 9 and the number starts at 10. A "+" before a number is dropped too, while "-" is
  // kept. Numbers end at the first character that is no digit, so 1.5 gives 1 and ".5". Strings
  // left open run to the end of the input without an error.
  run_table({
      {"", "EOF@1:1"},
      {"root /var/www", "Identifier(root)@1:1 _StringBare(/var/www)@1:6 EOF@1:14"},
      {"timeout 1.5", "Identifier(timeout)@1:1 _Number(1)@1:9 StringBare(.5)@1:10 EOF@1:12"},
      {"x -5 +5 -y",
       "Identifier(x)@1:1 _Number(-5)@1:3 _Number(5)@1:6 _StringBare(-y)@1:9 EOF@1:11"},
      {"x \"a\\\"b\\\\c\\nd\\re\\tf\"",
       "Identifier(x)@1:1 _StringQuoted(a\"b\\c\\nd\\re\\tf)@1:3 EOF@1:21"},
      {"x r\"a\\nb\" r\"open",
       "Identifier(x)@1:1 _StringRaw(a\\nb)@1:3 _StringRaw(open)@1:11 EOF@1:17"},
      {"x \"open", "Identifier(x)@1:1 _StringQuoted(open)@1:3 EOF@1:8"},
      {"r\"top\"", "StringRaw(top)@1:1 EOF@1:7"},
      {"x true false truex",
       "Identifier(x)@1:1 _Boolean(true)@1:3 _Boolean(false)@1:8 _StringBare(truex)@1:14 EOF@1:19"},
      {"true in match snippet",
       "Boolean(true)@1:1 _StringBare(in)@1:6 _StringBare(match)@1:9 _StringBare(snippet)@1:15 "
       "EOF@1:22"},
      {"in\nmatch\nsnippet\nMatch",
       "OpIn(in)@1:1 _Match(match)@2:1 _Snippet(snippet)@3:1 _Identifier(Match)@4:1 EOF@4:6"},
      {"{ } {{ }} [ ] ;",
       "LBrace@1:1 _RBrace@1:3 _InterpStart@1:5 _InterpEnd@1:8 _LBracket@1:11 _RBracket@1:13 "
       "_Semicolon@1:15 EOF@1:16"},
      {"{{{", "InterpStart@1:1 LBrace@1:3 EOF@1:4"},
      {"{{a}}", "InterpStart@1:1 Identifier(a)@1:3 InterpEnd@1:4 EOF@1:6"},
      {"== != ~ !~", "OpEq@1:1 _OpNeq@1:4 _OpRegex@1:7 _OpNotRegex@1:9 EOF@1:11"},
      {"a == b", "Identifier(a)@1:1 _OpEq@1:3 _StringBare(b)@1:6 EOF@1:7"},
      {"x a!=b", "Identifier(x)@1:1 _StringBare(a!=b)@1:3 EOF@1:7"},
      {"x a;b", "Identifier(x)@1:1 _StringBare(a)@1:3 Semicolon@1:4 Identifier(b)@1:5 EOF@1:6"},
      {"x a,b", "Identifier(x)@1:1 _StringBare(a)@1:3 StringBare(b)@1:5 EOF@1:6"},
      {"x a, b", "Identifier(x)@1:1 _StringBare(a)@1:3 _StringBare(b)@1:6 EOF@1:7"},
      {"x a[::1]:8080/y",
       "Identifier(x)@1:1 _StringBare(a)@1:3 LBracket@1:4 StringBare(::1)@1:5 RBracket@1:8 "
       "Number(8080)@1:10 StringBare(/y)@1:14 EOF@1:16"},
      {"* x *", "StringBare(*)@1:1 _StringBare(x)@1:3 _StringBare(*)@1:5 EOF@1:6"},
      {"/var/www", "Identifier(var)@1:2 StringBare(/www)@1:5 EOF@1:9"},
      {"_x @y", "Identifier(x)@1:2 _StringBare(@y)@1:4 EOF@1:6"},
      {"a-b_c9 x", "Identifier(a-b_c9)@1:1 _StringBare(x)@1:8 EOF@1:9"},
      {"regex \\d+$ (a|b)",
       "Identifier(regex)@1:1 _StringBare(\\d+$)@1:7 _StringBare((a|b))@1:12 EOF@1:17"},
      {"x C:\\dir\\f", "Identifier(x)@1:1 _StringBare(C:\\dir\\f)@1:3 EOF@1:11"},
      {"x a\"b\"", "Identifier(x)@1:1 _StringBare(a)@1:3 StringQuoted(b)@1:4 EOF@1:7"},
      {"x a{b}",
       "Identifier(x)@1:1 _StringBare(a)@1:3 LBrace@1:4 Identifier(b)@1:5 RBrace@1:6 EOF@1:7"},
      {"x 5abc", "Identifier(x)@1:1 _Number(5)@1:3 StringBare(abc)@1:4 EOF@1:7"},
  });
}

TEST(Lexer, Comments) {
  // A comment is trailing when the token before it began on the same line, with or without a space
  // between them. Its text runs up to the line feed, so with "\r\n" the carriage return stays in
  // it.
  run_table({
      {"a # note", "Identifier(a)@1:1 _TrailingComment(# note)@1:3 EOF@1:9"},
      {"a\n# note", "Identifier(a)@1:1 _Comment(# note)@2:1 EOF@2:7"},
      {"# top\r\nx", "Comment(# top\\r)@1:1 _Identifier(x)@2:1 EOF@2:2"},
      {"a { # x", "Identifier(a)@1:1 _LBrace@1:3 _TrailingComment(# x)@1:5 EOF@1:8"},
      // The previous line is where the string began.
      {"x \"a\nb\" # c", "Identifier(x)@1:1 _StringQuoted(a\\nb)@1:3 _Comment(# c)@2:4 EOF@2:7"},
      // A comment does not change the previous token for the next comment.
      {"a # one\n# two",
       "Identifier(a)@1:1 _TrailingComment(# one)@1:3 _Comment(# two)@2:1 EOF@2:6"},
      {"a#b", "Identifier(a)@1:1 TrailingComment(#b)@1:2 EOF@1:4"},
  });
}

TEST(Lexer, BlankLinesAndPositions) {
  // Blank lines are the line breaks since the last token less one: three breaks before b give
  // "+2". The end token carries such a count as well, so blank lines at the end of a text are not
  // lost.
  run_table({
      {"a\n\n\nb", "Identifier(a)@1:1 _Identifier(b)@4:1+2 EOF@4:2"},
      {"a\n\nb", "Identifier(a)@1:1 _Identifier(b)@3:1+1 EOF@3:2"},
      {"a\r\n\r\nb", "Identifier(a)@1:1 _Identifier(b)@3:1+1 EOF@3:2"},
      {"a\r\nb", "Identifier(a)@1:1 _Identifier(b)@2:1 EOF@2:2"},
      // A lone carriage return breaks the line for value context but does not
      // start a line for positions.
      {"a\r\rb", "Identifier(a)@1:1 _Identifier(b)@1:4+1 EOF@1:5"},
      {"a\n\n\n", "Identifier(a)@1:1 _EOF@4:1+2"},
      // The count restarts after a skipped comma.
      {"a\n\n\n,\nb", "Identifier(a)@1:1 _Identifier(b)@5:1 EOF@5:2"},
      // A skipped "@" forgets the line break, so b is in value context.
      {"a\n\n @ b", "Identifier(a)@1:1 _StringBare(b)@3:4 EOF@3:5"},
      // Columns count characters, not bytes; a tab is one column.
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xACx\tz",
       "Identifier(\xC3\xA9t\xC3\xA9)@1:1 _StringBare(\xE2\x82\xACx)@1:5 _StringBare(z)@1:8 "
       "EOF@1:9"},
      {"x \"a\nbc\" d", "Identifier(x)@1:1 _StringQuoted(a\\nbc)@1:3 _StringBare(d)@2:5 EOF@2:6"},
      {"x r\"\n\" d", "Identifier(x)@1:1 _StringRaw(\\n)@1:3 _StringBare(d)@2:3 EOF@2:4"},
  });
}

TEST(Lexer, UnicodeClasses) {
  // Literals are split before "a" and "b" because a \x escape takes in every hex digit that
  // follows it. In the row with four characters of other scripts, nine bytes make four columns, so
  // the end is at column 5.
  run_table({
      // No-break space, next line and line separator are whitespace but no
      // line break.
      {"a\xC2\xA0"
       "b",
       "Identifier(a)@1:1 _StringBare(b)@1:3 EOF@1:4"},
      {"a\xC2\x85"
       "b",
       "Identifier(a)@1:1 _StringBare(b)@1:3 EOF@1:4"},
      {"a\xE2\x80\xA8"
       "b",
       "Identifier(a)@1:1 _StringBare(b)@1:3 EOF@1:4"},
      {"x a\xE3\x80\x80"
       "b",
       "Identifier(x)@1:1 _StringBare(a)@1:3 _StringBare(b)@1:5 EOF@1:6"},
      // Letters and numbers of other scripts continue an identifier; a
      // symbol does not start one.
      {"\xD0\xB6\xD9\xA3\xE2\x85\xA0\xC2\xBD",
       "Identifier(\xD0\xB6\xD9\xA3\xE2\x85\xA0\xC2\xBD)@1:1 EOF@1:5"},
      {"\xE2\x82\xAC"
       "a",
       "Identifier(a)@1:2 EOF@1:3"},
      {"\xD9\xA3"
       "a",
       "Identifier(a)@1:2 EOF@1:3"},
  });
}

TEST(Lexer, LineContinuation) {
  // A backslash after whitespace joins the next line, so b stays a value there; a comment behind
  // the backslash gives no token. Without whitespace before it the backslash is part of the word,
  // and b starts a new line as an identifier. One backslash covers one line break: an empty line
  // after it ends the joined line.
  run_table({
      {"x a \\\n  b", "Identifier(x)@1:1 _StringBare(a)@1:3 _StringBare(b)@2:3 EOF@2:4"},
      {"x a \\  # note\r\n  b", "Identifier(x)@1:1 _StringBare(a)@1:3 _StringBare(b)@2:3 EOF@2:4"},
      {"x a\\\nb", "Identifier(x)@1:1 _StringBare(a\\)@1:3 _Identifier(b)@2:1 EOF@2:2"},
      {"x \\\n\n b", "Identifier(x)@1:1 _Identifier(b)@3:2 EOF@3:3"},
      {"regex \\d+", "Identifier(regex)@1:1 _StringBare(\\d+)@1:7 EOF@1:10"},
      // At the start of a line a backslash that continues nothing is dropped.
      {"\\x", "Identifier(x)@1:2 EOF@1:3"},
      {"x \\", "Identifier(x)@1:1 _StringBare(\\)@1:3 EOF@1:4"},
      {"x \\ # c", "Identifier(x)@1:1 _StringBare(\\)@1:3 _TrailingComment(# c)@1:5 EOF@1:8"},
  });
}

TEST(Lexer, EscapeErrors) {
  // The position is that of the backslash, not of the string: in the first row the quote is at
  // column 3, a at 4 and the backslash at 5. After a line break inside the string the line and
  // column follow it. The message shows the whole character after the backslash, even one of
  // several bytes.
  run_table({
      {"x \"a\\qb\"", "error: Parse error at line 1, column 5: Invalid escape sequence \\q"},
      {"x\n  \"\\\xC3\xA9\"",
       "error: Parse error at line 2, column 4: Invalid escape sequence \\\xC3\xA9"},
      {"x \"ab\\",
       "error: Parse error at line 1, column 6: Invalid escape sequence at end of file"},
      {"x \"a\nb\\x\"", "error: Parse error at line 2, column 2: Invalid escape sequence \\x"},
  });
}

}  // namespace
}  // namespace vessunconf
