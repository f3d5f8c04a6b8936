/*
 * Classifies code points by ICU's character data, with ASCII answered by plain range checks before
 * ICU is asked.
 */
#include "common/unicode.hpp"

#include <unicode/uchar.h>

namespace common::unicode {

bool is_white_space(char32_t c) {
  if (c < 0x80) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
  }
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) {
    return c >= '0' && c <= '9';
  }
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  // Letter-like and other numbers count besides decimal digits, so U+00BD, one half, is numeric.
  return (mask & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

}  // namespace common::unicode
