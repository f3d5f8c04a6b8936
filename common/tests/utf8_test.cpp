/*
 * Checks decoding, encoding, validation and character counting of UTF-8 against each other.
 * Accepted sequences are decoded, validated and encoded back to the same bytes; malformed ones
 * must be refused by the decoder and the validator alike. Further tests move faults through longer
 * texts and decode at offsets inside and beyond a string.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

namespace common::utf8 {
namespace {

// Writes each byte as two hex digits and a space, so that malformed text stays readable in a
// failure trace: "\xc3(" becomes "c3 28 ".
std::string hex(std::string_view bytes) {
  std::string out;
  // The byte must be unsigned: where char is signed, 0xe9 would be negative and index outside the
  // digits. As it is, 0xe9 gives 14 and 9, hence "e9".
  for (unsigned char c : bytes) {
    static const char digits[] = "0123456789abcdef";
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

TEST(Utf8, DecodesWellFormedCharactersAndRejectsTheRest) {
  // The accepted rows sit on the edges where the length changes, such as 0x7ff with two bytes and
  // 0x800 with three, and on both sides of the surrogates, 0xd7ff and 0xe000.
  const struct {
    // A std::string carries its own length, so the row holding a single NUL byte is one byte long
    // and not empty.
    std::string bytes;
    char32_t code_point;
    std::size_t length;  // 0: not well-formed
  } rows[] = {
      {.bytes = "a", .code_point = U'a', .length = 1},
      {.bytes = std::string("\0", 1), .code_point = 0, .length = 1},
      {.bytes = "\x7f", .code_point = 0x7f, .length = 1},
      {.bytes = "\xc2\x80", .code_point = 0x80, .length = 2},
      {.bytes = "\xc3\xa9", .code_point = 0xe9, .length = 2},
      {.bytes = "\xdf\xbf", .code_point = 0x7ff, .length = 2},
      {.bytes = "\xe0\xa0\x80", .code_point = 0x800, .length = 3},
      {.bytes = "\xed\x9f\xbf", .code_point = 0xd7ff, .length = 3},
      {.bytes = "\xee\x80\x80", .code_point = 0xe000, .length = 3},
      {.bytes = "\xef\xbf\xbf", .code_point = 0xffff, .length = 3},
      {.bytes = "\xf0\x90\x80\x80", .code_point = 0x10000, .length = 4},
      {.bytes = "\xf4\x8f\xbf\xbf", .code_point = 0x10ffff, .length = 4},
      // Overlong forms.
      {.bytes = "\xc0\x80", .code_point = 0, .length = 0},
      {.bytes = "\xc1\xbf", .code_point = 0, .length = 0},
      {.bytes = "\xe0\x9f\xbf", .code_point = 0, .length = 0},
      {.bytes = "\xf0\x8f\xbf\xbf", .code_point = 0, .length = 0},
      // Surrogates and values above U+10FFFF.
      {.bytes = "\xed\xa0\x80", .code_point = 0, .length = 0},
      {.bytes = "\xed\xbf\xbf", .code_point = 0, .length = 0},
      {.bytes = "\xf4\x90\x80\x80", .code_point = 0, .length = 0},
      {.bytes = "\xf5\x80\x80\x80", .code_point = 0, .length = 0},
      {.bytes = "\xff", .code_point = 0, .length = 0},
      // Lone continuation bytes and sequences cut short.
      {.bytes = "\x80", .code_point = 0, .length = 0},
      {.bytes = "\xbf", .code_point = 0, .length = 0},
      {.bytes = "\xc3", .code_point = 0, .length = 0},
      {.bytes = "\xe2\x82", .code_point = 0, .length = 0},
      {.bytes = "\xf0\x9f\x98", .code_point = 0, .length = 0},
      {.bytes = "\xc3(", .code_point = 0, .length = 0},
      {.bytes = "\xe2(\xa1", .code_point = 0, .length = 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(hex(row.bytes));
    auto decoded = decode(row.bytes, 0);
    if (row.length == 0) {
      EXPECT_FALSE(decoded.has_value());
      EXPECT_FALSE(is_valid(row.bytes));
      // Good text on both sides shows that the validator neither stops after a sound start nor
      // lets a cut sequence swallow the space after it.
      EXPECT_FALSE(is_valid("ok " + row.bytes + " ok"));
      continue;
    }
    // ASSERT ends the test here, because the lines below dereference the result.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->code_point, row.code_point);
    EXPECT_EQ(decoded->length, row.length);
    EXPECT_TRUE(is_valid(row.bytes));
    // A code point has just one well-formed encoding, so encoding it again must give the row's
    // exact bytes.
    std::string encoded;
    append(encoded, row.code_point);
    EXPECT_EQ(encoded, row.bytes);
  }
}

// The check takes ASCII eight bytes at a step: a fault must be found at
// every offset against those steps, and in the tail after the last step.
TEST(Utf8, ValidityDoesNotDependOnWhereTheTextStartsOrEnds) {
  const struct {
    std::string text;
    bool valid;
  } rows[] = {
      {.text = "a\nb\n", .valid = true},
      {.text = "caf\xC3\xA9\n\xC3\xA9\n", .valid = true},
      {.text = "\n\xF0\x9F\x98\x80\n\n", .valid = true},
      // A sequence cut by a line feed, a stray byte, a lone lead byte at the
      // end, an encoded surrogate.
      {.text = "ab\xE2\x82\n\xAC\ncd\n", .valid = false},
      {.text = "ok\nok\nok\n\xFF", .valid = false},
      {.text = "ok\nok\n\xC3", .valid = false},
      {.text = "\xED\xA0\x80\nok\n", .valid = false},
  };
  for (const auto& row : rows) {
    // Shifts 0 to 8 bring a fault to every position within an eight-byte step. In the row ending
    // in \xFF that byte is at index 9, so shift 7 puts it at 16, the start of a step.
    for (std::size_t shift = 0; shift < 9; ++shift) {
      const std::string prefix(shift, 'a');
      // The bare text leaves its end to the tail; sixteen more ASCII bytes put full steps behind
      // it. A lone \xC3 is then followed by '0', which cannot continue it, so the verdict stays.
      for (const std::string& text : {prefix + row.text, prefix + row.text + "0123456789abcdef"}) {
        SCOPED_TRACE(hex(text));
        EXPECT_EQ(is_valid(text), row.valid);
      }
    }
  }
}

TEST(Utf8, DecodesAtAnOffsetAndCountsCharacters) {
  // The characters take 1, 2, 3 and 4 bytes and so start at offsets 0, 1, 3 and 6 of ten bytes.
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a é € 😀
  EXPECT_EQ(decode(text, 1)->code_point, 0xe9u);
  EXPECT_EQ(decode(text, 3)->code_point, 0x20acu);
  EXPECT_EQ(decode(text, 6)->code_point, 0x1f600u);
  // Offset 2 is the second byte of é; decoding does not step back to the character's start.
  EXPECT_FALSE(decode(text, 2).has_value());
  // An offset at or past the end yields no value, so a caller may ask there.
  EXPECT_FALSE(decode(text, text.size()).has_value());
  EXPECT_FALSE(decode(text, text.size() + 5).has_value());
  EXPECT_EQ(count_chars(text), 4u);
  EXPECT_EQ(count_chars(""), 0u);
  EXPECT_TRUE(is_valid(""));
  EXPECT_TRUE(is_valid(text));
}

}  // namespace
}  // namespace common::utf8
