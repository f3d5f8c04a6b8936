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
  auto result = tokenize(text);
  if (!result.ok()) {
    return false;
  }
  const auto& tokens = result.value().tokens;
  return tokens.size() == 2 && tokens[0].kind == TokenKind::Identifier && tokens[0].text == text &&
         tokens[1].kind == TokenKind::EOF_;
}

TEST(Names, IdentifierOrNot) {
  const struct {
    std::string text;
    bool expected;
  } cases[] = {
      {"alice", true},
      {"users", true},
      {"a-b_c", true},
      {"x1", true},
      {"Match", true},
      {"matches", true},
      {"truex", true},
      {"caf\xC3\xA9", true},
      {"\xC3\xA9t\xC3\xA9", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC", true},
      // Numerals of the categories Nd, Nl and No after a letter.
      {"a\xD9\xA3", true},
      {"a\xE2\x85\xA3", true},
      {"a\xC2\xBD", true},
      {"", false},
      {"john.doe@example.com", false},
      {"office.lan", false},
      {"a b", false},
      {"a}", false},
      {"a\nb", false},
      {"a\r", false},
      {"x}\nroot /etc\nusers {", false},
      {"in", false},
      {"match", false},
      {"snippet", false},
      {"true", false},
      {"false", false},
      {"1abc", false},
      {"-a", false},
      {"_x", false},
      {"a+b", false},
      {"a:b", false},
      {"a\"b", false},
      {"a\u00a0b", false},
      {"a\u200bb", false},
      {"e\xCC\x81", false},
      {"\xD9\xA3", false},
      {"\xFF", false},
      {"a\xC3", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::visible(row.text));
    EXPECT_EQ(is_identifier(row.text), row.expected);
    if (common::utf8::is_valid(row.text)) {
      EXPECT_EQ(lexer_reads_one_identifier(row.text), row.expected);
    }
  }
}

}  // namespace
}  // namespace vessunconf
