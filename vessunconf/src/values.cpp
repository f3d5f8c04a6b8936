// Readers of one directive argument, one side of a match condition and a
// host block header. The lexer splits unquoted text at dots, colons and
// brackets in some contexts and drops a colon after "]"; these readers put
// such text back together.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "parser_state.hpp"

namespace vessunconf::detail {

namespace {

bool all_ascii_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

const std::string& token_text(const Token& token) {
  static const std::string kEmpty;
  return token.text ? *token.text : kEmpty;
}

bool starts_with(std::string_view text, char c) { return !text.empty() && text.front() == c; }

// A non-empty run of ASCII digits up to the largest signed 64-bit value.
std::optional<std::int64_t> read_decimal(std::string_view digits) {
  if (digits.empty() || !all_ascii_digits(digits)) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// An optional "+" and digits, at most `max`.
std::optional<std::uint32_t> read_unsigned(std::string_view text, std::uint32_t max) {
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

// The pieces of a text split at any of the separators, empty pieces left out.
std::vector<std::string_view> split_nonempty(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      if (i > start) {
        pieces.push_back(text.substr(start, i - start));
      }
      start = i + 1;
    }
  }
  return pieces;
}

void append_segments(std::vector<std::string>& segments, std::string_view text) {
  for (std::string_view piece : split_nonempty(text, ".")) {
    segments.emplace_back(piece);
  }
}

struct Number {
  bool is_float = false;
  std::int64_t integer = 0;
  double real = 0;
};

// A number token's text (already consumed) and, when the next token is a
// bare "." with digits, the fraction after it.
common::Result<Number, ParseError> parse_number_value(Parser& parser, std::string_view text,
                                                      std::size_t line, std::size_t column) {
  const ParseError invalid{"Invalid number", line, column};
  bool negative = false;
  if (starts_with(text, '+')) {
    text.remove_prefix(1);
  } else if (starts_with(text, '-')) {
    text.remove_prefix(1);
    negative = true;
  }
  const auto integer = read_decimal(text);
  if (!integer) {
    return invalid;
  }
  const std::string& next = parser.text();
  if (parser.at_kind(TokenKind::StringBare) && starts_with(next, '.') &&
      all_ascii_digits(std::string_view(next).substr(1))) {
    const std::string_view fraction = std::string_view(next).substr(1);
    if (!read_decimal(fraction)) {
      return invalid;
    }
    // One correctly rounded conversion of the whole decimal: adding the
    // fraction to the integer part would round twice (1.14 would come out
    // as 1.1400000000000001).
    std::string decimal;
    decimal.reserve(text.size() + fraction.size() + 1);
    decimal.append(text).append(".").append(fraction);
    double value = 0;
    const auto [end, ec] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
    if (ec != std::errc() || end != decimal.data() + decimal.size()) {
      return invalid;
    }
    parser.advance();
    return Number{.is_float = true, .real = negative ? -value : value};
  }
  return Number{.integer = negative ? -*integer : *integer};
}

// Appends "[", the texts up to the matching "]", and the port or words that
// directly follow it, to `text`.
void bracket_join(Parser& parser, std::string& text) {
  text += '[';
  parser.advance();
  while (!parser.at_kind(TokenKind::RBracket) && !parser.at_kind(TokenKind::EOF_)) {
    text += parser.text();
    parser.advance();
  }
  if (parser.at_kind(TokenKind::RBracket)) {
    text += ']';
    parser.advance();
  }
  // The lexer drops a ":" after "]"; a number there was a port.
  if (!text.empty() && text.back() == ']' && parser.at_kind(TokenKind::Number)) {
    text += ':';
    text += parser.text();
    parser.advance();
  }
  while (parser.at_kind(TokenKind::Number) || parser.at_kind(TokenKind::StringBare)) {
    text += parser.text();
    parser.advance();
  }
}

common::Result<Value, ParseError> parse_number_argument(Parser& parser, const Token& token) {
  if (parser.at_kind(TokenKind::LBracket) && !parser.current().space_before) {
    return error_at(token,
                    "Invalid bare string: a number cannot be directly followed by '[' without "
                    "whitespace");
  }
  const std::string& next = parser.text();
  if (parser.at_kind(TokenKind::StringBare) && starts_with(next, '.') &&
      !all_ascii_digits(std::string_view(next).substr(1))) {
    // "10.0.0.1" or "1.5.2": a dotted word, not a number.
    std::string text = token_text(token);
    while (parser.at_kind(TokenKind::StringBare) && !parser.current().space_before) {
      text += parser.text();
      parser.advance();
    }
    return Value{value::String{std::move(text), token.line, token.column}};
  }
  auto number = parse_number_value(parser, token_text(token), token.line, token.column);
  if (!number.ok()) {
    return std::move(number).error();
  }
  if (number.value().is_float) {
    return Value{value::Float{number.value().real, token.line, token.column}};
  }
  return Value{value::Integer{number.value().integer, token.line, token.column}};
}

common::Result<Value, ParseError> parse_interpolation_value(Parser& parser, const Token& token) {
  value::InterpolatedString result{.line = token.line, .column = token.column};
  Interpolation interpolation;
  for (;;) {
    switch (parser.kind()) {
      case TokenKind::Identifier:
        interpolation.segments.push_back(parser.text());
        break;
      case TokenKind::StringBare:
        append_segments(interpolation.segments, parser.text());
        break;
      case TokenKind::InterpEnd:
        parser.advance();
        result.parts.emplace_back(std::move(interpolation));
        return Value{std::move(result)};
      default:
        return error_at(parser.current(), "Invalid interpolation");
    }
    parser.advance();
  }
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The text in double quotes with quotes, backslashes and control characters
// escaped, as the interpolation message shows it.
std::string debug_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = common::utf8::decode(text, pos);
    const char32_t c = decoded ? decoded->code_point : 0xFFFD;
    const std::size_t length = decoded ? decoded->length : 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (is_control(c)) {
          std::string hex;
          for (char32_t v = c;; v >>= 4) {
            hex.insert(hex.begin(), kHex[v & 0xF]);
            if (v < 16) {
              break;
            }
          }
          out += "\\u{" + hex + "}";
        } else if (decoded) {
          out.append(text.substr(pos, length));
        } else {
          common::utf8::append(out, c);
        }
    }
    pos += length;
  }
  out += '"';
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t start = 0;
    const auto decoded = common::utf8::decode(text, start);
    if (!decoded || !common::unicode::is_white_space(decoded->code_point)) {
      break;
    }
    text.remove_prefix(decoded->length);
  }
  while (!text.empty()) {
    // Step back to the start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && common::utf8::is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    const auto decoded = common::utf8::decode(text, start);
    if (!decoded || start + decoded->length != text.size() ||
        !common::unicode::is_white_space(decoded->code_point)) {
      break;
    }
    text.remove_suffix(decoded->length);
  }
  return text;
}

