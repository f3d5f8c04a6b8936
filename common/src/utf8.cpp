/*
 * Decodes, checks and writes UTF-8. is_valid() steps over ASCII by itself and leaves all other
 * bytes to decode(), which holds the rules for a well-formed sequence.
 */
#include "common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace common::utf8 {

std::optional<Decoded> decode(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) {
    return std::nullopt;
  }
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    return Decoded{b0, 1};
  }
  std::size_t length = 0;
  char32_t cp = 0;
  // The smallest code point that needs this length. It catches overlong forms: E0 80 AF gives
  // 0x2F, which is below 0x800 and refused.
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + length > text.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(byte(i))) {
      return std::nullopt;
    }
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // The lead byte alone does not settle this: F4 can still lead past U+10FFFF, and ED into the
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{cp, length};
}

bool is_valid(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII runs dominate real inputs: eight bytes at a step, without
    // decoding.
    while (pos + 8 <= text.size()) {
      std::uint64_t word;
      // Copied because the text may not be aligned for a 64-bit load. The mask repeats one byte,
      // so byte order does not matter.
      std::memcpy(&word, text.data() + pos, sizeof word);
      if ((word & kHighBits) != 0) {
        break;
      }
      pos += 8;
    }
    if (pos >= text.size()) {
      break;
    }
    // Steps over ASCII in a word that also holds other bytes, or in a tail shorter than eight.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    auto d = decode(text, pos);
    if (!d) {
      return false;
    }
    pos += d->length;
  }
  return true;
}

// The value is not checked, so the caller must pass a valid code point.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC: the top four bits, then two groups of six.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Counts the bytes that are not continuation bytes, so "é" (C3 A9) counts once.
std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    n += is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  }
  return n;
}

}  // namespace common::utf8
