#include "vessunconf/quoting.hpp"

#include "common/unicode.hpp"
#include "common/utf8.hpp"

namespace vessunconf {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A character that would end or split a bare string when read back.
bool breaks_bare_string(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      switch (byte) {
        case '"':
        case '#':
        case ',':
        case ';':
        case '{':
        case '}':
        // The White_Space characters of ASCII.
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
          return true;
        default:
          break;
      }
      ++pos;
      continue;
    }
    auto decoded = common::utf8::decode(text, pos);
    if (!decoded) {
      ++pos;
      continue;
    }
    if (common::unicode::is_white_space(decoded->code_point)) {
      return true;
    }
    pos += decoded->length;
  }
  return false;
}

bool is_reserved_word(std::string_view text) {
  static constexpr std::string_view kWords[] = {
      "~", "in", "==", "!=", "~=", "!~", "true", "false", "match", "snippet"};
  for (auto word : kWords) {
    if (text == word) {
      return true;
    }
  }
  return false;
}

// The lexer reads a leading digit or sign-and-digit as a number, so such a
// text stays bare only where the digits run into a point (then the whole run
// is read as one bare string or a float, as the source had it).
bool looks_like_number(std::string_view text) {
  const char first = text[0];
  if (!is_digit(first) && first != '+' && first != '-') {
    return false;
  }
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!is_digit(text[i])) {
      return text[i] != '.';
    }
  }
  return true;
}

}  // namespace

void write_escaped(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
}

bool needs_quotes(std::string_view text, QuoteStyle style) {
  return text.empty() || style == QuoteStyle::AlwaysDouble ||
         text.find("{{") != std::string_view::npos ||
         text.find_first_of("[]") != std::string_view::npos || breaks_bare_string(text) ||
         is_reserved_word(text) || looks_like_number(text);
}

std::string quote_decision(std::string_view text, QuoteStyle style) {
  if (!needs_quotes(text, style)) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  write_escaped(text, out);
  out += '"';
  return out;
}

}  // namespace vessunconf