common::Result<Value, ParseError> parse_string_argument(Parser& parser, const Token& token) {
  const std::string& text = token_text(token);
  // A bare string cannot hold "{", and a raw string is never split.
  if (token.kind == TokenKind::StringQuoted) {
    auto parts = split_interpolations(text, token.line, token.column);
    if (!parts.ok()) {
      return std::move(parts).error();
    }
    if (parts.value()) {
      return Value{value::InterpolatedString{std::move(*parts.value()), token.line, token.column}};
    }
  }
  value::String result{parser.take_text(token), token.line, token.column};
  if (parser.at_kind(TokenKind::LBracket)) {
    bracket_join(parser, result.text);
  }
  return Value{std::move(result)};
}

}  // namespace

common::Result<std::optional<std::vector<StringPart>>, ParseError> split_interpolations(
    const std::string& text, std::size_t line, std::size_t column) {
  std::optional<std::vector<StringPart>> parts;
  std::size_t i = text.find("{{");
  if (i == std::string::npos) {
    return parts;
  }
  std::size_t literal_start = 0;
  while (i + 1 < text.size()) {
    if (text[i] != '{' || text[i + 1] != '{') {
      ++i;
      continue;
    }
    if (!parts) {
      parts.emplace();
    }
    if (i > literal_start) {
      parts->emplace_back(Literal{text.substr(literal_start, i - literal_start)});
    }
    const std::size_t close = text.find("}}", i + 2);
    if (close == std::string::npos) {
      return ParseError{
          "Expected { ... } pair, got " + debug_quoted(std::string_view(text).substr(i)), line,
          column};
    }
    Interpolation interpolation;
    const std::string_view inside =
        trim_white_space(std::string_view(text).substr(i + 2, close - (i + 2)));
    std::size_t start = 0;
    for (std::size_t k = 0; k <= inside.size(); ++k) {
      if (k == inside.size() || inside[k] == '.') {
        interpolation.segments.emplace_back(inside.substr(start, k - start));
        start = k + 1;
      }
    }
    parts->emplace_back(std::move(interpolation));
    i = close + 2;
    literal_start = i;
  }
  if (parts && literal_start < text.size()) {
    parts->emplace_back(Literal{text.substr(literal_start)});
  }
  return parts;
}

