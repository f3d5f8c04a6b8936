#include "translate/kdl_file.hpp"

#include <gtest/gtest.h>

#include "common/testing/os_errors.hpp"

namespace kdl2vessun {
namespace {

TEST(ErrorExcerpt, CutsAtFiftyBytesOnCharacterBoundaries) {
  const std::string sixty(60, 'x');
  // 49 ASCII bytes, then a two-byte character over bytes 49 and 50.
  const std::string split = std::string(49, 'a') + "é" + std::string(9, 'b');
  const struct {
    std::string text;
    std::size_t offset;
    std::string expected;
  } rows[] = {
      {sixty, 0, "\"" + std::string(50, 'x') + "\""},
      {sixty, 10, "\"" + std::string(50, 'x') + "\""},
      {sixty, 11, "\"" + std::string(49, 'x') + "\""},
      {std::string(50, 'y'), 0, "\"" + std::string(50, 'y') + "\""},
      {split, 0, "\"" + std::string(49, 'a') + "\\u{e9}" + std::string(9, 'b') + "\""},
      {"abc", 3, "<end or out of bounds>"},
      {"abc", 4, "<end or out of bounds>"},
      {"é", 1, "<end or out of bounds>"},
      {"", 0, "<end or out of bounds>"},
      {"a\nb", 0, "\"a\\nb\""},
      {"\t'\"\\\r\x0b\x7f~ ", 0, "\"\\t\\'\\\"\\\\\\r\\u{b}\\u{7f}~ \""},
      {"→😀", 0, "\"\\u{2192}\\u{1f600}\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text + " @" + std::to_string(row.offset));
    EXPECT_EQ(error_excerpt(row.text, row.offset), row.expected);
  }
}

TEST(ParseErrorMessage, TemplatesAndCharacter) {
  const std::string text = "node {";
  const struct {
    kdl::ParseError error;
    const char* expected;
  } rows[] = {
      {{kdl::ErrorKind::ExpectedValue, 5}, "Expected value near \"{\""},
      {{kdl::ErrorKind::ExpectedCloseParen, 0}, "Expected `)` near \"node {\""},
      {{kdl::ErrorKind::UnexpectedCloseBrace, 6}, "Unexpected `}` near <end or out of bounds>"},
      {{kdl::ErrorKind::MultipleChildren, 5}, "Multiple children for one KDL node near \"{\""},
      {{kdl::ErrorKind::UnexpectedEof, 3}, "Unexpected end of file"},
      {{kdl::ErrorKind::InvalidCharacter, 4, U'\t'}, "Invalid character `\\t` near \" {\""},
      {{kdl::ErrorKind::InvalidCharacter, 0, U'é'}, "Invalid character `\\u{e9}` near \"node {\""},
      {{kdl::ErrorKind::NestingTooDeep, 0}, "nesting too deep"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(parse_error_message(text, row.error), row.expected);
  }
}

TEST(ReadKdlFile, ReadFailuresAndEncoding) {
  auto missing = read_kdl_file("/nonexistent/dir/x.kdl");
  ASSERT_FALSE(missing.ok());
  EXPECT_PRED2(common::testing::is_text_here, missing.error().message, "No such file or directory (os error 2)");
  auto directory = read_kdl_file("/");
  ASSERT_FALSE(directory.ok());
  EXPECT_PRED2(common::testing::is_text_here, directory.error().message, "Is a directory (os error 21)");
  // Wherever the bad byte stands, even after a syntax error or where only a
  // comment or a string would hold it, the encoding is what is reported.
  for (const char* text : {"a \xff", "a // \xff\n", "a /* \xff */", "a \"\xff\"",
                           "a #\"\xff\"#", "a r\"\xff\"", "a true \xff", "{ \xff",
                           "a \xc3"}) {
    SCOPED_TRACE(text);
    auto invalid = read_kdl_text(text);
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().message, "stream did not contain valid UTF-8");
  }
}

}  // namespace
}  // namespace kdl2vessun
