// Readers of a directive's arguments and of one side of a match condition. The
// lexer splits unquoted text at dots and brackets in some contexts and drops
// a colon after "]"; these readers put such text back together.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "parser_state.hpp"
#include "text_scan.hpp"

namespace vessunconf::detail {

namespace {

// A non-empty run of ASCII digits up to the largest signed 64-bit value.
std::optional<std::int64_t> read_decimal(std::string_view digits) {
  if (digits.empty()) {
    return std::nullopt;
  }
  // Eighteen digits never reach the limit: most numbers are checked and
  // read here in one pass.
  if (digits.size() <= 18) {
    std::int64_t small = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        return std::nullopt;
      }
      small = small * 10 + (c - '0');
    }
    return small;
  }
  if (!all_ascii_digits(digits)) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

void append_segments(std::vector<std::string>& segments, std::string_view text) {
  for_each_nonempty(text, ".", [&](std::string_view piece) { segments.emplace_back(piece); });
}

// A decimal of at most fifteen digits in all, as its digits over a power of
// ten: both are exact doubles, so the one division rounds correctly, as the
// general conversion does. Nothing for a longer one.
// `integer` and `fraction` are the values of the two digit strings, the
// second `fraction_digits` long.
std::optional<double> short_decimal(std::int64_t integer, std::size_t integer_digits,
                                    std::int64_t fraction, std::size_t fraction_digits) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (integer_digits + fraction_digits > 15) {
    return std::nullopt;
  }
  // Powers of ten up to 1e15 are exact as doubles and as integers.
  const std::int64_t digits =
      integer * static_cast<std::int64_t>(kPowersOfTen[fraction_digits]) + fraction;
  return static_cast<double>(digits) / kPowersOfTen[fraction_digits];
}

// A number as read from its tokens; is_float tells which of the other two fields holds the value.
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
  const std::string_view next = parser.text();
  if (parser.at_kind(TokenKind::StringBare) && starts_with(next, '.') &&
      all_ascii_digits(std::string_view(next).substr(1))) {
    const std::string_view fraction = std::string_view(next).substr(1);
    const auto fraction_value = read_decimal(fraction);
    if (!fraction_value) {
      return invalid;
    }
    parser.advance();
    if (const auto value = short_decimal(*integer, text.size(), *fraction_value, fraction.size())) {
      return Number{.is_float = true, .real = negative ? -*value : *value};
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
    return Number{.is_float = true, .real = negative ? -value : value};
  }
  return Number{.integer = negative ? -*integer : *integer};
}