common::Result<Value, ParseError> parse_value(Parser& parser) {
  const Token& token = parser.current();
  if (token.kind == TokenKind::LBracket) {
    value::String result{.line = token.line, .column = token.column};
    bracket_join(parser, result.text);
    return Value{std::move(result)};
  }
  parser.advance();
  switch (token.kind) {
    case TokenKind::Number:
      return parse_number_argument(parser, token);
    case TokenKind::StringQuoted:
    case TokenKind::StringBare:
    case TokenKind::StringRaw:
      return parse_string_argument(parser, token);
    case TokenKind::Boolean:
      return Value{value::Bool{token_text(token) == "true", token.line, token.column}};
    case TokenKind::InterpStart:
      return parse_interpolation_value(parser, token);
    default:
      // The directive rule calls only at the kinds above.
      return error_at(token, "Invalid operand");
  }
}

common::Result<Operand, ParseError> parse_operand(Parser& parser) {
  const Token& token = parser.current();
  parser.advance();
  switch (token.kind) {
    case TokenKind::StringQuoted:
    case TokenKind::StringRaw:
    case TokenKind::StringBare:
      return Operand{operand::String{token_text(token), token.line, token.column}};
    case TokenKind::Identifier: {
      operand::Variable variable{
          .segments = {token_text(token)}, .line = token.line, .column = token.column};
      while (parser.at_kind(TokenKind::StringBare) && starts_with(parser.text(), '.')) {
        append_segments(variable.segments, parser.text());
        parser.advance();
      }
      return Operand{std::move(variable)};
    }
    case TokenKind::Number: {
      auto number = parse_number_value(parser, token_text(token), token.line, token.column);
      if (!number.ok()) {
        return std::move(number).error();
      }
      if (number.value().is_float) {
        return Operand{operand::Float{number.value().real, token.line, token.column}};
      }
      return Operand{operand::Integer{number.value().integer, token.line, token.column}};
    }
    default:
      return error_at(token, "Invalid operand");
  }
}

namespace {

bool is_label_token(TokenKind kind) {
  switch (kind) {
    case TokenKind::Identifier:
    case TokenKind::Number:
    case TokenKind::StringRaw:
    case TokenKind::Boolean:
    case TokenKind::Match:
    case TokenKind::Snippet:
      return true;
    default:
      return false;
  }
}

std::optional<std::uint16_t> read_port(std::string_view text) {
  const auto port = read_unsigned(text, 65535);
  if (!port) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*port);
}

// The words, prefix and port of one host pattern as the header spells them.
struct PatternWords {
  std::vector<std::string> words;
  std::optional<std::string> prefix;
  std::optional<std::uint16_t> port;
};

