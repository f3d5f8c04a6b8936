#pragma once

// The Unicode character classes the configuration lexer and the quoting rules
// need, answered from ICU's tables.

namespace common::unicode {

// The White_Space property.
bool is_white_space(char32_t c);

// The Alphabetic property (ASCII letters included).
bool is_alphabetic(char32_t c);

// General category Nd, Nl or No.
bool is_numeric(char32_t c);

}  // namespace common::unicode
