/*
 * Reads a KDL file into nodes and turns a failure into a message that quotes the text near the
 * error. read_kdl_file loads the text and hands it to read_kdl_text, which parses it. If parsing
 * fails, invalid UTF-8 is reported as such; otherwise parse_error_message fills the template of
 * the error kind with an excerpt. Quoted text passes through the escaping functions, which write
 * it in printable ASCII, so an excerpt stays on one line.
 */
#include "translate/kdl_file.hpp"

#include <charconv>

#include "common/platform.hpp"
#include "common/utf8.hpp"

namespace kdl2vessun {

namespace {

// Takes the place of an excerpt when the offset lies past the text, at its end or inside a
// character.
constexpr std::string_view kOutOfBounds = "<end or out of bounds>";
constexpr std::size_t kExcerptBytes = 50;

// The position must be below text.size(), as the byte is read without a check; both callers test
// the length first.
bool starts_character(std::string_view text, std::size_t pos) {
  return !common::utf8::is_continuation(static_cast<unsigned char>(text[pos]));
}

// The template of each error kind; "{}" stands for the excerpt.
std::string_view message_template(kdl::ErrorKind kind) {
  switch (kind) {
    case kdl::ErrorKind::ExpectedSpace:
      return "Expected space near {}";
    case kdl::ErrorKind::ExpectedCloseParen:
      return "Expected `)` near {}";
    case kdl::ErrorKind::ExpectedSingleLineComment:
      return "Expected single-line comment near {}";
    case kdl::ErrorKind::ExpectedNewline:
      return "Expected newline near {}";
    case kdl::ErrorKind::ExpectedString:
      return "Expected string near {}";
    case kdl::ErrorKind::ExpectedValue:
      return "Expected value near {}";
    case kdl::ErrorKind::UnexpectedCloseBrace:
      return "Unexpected `}` near {}";
    case kdl::ErrorKind::UnexpectedNewline:
      return "Unexpected newline near {}";
    case kdl::ErrorKind::InvalidNumber:
      return "Invalid number near {}";
    case kdl::ErrorKind::InvalidKeyword:
      return "Invalid keyword name near {}";
    case kdl::ErrorKind::InvalidIdentifier:
      return "Invalid identifier name near {}";
    case kdl::ErrorKind::InvalidEscape:
      return "Invalid escape sequence near {}";
    case kdl::ErrorKind::InvalidIndentation:
      return "Invalid indentation near {}";
    case kdl::ErrorKind::MultipleChildren:
      return "Multiple children for one KDL node near {}";
    case kdl::ErrorKind::UnexpectedEof:
      // Without a "{}" the template is already the whole message, and the error's offset is not
      // used.
      return "Unexpected end of file";
    case kdl::ErrorKind::InvalidCharacter:
      // The only template with two holes: the first takes the character, the second the excerpt.
      return "Invalid character `{}` near {}";
    case kdl::ErrorKind::NestingTooDeep:
      return "nesting too deep";
  }
  // Reached only if kind holds a value that the switch does not list; the function must still
  // return a text then.
  return "Unexpected end of file";
}

}  // namespace

void append_escaped_character(char32_t c, std::string& out) {
  switch (c) {
    case U'\t':
      out += "\\t";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\n':
      out += "\\n";
      return;
    // Quotes and the backslash get a backslash in front, so the result can stand between quotes
    // without ending them early.
    case U'\\':
    case U'\'':
    case U'"':
      out += '\\';
      out += static_cast<char>(c);
      return;
    default:
      break;
  }
  if (c >= 0x20 && c <= 0x7E) {
    out += static_cast<char>(c);
    return;
  }
  char digits[8];
  const auto written =
      std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(c), 16);
  out += "\\u{";
  out.append(digits, written.ptr);
  out += '}';
}

std::string escaped_text(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    auto decoded = common::utf8::decode(text, pos);
    if (!decoded) {
      // The reader only hands out valid UTF-8; a stray byte is shown by
      // its value all the same.
      append_escaped_character(static_cast<unsigned char>(text[pos]), out);
      ++pos;
      continue;
    }
    append_escaped_character(decoded->code_point, out);
    pos += decoded->length;
  }
  return out;
}

std::string error_excerpt(std::string_view text, std::size_t offset) {
  // The length is tested before the byte is read. An offset equal to the size passes this check,
  // leaves an empty rest and gets the same marker further down.
  if (offset > text.size() || (offset < text.size() && !starts_character(text, offset))) {
    return std::string(kOutOfBounds);
  }
  std::string_view rest = text.substr(offset);
  // The text is cut only if byte 50 starts a character, so no character is split. If it falls
  // inside one, the rest stays whole and the excerpt is longer than 50 bytes.
  if (rest.size() == kExcerptBytes ||
      (rest.size() > kExcerptBytes && starts_character(rest, kExcerptBytes))) {
    rest = rest.substr(0, kExcerptBytes);
  }
  if (rest.empty()) {
    return std::string(kOutOfBounds);
  }
  std::string out = "\"";
  out += escaped_text(rest);
  out += '"';
  return out;
}

std::string parse_error_message(std::string_view text, const kdl::ParseError& error) {
  const std::string_view pattern = message_template(error.kind);
  std::string message;
  std::size_t from = 0;
  // Set for the one kind whose first hole is not an excerpt; once that hole is filled, the next
  // one is treated like the others.
  bool character_pending = error.kind == kdl::ErrorKind::InvalidCharacter;
  for (;;) {
    const std::size_t hole = pattern.find("{}", from);
    // If no hole is left, hole is npos and the length is larger than what remains, so substr takes
    // the rest of the template.
    message += pattern.substr(from, hole - from);
    if (hole == std::string_view::npos) {
      return message;
    }
    if (character_pending) {
      append_escaped_character(error.character, message);
      character_pending = false;
    } else {
      message += error_excerpt(text, error.offset);
    }
    // Steps over the two characters of "{}", so the next search starts behind the hole just
    // filled.
    from = hole + 2;
  }
}

common::Result<std::vector<kdl::Node>> read_kdl_text(std::string_view text) {
  // The reader stops at the first byte that is not UTF-8, so a text it reads
  // whole is valid: the text is only checked on its own when it fails.
  auto parsed = kdl::parse(text);
  if (!parsed.ok()) {
    // This check comes before the parser's message, because an invalid byte would otherwise be
    // reported as a syntax error at the place where the parser stopped.
    if (!common::utf8::is_valid(text)) {
      return common::Error{"stream did not contain valid UTF-8"};
    }
    return common::Error{parse_error_message(text, parsed.error())};
  }
  return std::move(parsed).value();
}

common::Result<std::vector<kdl::Node>> read_kdl_file(const std::string& path) {
  auto text = common::read_file(path);
  // A failed read is passed on with its own error, so the caller can tell a file that could not be
  // read from one that could not be parsed.
  if (!text.ok()) {
    return text.error();
  }
  return read_kdl_text(text.value());
}

}  // namespace kdl2vessun