// A bracketed host: the texts up to "]" joined, then an optional port.
common::Result<Ok, ParseError> read_bracketed_host(Parser& parser, PatternWords& pattern) {
  parser.advance();
  std::string joined;
  for (;;) {
    const TokenKind kind = parser.kind();
    if (is_label_token(kind) || kind == TokenKind::StringBare) {
      joined += parser.text();
    } else if (kind == TokenKind::RBracket) {
      parser.advance();
      break;
    } else if (kind != TokenKind::LBracket) {
      return error_at(parser.current(), "Invalid host label");
    }
    parser.advance();
  }
  pattern.words.assign(1, std::move(joined));
  if (parser.at_kind(TokenKind::Number)) {
    pattern.port = read_port(parser.text());
    if (!pattern.port) {
      return error_at(parser.current(), "Invalid port number");
    }
    parser.advance();
  }
  return Ok{};
}

// One token of a host pattern: a label, dotted labels with a port, or a
// bracketed host.
common::Result<Ok, ParseError> read_host_word(Parser& parser, PatternWords& pattern) {
  const Token& token = parser.current();
  if (is_label_token(token.kind)) {
    pattern.words.push_back(token_text(token));
    parser.advance();
    return Ok{};
  }
  if (token.kind == TokenKind::LBracket) {
    return read_bracketed_host(parser, pattern);
  }
  if (token.kind != TokenKind::StringBare) {
    return error_at(token, "Invalid host label");
  }
  for (std::string_view piece : split_nonempty(token_text(token), ".,")) {
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) {
      pattern.words.emplace_back(piece);
      continue;
    }
    if (colon > 0) {
      pattern.words.emplace_back(piece.substr(0, colon));
    }
    pattern.port = read_port(piece.substr(colon + 1));
    if (!pattern.port) {
      return error_at(token, "Invalid port number");
    }
  }
  parser.advance();
  return Ok{};
}

common::Result<Host, ParseError> host_from_words(const Parser& parser,
                                                 const std::vector<std::string>& words) {
  if (words.size() == 4) {
    IpAddress address;
    std::size_t accepted = 0;
    while (accepted < 4) {
      const auto octet = read_unsigned(words[accepted], 255);
      if (!octet) {
        break;
      }
      address.octets[accepted++] = static_cast<std::uint8_t>(*octet);
    }
    if (accepted == 4) {
      return Host{host::Address{address}};
    }
    for (std::size_t i = accepted; i < 4; ++i) {
      if (!all_ascii_digits(words[i])) {
        return Host{host::Name{words}};
      }
    }
    return error_at(parser.current(), "Invalid IPv4 address");
  }
  if (words.size() == 1) {
    if (words[0] == "*") {
      return Host{host::Wildcard{}};
    }
    if (words[0].find(':') != std::string::npos) {
      const auto octets = parse_ipv6(words[0]);
      if (!octets) {
        return error_at(parser.current(), "Invalid IPv6 address");
      }
      return Host{host::Address{IpAddress{IpAddress::Family::V6, *octets}}};
    }
  }
  return Host{host::Name{words}};
}

common::Result<HostPattern, ParseError> parse_host_pattern(Parser& parser) {
  HostPattern pattern{.line = parser.current().line, .column = parser.current().column};
  PatternWords words;
  for (;;) {
    auto word = read_host_word(parser, words);
    if (!word.ok()) {
      return std::move(word).error();
    }
    const TokenKind kind = parser.kind();
    if (kind == TokenKind::Number || kind == TokenKind::StringBare) {
      if (words.words.size() != 1) {
        break;
      }
      const std::string& next = parser.text();
      if (kind == TokenKind::StringBare && (starts_with(next, '.') || starts_with(next, ':'))) {
        continue;
      }
    } else if (kind == TokenKind::LBracket) {
      if (words.prefix || words.words.size() != 1) {
        return error_at(parser.current(), "Invalid host label");
      }
    } else {
      break;
    }
    // A single word before another word or a "[" names the pattern's prefix.
    words.prefix = std::move(words.words.front());
    words.words.clear();
  }
  auto host = host_from_words(parser, words.words);
  if (!host.ok()) {
    return std::move(host).error();
  }
  pattern.prefix = std::move(words.prefix);
  pattern.host = std::move(host).value();
  pattern.port_number = words.port;
  return pattern;
}

}  // namespace

