#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace common::utf8 {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool is_valid(std::string_view text);

// One decoded scalar value and how many bytes it took.
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// Decodes the character starting at byte `pos`; nothing when the bytes there
// are not a well-formed character (or pos is at the end).
std::optional<Decoded> decode(std::string_view text, std::size_t pos);

// Appends the UTF-8 encoding of a scalar value.
void append(std::string& out, char32_t code_point);

// True for a byte that continues a multi-byte character.
constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Number of scalar values in well-formed UTF-8 text.
std::size_t count_chars(std::string_view text);

}  // namespace common::utf8
