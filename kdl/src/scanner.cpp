/*
 * Turns number tokens into integer or double values and provides scanning helpers for nested
 * comments, UTF-8 checks and the character at the wall. For a number, the sign is stripped first,
 * then the radix prefix picks integer or decimal parsing, and a decimal with neither fraction nor
 * exponent goes back to the integer path. Number parsing works on the token alone and returns
 * nullopt on failure, so the caller supplies the error position.
 */
#include "scanner.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/utf8.hpp"

namespace kdl::detail {

// Bytes at the wall that don't decode are reported as U+FFFD; a code point that decodes but is
// disallowed is returned as itself.
char32_t Scanner::wall_character() const {
  auto decoded = common::utf8::decode(text_, wall_);
  return decoded ? decoded->code_point : char32_t{0xFFFD};
}

Step skip_block_comment(Scanner& s) {
  s.skip("/*");
  for (std::size_t depth = 1; depth > 0;) {
    if (s.skip("/*")) {
      ++depth;
    } else if (s.skip("*/")) {
      --depth;
    } else if (s.peek() == kEnd || s.peek() == kWall) {
      return s.error_here(ErrorKind::UnexpectedEof);
    } else {
      s.advance();
    }
  }
  return common::Ok{};
}

// Returns the text's size when everything is valid.
std::size_t first_invalid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Eight ASCII bytes at a time.
    std::uint64_t word = 0;
    if (pos + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      // One byte with its high bit set sends the word to the single-character path below.
      if ((word & 0x8080808080808080u) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    auto decoded = common::utf8::decode(text, pos);
    if (!decoded) {
      return pos;
    }
    pos += decoded->length;
  }
  return pos;
}

void append_utf8(std::string& out, char32_t c) { common::utf8::append(out, c); }

namespace {

using Magnitude = common::UInt128;

int digit_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  // Above every radix used here, so one comparison with the radix rejects foreign characters and
  // too-large digits alike.
  return 99;
}

// Digits of `radix` with underscores after the first digit, as an integer
// within the signed 128-bit range.
std::optional<Value> parse_integer(std::string_view digits, int radix, bool negative) {
  // An underscore counts as 99 here, so "0x_1" fails just as a bare "0x" does.
  if (digits.empty() || digit_value(digits[0]) >= radix) {
    return std::nullopt;
  }
  // The negative side reaches one further, to 2^127.
  const Magnitude limit = (Magnitude{1} << 127) - (negative ? 0 : 1);
  constexpr Magnitude kNoOverflowBelow = Magnitude{1} << 100;
  Magnitude magnitude = 0;
  for (char c : digits) {
    if (c == '_') {
      continue;
    }
    const int d = digit_value(c);
    if (d >= radix) {
      return std::nullopt;
    }
    const auto r = static_cast<Magnitude>(radix);
    const auto dm = static_cast<Magnitude>(d);
    // Far below the limit no digit can overflow, and the 128-bit division
    // that checks it is slow.
    if (magnitude < kNoOverflowBelow) {
      // At most (2^100 - 1) * 16 + 15, which is below 2^104.
      magnitude = magnitude * r + dm;
      continue;
    }
    // Tests magnitude * r + dm > limit without computing the product, which could wrap.
    if (magnitude > (limit - dm) / r) {
      return std::nullopt;
    }
    magnitude = magnitude * r + dm;
  }
  if (!negative) {
    return Value{Integer{static_cast<common::Int128>(magnitude)}};
  }
  // Zero must leave here, since the unsigned magnitude - 1 below would wrap.
  if (magnitude == 0) {
    return Value{Integer{0}};
  }
  // Negating one less and then subtracting 1 reaches -2^127 without overflow, as +2^127 has no
  // signed form.
  return Value{Integer{-static_cast<common::Int128>(magnitude - 1) - 1}};
}

// Length of a run "digit (digit | '_')*" at the start of `text`.
std::size_t decimal_run(std::string_view text) {
  if (text.empty() || !is_digit(static_cast<unsigned char>(text[0]))) {
    return 0;
  }
  std::size_t n = 1;
  while (n < text.size() && (is_digit(static_cast<unsigned char>(text[n])) || text[n] == '_')) {
    ++n;
  }
  return n;
}

// Checks the whole shape before converting: "1_0.5e-3" moves pos to 3, 5 and then 8, its full
// length. "1.", ".5" and "1e" fail because each part needs a digit.
std::optional<Value> parse_decimal(std::string_view body, bool negative) {
  std::size_t pos = decimal_run(body);
  if (pos == 0) {
    return std::nullopt;
  }
  bool is_float = false;
  bool positive_exponent = true;
  if (pos < body.size() && body[pos] == '.') {
    const std::size_t fraction = decimal_run(body.substr(pos + 1));
    if (fraction == 0) {
      return std::nullopt;
    }
    pos += 1 + fraction;
    is_float = true;
  }
  if (pos < body.size() && (body[pos] == 'e' || body[pos] == 'E')) {
    ++pos;
    if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) {
      positive_exponent = body[pos] == '+';
      ++pos;
    }
    const std::size_t exponent = decimal_run(body.substr(pos));
    if (exponent == 0) {
      return std::nullopt;
    }
    pos += exponent;
    is_float = true;
  }
  if (pos != body.size()) {
    return std::nullopt;
  }
  if (!is_float) {
    // An integer out of range is rejected here, not turned into a double.
    return parse_integer(body, 10, negative);
  }
  std::string cleaned;
  cleaned.reserve(body.size() + 1);
  if (negative) {
    cleaned += '-';
  }
  // from_chars doesn't accept underscores.
  for (char c : body) {
    if (c != '_') {
      cleaned += c;
    }
  }
  double value = 0;
  auto [end, ec] = std::from_chars(cleaned.data(), cleaned.data() + cleaned.size(), value,
                                   std::chars_format::general);
  // The same code covers too large and too small, so the exponent's sign decides: "1e999" gives
  // infinity, "-1e-999" gives -0.0.
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range: the nearest a double can say.
    value = positive_exponent ? std::numeric_limits<double>::infinity() : 0.0;
    value = negative ? -value : value;
  } else if (ec != std::errc() || end != cleaned.data() + cleaned.size()) {
    return std::nullopt;
  }
  return Value{value};
}

}  // namespace

std::optional<Value> parse_number(std::string_view token) {
  bool negative = false;
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    negative = token[0] == '-';
    token.remove_prefix(1);
  }
  // Prefixes are lowercase only and follow the sign: "-0x1F" is -31, while "0X1F" fails as a
  // decimal. Other leading zeros stay decimal, so "010" is 10.
  if (token.size() >= 2 && token[0] == '0') {
    switch (token[1]) {
      case 'x':
        return parse_integer(token.substr(2), 16, negative);
      case 'o':
        return parse_integer(token.substr(2), 8, negative);
      case 'b':
        return parse_integer(token.substr(2), 2, negative);
      default:
        break;
    }
  }
  return parse_decimal(token, negative);
}

}  // namespace kdl::detail
