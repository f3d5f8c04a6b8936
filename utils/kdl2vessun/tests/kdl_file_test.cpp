/*
 * Checks how KDL input is read and how its failures are worded. The tests build up from the quoted
 * excerpt that shows where an error stands, through the full message for a parse error, to reading
 * itself, where a missing file, a directory or bad encoding must give an exact text. Excerpt and
 * message are tested on plain strings with byte offsets, without parsing anything.
 */
#include "translate/kdl_file.hpp"

#include <gtest/gtest.h>

#include "common/testing/os_errors.hpp"

namespace kdl2vessun {
namespace {

TEST(ErrorExcerpt, CutsAtFiftyBytesOnCharacterBoundaries) {
  const std::string sixty(60, 'x');
  // 49 ASCII bytes, then a two-byte character over bytes 49 and 50.
  const std::string split = std::string(49, 'a') + "é" + std::string(9, 'b');
  // The limit counts source bytes from the offset, not the escapes written for them: from 10,
  // fifty of the sixty bytes remain and all are shown; from 11, forty-nine. In the split row the
  // cut would fall inside the two-byte character, so the excerpt runs on to the end of the text,
  // nine b's included. An offset at the end, past it or inside a character gives the fixed marker
  // instead.
  const struct {
    std::string text;
    std::size_t offset;
    std::string expected;
  } rows[] = {
      {.text = sixty, .offset = 0, .expected = "\"" + std::string(50, 'x') + "\""},
      {.text = sixty, .offset = 10, .expected = "\"" + std::string(50, 'x') + "\""},
      {.text = sixty, .offset = 11, .expected = "\"" + std::string(49, 'x') + "\""},
      {.text = std::string(50, 'y'), .offset = 0, .expected = "\"" + std::string(50, 'y') + "\""},
      {.text = split,
       .offset = 0,
       .expected = "\"" + std::string(49, 'a') + "\\u{e9}" + std::string(9, 'b') + "\""},
      {.text = "abc", .offset = 3, .expected = "<end or out of bounds>"},
      {.text = "abc", .offset = 4, .expected = "<end or out of bounds>"},
      {.text = "é", .offset = 1, .expected = "<end or out of bounds>"},
      {.offset = 0, .expected = "<end or out of bounds>"},
      {.text = "a\nb", .offset = 0, .expected = "\"a\\nb\""},
      {.text = "\t'\"\\\r\x0b\x7f~ ",
       .offset = 0,
       .expected = "\"\\t\\'\\\"\\\\\\r\\u{b}\\u{7f}~ \""},
      {.text = "→😀", .offset = 0, .expected = "\"\\u{2192}\\u{1f600}\""},
  };
  for (const auto& row : rows) {
    // The offset belongs in the trace because several rows share the same text.
    SCOPED_TRACE(row.text + " @" + std::to_string(row.offset));
    EXPECT_EQ(error_excerpt(row.text, row.offset), row.expected);
  }
}

TEST(ParseErrorMessage, TemplatesAndCharacter) {
  const std::string text = "node {";
  // Offsets point into "node {": 4 is the blank, 5 the brace and 6 the end. The end-of-file and
  // nesting messages carry no excerpt, whatever their offset. The character named in a message
  // comes from the error and not from the text, so a tab is reported although a blank stands at 4.
  const struct {
    kdl::ParseError error;
    const char* expected;
  } rows[] = {
      {.error = {kdl::ErrorKind::ExpectedValue, 5}, .expected = "Expected value near \"{\""},
      {.error = {kdl::ErrorKind::ExpectedCloseParen, 0},
       .expected = "Expected `)` near \"node {\""},
      {.error = {kdl::ErrorKind::UnexpectedCloseBrace, 6},
       .expected = "Unexpected `}` near <end or out of bounds>"},
      {.error = {kdl::ErrorKind::MultipleChildren, 5},
       .expected = "Multiple children for one KDL node near \"{\""},
      {.error = {kdl::ErrorKind::UnexpectedEof, 3}, .expected = "Unexpected end of file"},
      {.error = {kdl::ErrorKind::InvalidCharacter, 4, U'\t'},
       .expected = "Invalid character `\\t` near \" {\""},
      {.error = {kdl::ErrorKind::InvalidCharacter, 0, U'é'},
       .expected = "Invalid character `\\u{e9}` near \"node {\""},
      {.error = {kdl::ErrorKind::NestingTooDeep, 0}, .expected = "nesting too deep"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(parse_error_message(text, row.error), row.expected);
  }
}

TEST(ReadKdlFile, ReadFailuresAndEncoding) {
  auto missing = read_kdl_file("/nonexistent/dir/x.kdl");
  // An assertion, not an expectation, so that error() is not asked of a result that succeeded.
  ASSERT_FALSE(missing.ok());
  EXPECT_PRED2(common::testing::is_text_here, missing.error().message,
               "No such file or directory (os error 2)");
  // On Linux a directory can be opened for reading and fails only at the read, so this is a
  // different failure from the missing path.
  auto directory = read_kdl_file("/");
  ASSERT_FALSE(directory.ok());
  EXPECT_PRED2(common::testing::is_text_here, directory.error().message,
               "Is a directory (os error 21)");
  // Wherever the bad byte stands, even after a syntax error or where only a
  // comment or a string would hold it, the encoding is what is reported.
  for (const char* text : {"a \xff", "a // \xff\n", "a /* \xff */", "a \"\xff\"", "a #\"\xff\"#",
                           "a r\"\xff\"", "a true \xff", "{ \xff", "a \xc3"}) {
    SCOPED_TRACE(text);
    // The byte 0xff occurs nowhere in UTF-8, while a final 0xc3 starts a two-byte character that
    // is cut short.
    auto invalid = read_kdl_text(text);
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().message, "stream did not contain valid UTF-8");
  }
}

}  // namespace
}  // namespace kdl2vessun
