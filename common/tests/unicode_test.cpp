#include "common/unicode.hpp"

#include <gtest/gtest.h>

namespace common::unicode {
namespace {

TEST(Unicode, AnswersThePropertiesFromTheTables) {
  const struct {
    char32_t c;
    bool white_space;
    bool alphabetic;
    bool numeric;
  } rows[] = {
      {U' ', true, false, false},      {U'\t', true, false, false},
      {U'\n', true, false, false},     {0x0b, true, false, false},
      {U'\r', true, false, false},     {0x1f, false, false, false},
      {0x85, true, false, false},     // next line
      {0xa0, true, false, false},     // no-break space
      {0x1680, true, false, false},   // ogham space mark
      {0x2028, true, false, false},   // line separator
      {0x3000, true, false, false},   // ideographic space
      {0x200b, false, false, false},  // zero width space is not White_Space
      {0xfeff, false, false, false},   {U'a', false, true, false},
      {U'Z', false, true, false},      {U'_', false, false, false},
      {0xe9, false, true, false},    // é
      {0xaa, false, true, false},    // ª
      {0x4e2d, false, true, false},  // a CJK ideograph
      {0x0905, false, true, false},  // Devanagari letter a
      {0x0345, false, true, false},  // a combining mark that is Alphabetic
      {U'0', false, false, true},      {U'9', false, false, true},
      {0x0660, false, false, true},  // Arabic-Indic digit zero (Nd)
      {0xff10, false, false, true},  // fullwidth digit zero (Nd)
      {0x2160, false, true, true},   // Roman numeral one (Nl, also Alphabetic)
      {0xb2, false, false, true},    // superscript two (No)
      {0xbd, false, false, true},    // one half (No)
      {0x1f600, false, false, false},  {0x10ffff, false, false, false},
      {0x110000, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<unsigned>(row.c));
    EXPECT_EQ(is_white_space(row.c), row.white_space);
    EXPECT_EQ(is_alphabetic(row.c), row.alphabetic);
    EXPECT_EQ(is_numeric(row.c), row.numeric);
  }
}

}  // namespace
}  // namespace common::unicode
