/*
 * Checks the white space, alphabetic and numeric lookups against one table of code points, each
 * row giving the expected answer of all three. The rows mix ASCII, characters from several
 * scripts, and values where a simpler rule would go wrong. One loop puts every row to the three
 * functions, so a new case needs only a new row.
 */
#include "common/unicode.hpp"

#include <gtest/gtest.h>

namespace common::unicode {
namespace {

// The properties are neither exclusive nor exhaustive, which is why a row states all three: U+2160
// is alphabetic and numeric at once, while '_' and U+1F600 have none of them.
TEST(Unicode, AnswersThePropertiesFromTheTables) {
  const struct {
    // The type can hold values that are no code point. 0x110000 is one past the last, 0x10ffff,
    // and must get three plain false answers.
    char32_t c;
    // Being invisible or a control character is not enough: 0x1f, just before the space, and
    // U+FEFF are both expected to be false.
    bool white_space;
    // Wider than letters alone, as the combining mark U+0345 shows, yet the ASCII digits and '_'
    // stay outside.
    bool alphabetic;
    // Wider than the decimal digits: superscript two and one half count as well.
    bool numeric;
  } rows[] = {
      {.c = U' ', .white_space = true, .alphabetic = false, .numeric = false},
      {.c = U'\t', .white_space = true, .alphabetic = false, .numeric = false},
      {.c = U'\n', .white_space = true, .alphabetic = false, .numeric = false},
      {.c = 0x0b, .white_space = true, .alphabetic = false, .numeric = false},
      {.c = U'\r', .white_space = true, .alphabetic = false, .numeric = false},
      {.c = 0x1f, .white_space = false, .alphabetic = false, .numeric = false},
      {.c = 0x85, .white_space = true, .alphabetic = false, .numeric = false},  // next line
      {.c = 0xa0, .white_space = true, .alphabetic = false, .numeric = false},  // no-break space
      {.c = 0x1680,
       .white_space = true,
       .alphabetic = false,
       .numeric = false},  // ogham space mark
      {.c = 0x2028, .white_space = true, .alphabetic = false, .numeric = false},  // line separator
      {.c = 0x3000,
       .white_space = true,
       .alphabetic = false,
       .numeric = false},  // ideographic space
      {.c = 0x200b,
       .white_space = false,
       .alphabetic = false,
       .numeric = false},  // zero width space is not White_Space
      {.c = 0xfeff, .white_space = false, .alphabetic = false, .numeric = false},
      {.c = U'a', .white_space = false, .alphabetic = true, .numeric = false},
      {.c = U'Z', .white_space = false, .alphabetic = true, .numeric = false},
      {.c = U'_', .white_space = false, .alphabetic = false, .numeric = false},
      {.c = 0xe9, .white_space = false, .alphabetic = true, .numeric = false},    // é
      {.c = 0xaa, .white_space = false, .alphabetic = true, .numeric = false},    // ª
      {.c = 0x4e2d, .white_space = false, .alphabetic = true, .numeric = false},  // a CJK ideograph
      {.c = 0x0905,
       .white_space = false,
       .alphabetic = true,
       .numeric = false},  // Devanagari letter a
      {.c = 0x0345,
       .white_space = false,
       .alphabetic = true,
       .numeric = false},  // a combining mark that is Alphabetic
      {.c = U'0', .white_space = false, .alphabetic = false, .numeric = true},
      {.c = U'9', .white_space = false, .alphabetic = false, .numeric = true},
      {.c = 0x0660,
       .white_space = false,
       .alphabetic = false,
       .numeric = true},  // Arabic-Indic digit zero (Nd)
      {.c = 0xff10,
       .white_space = false,
       .alphabetic = false,
       .numeric = true},  // fullwidth digit zero (Nd)
      {.c = 0x2160,
       .white_space = false,
       .alphabetic = true,
       .numeric = true},  // Roman numeral one (Nl, also Alphabetic)
      {.c = 0xb2,
       .white_space = false,
       .alphabetic = false,
       .numeric = true},  // superscript two (No)
      {.c = 0xbd, .white_space = false, .alphabetic = false, .numeric = true},  // one half (No)
      {.c = 0x1f600, .white_space = false, .alphabetic = false, .numeric = false},
      {.c = 0x10ffff, .white_space = false, .alphabetic = false, .numeric = false},
      {.c = 0x110000, .white_space = false, .alphabetic = false, .numeric = false},
  };
  for (const auto& row : rows) {
    // The cast makes the trace print a number, in decimal: a failure for 0xe9 is reported under
    // 233.
    SCOPED_TRACE(static_cast<unsigned>(row.c));
    // EXPECT rather than ASSERT lets one wrong answer be reported together with the row's other
    // two and the rows after it.
    EXPECT_EQ(is_white_space(row.c), row.white_space);
    EXPECT_EQ(is_alphabetic(row.c), row.alphabetic);
    EXPECT_EQ(is_numeric(row.c), row.numeric);
  }
}

}  // namespace
}  // namespace common::unicode