// Appends "[", the texts up to the matching "]", and the port or words that
// directly follow it, to `text`.
void bracket_join(Parser& parser, std::string& text) {
  // The parser must stand on the "[". For a[::1]:8080/y the caller passes "a"; the loop adds
  // "::1", then follow "]", the restored ":" with "8080", and last "/y".
  text += '[';
  parser.advance();
  // An unclosed bracket runs to the end of the input without an error, and the text then has no
  // "]". Whitespace between the tokens is not restored.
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

common::Result<Ok, ParseError> parse_number_argument(Parser& parser, const Token& token,
                                                     std::vector<Value>& args) {
  if (parser.at_kind(TokenKind::LBracket) && !parser.current().space_before) {
    return error_at(token,
                    "Invalid bare string: a number cannot be directly followed by '[' without "
                    "whitespace");
  }
  const std::string_view next = parser.text();
  if (parser.at_kind(TokenKind::StringBare) && starts_with(next, '.') &&
      !all_ascii_digits(std::string_view(next).substr(1))) {
    // "10.0.0.1" or "1.5.2": a dotted word, not a number.
    std::string text(token_text(token));
    while (parser.at_kind(TokenKind::StringBare) && !parser.current().space_before) {
      text += parser.text();
      parser.advance();
    }
    args.emplace_back(value::String{std::move(text), token.line, token.column});
    return Ok{};
  }
  auto number = parse_number_value(parser, token_text(token), token.line, token.column);
  if (!number.ok()) {
    return std::move(number).error();
  }
  if (number.value().is_float) {
    args.emplace_back(value::Float{number.value().real, token.line, token.column});
  } else {
    args.emplace_back(value::Integer{number.value().integer, token.line, token.column});
  }
  return Ok{};
}

common::Result<Ok, ParseError> parse_interpolation_value(Parser& parser, const Token& token,
                                                         std::vector<Value>& args) {
  Interpolation interpolation;
  for (;;) {
    switch (parser.kind()) {
      case TokenKind::Identifier:
        interpolation.segments.emplace_back(parser.text());
        break;
      case TokenKind::StringBare:
        append_segments(interpolation.segments, parser.text());
        break;
      case TokenKind::InterpEnd: {
        parser.advance();
        auto& interpolated = std::get<value::InterpolatedString>(
            args.emplace_back(std::in_place_type<value::InterpolatedString>));
        interpolated.parts.emplace_back(std::move(interpolation));
        interpolated.line = token.line;
        interpolated.column = token.column;
        return Ok{};
      }
      default:
        return error_at(parser.current(), "Invalid interpolation");
    }
    parser.advance();
  }
}

// The C0 range, DEL at 0x7F and the C1 range up to 0x9F.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The text in double quotes with quotes, backslashes and control characters
// escaped, as the interpolation message shows it.
std::string debug_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    // A byte that does not decode counts as U+FFFD with length 1, so the loop still moves on and
    // each such byte shows as one replacement character.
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

bool is_ascii_blank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

std::string_view trim_white_space(std::string_view text) {
  // ASCII first, without decoding: most interpolations are spelled in it.
  while (!text.empty() && is_ascii_blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_ascii_blank(text.back())) {
    text.remove_suffix(1);
  }
  if (text.empty() || (static_cast<unsigned char>(text.front()) < 0x80 &&
                       static_cast<unsigned char>(text.back()) < 0x80)) {
    return text;
  }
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

// How many parts split_interpolations() makes of `text`, whose first "{{"
// is at `first`: the lists are sized once, where growing them step by step
// would allocate and move for most of the parts.
std::size_t count_parts(std::string_view text, std::size_t first) {
  std::size_t count = first > 0 ? 1 : 0;
  std::size_t literal_start = first;
  for (std::size_t i = first; i != std::string_view::npos; i = text.find("{{", i)) {
    const std::size_t close = text.find("}}", i + 2);
    if (close == std::string_view::npos) {
      return count;
    }
    count += i > literal_start ? 2 : 1;
    i = close + 2;
    literal_start = i;
  }
  return literal_start < text.size() ? count + 1 : count;
}

// Built in its place in the list, the text copied once.
void append_literal(std::vector<StringPart>& parts, std::string_view text) {
  std::get<Literal>(parts.emplace_back(std::in_place_type<Literal>)).text.assign(text);
}

common::Result<Ok, ParseError> parse_string_argument(Parser& parser, const Token& token,
                                                     std::vector<Value>& args) {
  // A raw string is never split; the others seldom hold "{{", looked for
  // here rather than in a call for every string.
  if (token.kind != TokenKind::StringRaw &&
      token_text(token).find("{{") != std::string_view::npos) {
    auto parts = split_interpolations(token_text(token), token.line, token.column);
    if (!parts.ok()) {
      return std::move(parts).error();
    }
    if (parts.value()) {
      args.emplace_back(
          value::InterpolatedString{std::move(*parts.value()), token.line, token.column});
      return Ok{};
    }
  }
  // Filled in its place: most arguments are plain strings.
  auto& string = std::get<value::String>(args.emplace_back(std::in_place_type<value::String>));
  Parser::copy_text(token, string.text);
  string.line = token.line;
  string.column = token.column;
  if (parser.at_kind(TokenKind::LBracket)) {
    bracket_join(parser, string.text);
  }
  return Ok{};
}

}  // namespace

common::Result<std::optional<std::vector<StringPart>>, ParseError> split_interpolations(
    std::string_view text, std::size_t line, std::size_t column) {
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
      parts.emplace().reserve(count_parts(text, i));
    }
    if (i > literal_start) {
      append_literal(*parts, text.substr(literal_start, i - literal_start));
    }
    const std::size_t close = text.find("}}", i + 2);
    if (close == std::string::npos) {
      return ParseError{"Expected { ... } pair, got " + debug_quoted(text.substr(i)), line, column};
    }
    const std::string_view inside = trim_white_space(text.substr(i + 2, close - (i + 2)));
    auto& segments =
        std::get<Interpolation>(parts->emplace_back(std::in_place_type<Interpolation>)).segments;
    segments.reserve(static_cast<std::size_t>(std::count(inside.begin(), inside.end(), '.')) + 1);
    std::size_t start = 0;
    for (std::size_t k = 0; k <= inside.size(); ++k) {
      if (k == inside.size() || inside[k] == '.') {
        segments.emplace_back(inside.substr(start, k - start));
        start = k + 1;
      }
    }
    i = close + 2;
    literal_start = i;
  }
  if (parts && literal_start < text.size()) {
    append_literal(*parts, text.substr(literal_start));
  }
  return parts;
}

