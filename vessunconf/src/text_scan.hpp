#pragma once

// Small scanners over token texts shared by the value and host readers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "vessunconf/token.hpp"

namespace vessunconf::detail {

inline bool all_ascii_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

inline std::string_view token_text(const Token& token) {
  return token.text ? *token.text : std::string_view();
}

inline bool starts_with(std::string_view text, char c) {
  return !text.empty() && text.front() == c;
}

// An optional "+" and digits, at most `max`.
inline std::optional<std::uint32_t> read_unsigned(std::string_view text, std::uint32_t max) {
  if (starts_with(text, '+')) {
    text.remove_prefix(1);
  }
  if (text.empty() || !all_ascii_digits(text)) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > max) {
      return std::nullopt;
    }
  }
  return value;
}

// Calls `visit` with each piece of a text split at any of the separators,
// empty pieces left out, in order; stops at the first call that returns
// false when `visit` returns a bool.
template <class Visit>
bool for_each_nonempty(std::string_view text, std::string_view separators, Visit visit) {
  // The separators are one or two characters: compared in place, not
  // looked up with a call for every byte.
  const auto separates = [&](char c) {
    for (char separator : separators) {
      if (c == separator) {
        return true;
      }
    }
    return false;
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separates(text[i])) {
      if (i > start) {
        if constexpr (std::is_same_v<decltype(visit(text)), bool>) {
          if (!visit(text.substr(start, i - start))) {
            return false;
          }
        } else {
          visit(text.substr(start, i - start));
        }
      }
      start = i + 1;
    }
  }
  return true;
}

}  // namespace vessunconf::detail
