#pragma once

// The names invented for simulated locations and www redirects end in random
// digits, drawn in another order when blocks are translated on several
// threads: texts are compared with those digits masked.

#include <cstddef>
#include <string>
#include <string_view>

namespace kdl2vessun_test {

// Every "vessun2__WORD_" followed by hexadecimal digits, with the digits
// replaced by "<HEX>".
inline std::string mask_generated_names(std::string_view text) {
  constexpr std::string_view kPrefix = "vessun2__";
  const auto is_word = [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; };
  const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(kPrefix); at != std::string_view::npos;
       at = text.find(kPrefix, from)) {
    std::size_t end = at + kPrefix.size();
    while (end < text.size() && is_word(text[end])) {
      ++end;
    }
    // The word ends at its last "_"; the digits follow it.
    const std::size_t underscore = text.rfind('_', end - 1);
    std::size_t digits = underscore + 1;
    std::size_t digits_end = digits;
    while (digits_end < text.size() && is_hex(text[digits_end])) {
      ++digits_end;
    }
    out.append(text.substr(from, digits - from));
    if (digits_end > digits) {
      out += "<HEX>";
    }
    from = digits_end;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace kdl2vessun_test
