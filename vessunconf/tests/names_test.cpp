/*
 * Holds is_identifier to a table of names and then holds the lexer to the same table, so that the
 * two cannot drift apart unnoticed. A name the predicate accepts must come back from tokenize as
 * one Identifier token with unchanged text.
 */
#include "vessunconf/names.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/utf8.hpp"
#include "tree_dump.hpp"
#include "vessunconf/lexer.hpp"

namespace vessunconf {
namespace {

// Whether the lexer itself reads the text as that one identifier, so the
// table also holds the predicate to the lexer it stands for.
bool lexer_reads_one_identifier(const std::string& text) {
  // A text the lexer refuses is not an identifier, so an error here is an answer and not a test
  // failure.
  auto result = tokenize(text);
  if (!result.ok()) {
    return false;
  }
  const auto& tokens = result.value().tokens;
  // The second token is the end marker. Keywords fail on the kind, since match lexes as Match, and
  // the text comparison catches characters the lexer would pass over around the token.
  return tokens.size() == 2 && tokens[0].kind == TokenKind::Identifier && tokens[0].text == text &&
         tokens[1].kind == TokenKind::EOF_;
}

// The hex rows work on code points: a precomposed e with acute is accepted, while e followed by
// the combining accent U+0301 is not. The digit U+0663 may follow a letter but not stand alone.
TEST(Names, IdentifierOrNot) {
  const struct {
    std::string text;
    bool expected;
  } cases[] = {
      {.text = "alice", .expected = true},
      {.text = "users", .expected = true},
      {.text = "a-b_c", .expected = true},
      {.text = "x1", .expected = true},
      {.text = "Match", .expected = true},
      {.text = "matches", .expected = true},
      {.text = "truex", .expected = true},
      {.text = "caf\xC3\xA9", .expected = true},
      {.text = "\xC3\xA9t\xC3\xA9", .expected = true},
      {.text = "\xE6\x97\xA5\xE6\x9C\xAC", .expected = true},
      // Numerals of the categories Nd, Nl and No after a letter.
      {.text = "a\xD9\xA3", .expected = true},
      {.text = "a\xE2\x85\xA3", .expected = true},
      {.text = "a\xC2\xBD", .expected = true},
      {.expected = false},
      {.text = "john.doe@example.com", .expected = false},
      {.text = "office.lan", .expected = false},
      {.text = "a b", .expected = false},
      {.text = "a}", .expected = false},
      {.text = "a\nb", .expected = false},
      {.text = "a\r", .expected = false},
      {.text = "x}\nroot /etc\nusers {", .expected = false},
      {.text = "in", .expected = false},
      {.text = "match", .expected = false},
      {.text = "snippet", .expected = false},
      {.text = "true", .expected = false},
      {.text = "false", .expected = false},
      {.text = "1abc", .expected = false},
      {.text = "-a", .expected = false},
      {.text = "_x", .expected = false},
      {.text = "a+b", .expected = false},
      {.text = "a:b", .expected = false},
      {.text = "a\"b", .expected = false},
      {.text = "a\u00a0b", .expected = false},
      {.text = "a\u200bb", .expected = false},
      {.text = "e\xCC\x81", .expected = false},
      {.text = "\xD9\xA3", .expected = false},
      {.text = "\xFF", .expected = false},
      {.text = "a\xC3", .expected = false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::visible(row.text));
    EXPECT_EQ(is_identifier(row.text), row.expected);
    // The predicate must also answer for broken UTF-8, such as a lone 0xFF or a cut-off sequence;
    // the lexer is asked only about valid text.
    if (common::utf8::is_valid(row.text)) {
      EXPECT_EQ(lexer_reads_one_identifier(row.text), row.expected);
    }
  }
}

}  // namespace
}  // namespace vessunconf