namespace {

// Reads one directive argument onto the end of `args`.
common::Result<Ok, ParseError> parse_value(Parser& parser, std::vector<Value>& args) {
  const Token& token = parser.current();
  // bracket_join consumes the "[" itself, so this branch has to come before the advance below.
  if (token.kind == TokenKind::LBracket) {
    auto& string = std::get<value::String>(args.emplace_back(std::in_place_type<value::String>));
    string.line = token.line;
    string.column = token.column;
    bracket_join(parser, string.text);
    return Ok{};
  }
  // token is still read after the parser has moved on, so it must stay valid across advance calls.
  parser.advance();
  switch (token.kind) {
    case TokenKind::Number:
      return parse_number_argument(parser, token, args);
    case TokenKind::StringQuoted:
    case TokenKind::StringBare:
    case TokenKind::StringRaw:
      return parse_string_argument(parser, token, args);
    case TokenKind::Boolean:
      args.emplace_back(value::Bool{token_text(token) == "true", token.line, token.column});
      return Ok{};
    case TokenKind::InterpStart:
      return parse_interpolation_value(parser, token, args);
    default:
      // The directive rule calls only at the kinds above.
      return error_at(token, "Invalid operand");
  }
}

}  // namespace

std::size_t Parser::arguments_ahead() const {
  std::size_t count = 0;
  for (std::size_t k = pos_; k < token_count_ && starts_argument(tokens_[k].kind); ++k) {
    count += k == pos_ || tokens_[k].space_before ? 1 : 0;
  }
  return count;
}

// Beside the readers of one value and the look ahead, which are then folded
// into it rather than called for every value; out of line, like the statement
// productions, so that the frames on the recursive path through nested
// blocks stay small.
[[gnu::noinline]] common::Result<Ok, ParseError> parse_arguments(Parser& parser,
                                                                 std::vector<Value>& args) {
  // Read straight into the list, sized by a look at the kinds ahead: a
  // value is large, and moving each from a scratch list costs more than the
  // look.
  if (const std::size_t ahead = parser.arguments_ahead(); ahead != 0) {
    args.reserve(ahead);
  }
  while (starts_argument(parser.kind())) {
    if (!args.empty() && !parser.current().space_before) {
      return error_at(parser.current(), "Values must be separated by whitespace");
    }
    auto value = parse_value(parser, args);
    if (!value.ok()) {
      return value;
    }
  }
  return Ok{};
}

common::Result<Operand, ParseError> parse_operand(Parser& parser) {
  const Token& token = parser.current();
  parser.advance();
  switch (token.kind) {
    case TokenKind::StringQuoted:
    case TokenKind::StringRaw:
    case TokenKind::StringBare:
      return Operand{operand::String{std::string(token_text(token)), token.line, token.column}};
    case TokenKind::Identifier: {
      operand::Variable variable{
          .segments = {std::string(token_text(token))}, .line = token.line, .column = token.column};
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

}  // namespace vessunconf::detail