common::Result<statement::HostBlock, ParseError> parse_host_block(Parser& parser) {
  statement::HostBlock result{.line = parser.current().line, .column = parser.current().column};
  for (;;) {
    auto pattern = parse_host_pattern(parser);
    if (!pattern.ok()) {
      return std::move(pattern).error();
    }
    result.hosts.push_back(std::move(pattern).value());
    const TokenKind kind = parser.kind();
    if (kind != TokenKind::Identifier && kind != TokenKind::Number &&
        kind != TokenKind::StringBare && kind != TokenKind::LBracket) {
      break;
    }
  }
  auto block = parse_block(parser);
  if (!block.ok()) {
    return std::move(block).error();
  }
  result.nested_block = std::move(block).value();
  return result;
}

namespace {

std::optional<std::uint16_t> read_hex_group(std::string_view text) {
  if (text.empty() || text.size() > 4) {
    return std::nullopt;
  }
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::array<std::uint8_t, 4>> read_ipv4(std::string_view text) {
  std::array<std::uint8_t, 4> octets{};
  std::size_t count = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '.') {
      continue;
    }
    const std::string_view part = text.substr(start, i - start);
    // A leading zero would read as octal elsewhere; the standard form has none.
    if (count == 4 || part.empty() || part.size() > 3 || !all_ascii_digits(part) ||
        (part.size() > 1 && part[0] == '0')) {
      return std::nullopt;
    }
    const auto value = read_unsigned(part, 255);
    if (!value) {
      return std::nullopt;
    }
    octets[count++] = static_cast<std::uint8_t>(*value);
    start = i + 1;
  }
  if (count != 4) {
    return std::nullopt;
  }
  return octets;
}

// The groups of one side of "::" as 16-bit values; a dotted IPv4 tail is
// allowed as the last group when `last` is set and adds two groups.
std::optional<std::vector<std::uint16_t>> read_groups(std::string_view text, bool last) {
  std::vector<std::uint16_t> groups;
  if (text.empty()) {
    return groups;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ':') {
      continue;
    }
    const std::string_view part = text.substr(start, i - start);
    if (last && i == text.size() && part.find('.') != std::string_view::npos) {
      const auto v4 = read_ipv4(part);
      if (!v4) {
        return std::nullopt;
      }
      groups.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
      groups.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
    } else {
      const auto group = read_hex_group(part);
      if (!group) {
        return std::nullopt;
      }
      groups.push_back(*group);
    }
    if (groups.size() > 8) {
      return std::nullopt;
    }
    start = i + 1;
  }
  return groups;
}

}  // namespace

std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text) {
  const std::size_t gap = text.find("::");
  std::vector<std::uint16_t> head;
  std::vector<std::uint16_t> tail;
  if (gap == std::string_view::npos) {
    auto groups = read_groups(text, true);
    if (!groups || groups->size() != 8) {
      return std::nullopt;
    }
    head = std::move(*groups);
  } else {
    const std::string_view after = text.substr(gap + 2);
    if (after.find("::") != std::string_view::npos) {
      return std::nullopt;
    }
    auto before_groups = read_groups(text.substr(0, gap), false);
    auto after_groups = read_groups(after, true);
    // "::" stands for at least one zero group.
    if (!before_groups || !after_groups || before_groups->size() + after_groups->size() > 7) {
      return std::nullopt;
    }
    head = std::move(*before_groups);
    tail = std::move(*after_groups);
  }
  std::array<std::uint8_t, 16> octets{};
  const auto put = [&](std::size_t index, std::uint16_t group) {
    octets[2 * index] = static_cast<std::uint8_t>(group >> 8);
    octets[2 * index + 1] = static_cast<std::uint8_t>(group & 0xFF);
  };
  for (std::size_t i = 0; i < head.size(); ++i) {
    put(i, head[i]);
  }
  for (std::size_t i = 0; i < tail.size(); ++i) {
    put(8 - tail.size() + i, tail[i]);
  }
  return octets;
}

}  // namespace vessunconf::detail
