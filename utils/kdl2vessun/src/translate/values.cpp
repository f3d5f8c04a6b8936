#include "translate/values.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <utility>

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "vessunconf/printer.hpp"

namespace kdl2vessun {

using vessunconf::Interpolation;
using vessunconf::Literal;
using vessunconf::Operand;
using vessunconf::StringPart;
using vessunconf::Value;

namespace {

// One row of either table below. `path` is a dotted variable path in the first table but a
// finished log code in the second. The views point at string literals, so they stay valid for the
// whole run.
struct PlaceholderPath {
  std::string_view name;
  std::string_view path;
};

// Two names may share a path: client_ip and client_ip_canonical both become remote.ip, a
// difference that the log codes below still keep.
constexpr PlaceholderPath kPlaceholderPaths[] = {
    {"path", "request.uri.path"},         {"path_and_query", "request.uri"},
    {"method", "request.method"},         {"scheme", "request.scheme"},
    {"version", "request.version"},       {"client_ip", "remote.ip"},
    {"client_ip_canonical", "remote.ip"}, {"client_port", "remote.port"},
    {"server_ip", "server.ip"},           {"server_ip_canonical", "server.ip"},
    {"server_port", "server.port"},
};

// Holds auth_user, status_code and content_length, which the table above lacks: `{status_code}`
// turns into `%status` in a log format but is an unknown placeholder elsewhere. Timestamps and
// headers are missing here because convert_log_format handles them before the lookup.
constexpr PlaceholderPath kLogCodes[] = {
    {"path", "%path"},
    {"path_and_query", "%path_and_query"},
    {"method", "%method"},
    {"scheme", "%scheme"},
    {"version", "%version"},
    {"client_ip", "%client_ip"},
    {"client_port", "%client_port"},
    {"client_ip_canonical", "%client_ip_canonical"},
    {"server_ip", "%server_ip"},
    {"server_port", "%server_port"},
    {"server_ip_canonical", "%server_ip_canonical"},
    {"auth_user", "%auth_user"},
    {"status_code", "%status"},
    {"content_length", "%content_length"},
};

constexpr std::string_view kHeaderPrefix = "header:";

// "request.uri.path" gives request, uri and path. Empty pieces are kept, so the result has at
// least one segment, and a trailing dot leaves an empty last one that readable_segments later
// refuses.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  for (;;) {
    const std::size_t dot = path.find('.');
    segments.emplace_back(path.substr(0, dot));
    if (dot == std::string_view::npos) {
      return segments;
    }
    path.remove_prefix(dot + 1);
  }
}

// Lower-cases by Unicode rules, not only ASCII. The root locale keeps the result the same on every
// machine; under Turkish rules "I" would become a dotless i and the header name would no longer
// match.
std::string lower_case(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// Matches names exactly, including case; the empty result tells the caller to keep the text and
// report it. `header:User-Agent` is lowered to `user-agent`, has its hyphens replaced, and becomes
// request.header.user_agent.
std::optional<StringPart> placeholder_part(std::string_view name) {
  for (const PlaceholderPath& known : kPlaceholderPaths) {
    if (known.name == name) {
      return Interpolation{split_path(known.path)};
    }
  }
  if (name.starts_with(kHeaderPrefix)) {
    std::string header = lower_case(name.substr(kHeaderPrefix.size()));
    for (char& c : header) {
      if (c == '-') {
        c = '_';
      }
    }
    return Interpolation{split_path("request.header." + header)};
  }
  return std::nullopt;
}

// Some of these are special only in certain places: `#` in verbose mode, `-` inside a character
// class, `&` and `~` when doubled as set operators in some engines. Marking them as well lets
// escaped text stand in such places too.
bool is_regex_meta(char c) {
  switch (c) {
    case '\\':
    case '.':
    case '+':
    case '*':
    case '?':
    case '(':
    case ')':
    case '|':
    case '[':
    case ']':
    case '{':
    case '}':
    case '^':
    case '$':
    case '#':
    case '&':
    case '-':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

Value convert_placeholders(std::string_view text, Messages& messages) {
  // Most texts hold no placeholder: they are the one literal the parts below
  // would make, without the list.
  if (text.find('{') == std::string_view::npos) {
    return vessunconf::value::String{std::string(text)};
  }
  std::vector<StringPart> parts;
  std::string_view rest = text;
  for (;;) {
    const std::size_t open = rest.find('{');
    if (open == std::string_view::npos) {
      break;
    }
    // The name runs from the first "{" to the next "}", so `{{path}}` yields the unknown name
    // `{path` and then a lone `}`. That is how a literal part can come to hold "{{". An unclosed
    // brace ends the loop and stays in the final literal.
    const std::size_t close = rest.find('}', open + 1);
    if (close == std::string_view::npos) {
      break;
    }
    if (open > 0) {
      parts.emplace_back(Literal{std::string(rest.substr(0, open))});
    }
    const std::string_view name = rest.substr(open + 1, close - open - 1);
    if (auto part = placeholder_part(name)) {
      parts.push_back(std::move(*part));
    } else {
      std::string written = "{";
      written += name;
      written += '}';
      add_todo(messages, "Unknown placeholder " + written +
                             " was ignored or kept as-is. Please verify manual conversion.");
      // Put back with its braces, so the literal parts of a text without known placeholders still
      // add up to the input.
      parts.emplace_back(Literal{written});
    }
    rest.remove_prefix(close + 1);
  }
  if (!rest.empty()) {
    parts.emplace_back(Literal{std::string(rest)});
  }
  if (parts.empty()) {
    return vessunconf::value::String{};
  }
  // A lone literal, as from `{foo}`, is a plain string. A lone interpolation stays in its list,
  // which is what lets value_to_operand make a variable of it.
  if (parts.size() == 1) {
    if (auto* literal = std::get_if<Literal>(&parts.front())) {
      return vessunconf::value::String{std::move(literal->text)};
    }
  }
  // Between double quotes "{{" always opens an interpolation. Without any
  // converted placeholder the text is a plain string, which a raw string can
  // hold; beside one the parts stay, so that an operand can still be built
  // from them and a directive argument is reported as unwritable instead of
  // keeping the placeholder unconverted.
  bool interpolates = false;
  bool literal_braces = false;
  for (const StringPart& part : parts) {
    const auto* literal = std::get_if<Literal>(&part);
    interpolates = interpolates || literal == nullptr;
    literal_braces = literal_braces || (literal && literal->text.find("{{") != std::string::npos);
  }
  // With literals only, the input text equals the parts joined together, so it can be returned
  // whole.
  if (literal_braces && !interpolates) {
    return vessunconf::value::String{std::string(text)};
  }
  return vessunconf::value::InterpolatedString{std::move(parts)};
}

std::string convert_log_format(std::string_view format,
                               const std::optional<std::string>& date_format) {
  std::string out;
  std::string_view rest = format;
  for (;;) {
    const std::size_t open = rest.find('{');
    // When no "{" is found, `close` takes the same npos, so the single test below covers both a
    // missing and an unclosed brace.
    const std::size_t close = open == std::string_view::npos ? open : rest.find('}', open + 1);
    if (close == std::string_view::npos) {
      break;
    }
    out += rest.substr(0, open);
    const std::string_view name = rest.substr(open + 1, close - open - 1);
    if (name == "timestamp") {
      // With the date format `%Y-%m-%d` this writes `%{%Y-%m-%d}t`.
      out += date_format ? "%{" + *date_format + "}t" : std::string("%t");
    } else if (name.starts_with(kHeaderPrefix)) {
      // The header name keeps its case and hyphens here, unlike in placeholder_part:
      // `{header:User-Agent}` becomes `%{User-Agent}i`.
      out += "%{";
      out += name.substr(kHeaderPrefix.size());
      out += "}i";
    } else {
      for (const PlaceholderPath& known : kLogCodes) {
        if (known.name == name) {
          out += known.path;
          break;
        }
      }
    }
    rest.remove_prefix(close + 1);
  }
  out += rest;
  return out;
}

// Searches the text without parsing the expression. The one test for `(?<` covers look-behind such
// as `(?<=a)` as well as named groups such as `(?<id>a)`.
bool uses_backtracking_regex(std::string_view text) {
  if (text.find("(?=") != std::string_view::npos || text.find("(?<") != std::string_view::npos ||
      text.find("(?!") != std::string_view::npos) {
    return true;
  }
  // Comparing i + 1 with the size keeps the look at the next character in bounds and also copes
  // with an empty text, where size() - 1 would wrap around.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\\' && text[i + 1] >= '0' && text[i + 1] <= '9') {
      return true;
    }
  }
  return false;
}

// 1500 becomes "1s" and 999 becomes "0s". Strings pass without a check of their unit, and other
// types, floats included, give nothing.
std::optional<Value> duration_text(const kdl::Value& value) {
  if (const std::string* text = as_string(value)) {
    return string_value_of(*text);
  }
  if (const auto* integer = std::get_if<kdl::Integer>(&value)) {
    // Division of the 128-bit value truncates toward zero, as wanted.
    kdl::Integer seconds = *integer / 1000;
    using Unsigned = common::UInt128;
    // The sign is taken after the division, so -999 gives "0s" and not "-0s". Subtracting from
    // zero in the unsigned type then yields the magnitude without negating a signed value.
    const bool negative = seconds < 0;
    Unsigned magnitude =
        negative ? Unsigned(0) - static_cast<Unsigned>(seconds) : static_cast<Unsigned>(seconds);
    std::string digits;
    // The body runs at least once, so zero still gets its digit.
    do {
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
      magnitude /= 10;
    } while (magnitude != 0);
    return string_value_of((negative ? "-" : "") + digits + "s");
  }
  return std::nullopt;
}

// `a.b` becomes `a\.b`. Going byte by byte is fine for UTF-8, as the bytes of a multi-byte
// character are never ASCII.
std::string escape_regex(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (is_regex_meta(c)) {
      out += '\\';
    }
    out += c;
  }
  return out;
}

// The pattern is used as written, so plain text has to go through escape_regex beforehand. With
// the flag set, `^/a` becomes `(?i)^/a`.
std::optional<Operand> regex_operand(bool case_insensitive, const kdl::Value& value) {
  const std::string* text = as_string(value);
  if (!text) {
    return std::nullopt;
  }
  return vessunconf::operand::String{(case_insensitive ? "(?i)" : "") + *text};
}

// Placeholders are not converted here; braces stay part of the text. Converting them takes
// convert_placeholders followed by value_to_operand.
std::optional<Operand> string_operand(const kdl::Value& value) {
  const std::string* text = as_string(value);
  if (!text) {
    return std::nullopt;
  }
  return vessunconf::operand::String{*text};
}

namespace {

// Whether the segments, joined by ".", read back as a variable: a name of
// ASCII letters, digits, "-" and "_" first, then pieces of one bare string,
// which ends at whitespace and at the characters below and drops empty
// pieces.
bool readable_segments(const std::vector<std::string>& segments) {
  if (segments.empty() || segments.front().empty()) {
    return false;
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string& segment = segments[i];
    if (segment.empty()) {
      return false;
    }
    for (std::size_t pos = 0; pos < segment.size();) {
      // Unsigned, so that bytes from 0x80 up also compare as large where plain char is signed.
      const auto c = static_cast<unsigned char>(segment[pos]);
      if (c >= 0x80) {
        // Characters beyond ASCII may appear only after the first segment. Bytes that do not
        // decode, and Unicode white space, make the whole path unreadable.
        const auto decoded = common::utf8::decode(segment, pos);
        if (i == 0 || !decoded || common::unicode::is_white_space(decoded->code_point)) {
          return false;
        }
        pos += decoded->length;
        continue;
      }
      const bool name_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (i == 0 ? !name_char
                 : c <= 0x20 || c == 0x7F ||
                       std::string_view(".\"#,;[]{}").find(static_cast<char>(c)) !=
                           std::string_view::npos) {
        return false;
      }
      ++pos;
    }
  }
  // Only the whole first segment is compared with the reserved words: `input.x` and `request.in`
  // pass, `in.x` does not.
  const std::string& first = segments.front();
  return (first[0] < '0' || first[0] > '9') && first[0] != '-' && first != "in" &&
         first != "match" && first != "snippet" && first != "true" && first != "false";
}

}  // namespace

// Takes the value by copy or move so that its texts can be moved out. A string stays a string, one
// readable interpolation becomes a variable, and a mixed list becomes one text holding the printed
// form of its parts.
std::optional<Operand> value_to_operand(Value value) {
  if (auto* text = std::get_if<vessunconf::value::String>(&value)) {
    return vessunconf::operand::String{std::move(text->text)};
  }
  auto* interpolated = std::get_if<vessunconf::value::InterpolatedString>(&value);
  if (!interpolated) {
    return std::nullopt;
  }
  std::vector<StringPart>& parts = interpolated->parts;
  if (parts.size() == 1) {
    if (auto* interpolation = std::get_if<Interpolation>(&parts.front())) {
      // A path that cannot be written as a variable is kept as text, as
      // where it stands among other parts.
      if (!readable_segments(interpolation->segments)) {
        return vessunconf::operand::String{vessunconf::to_string(parts.front())};
      }
      return vessunconf::operand::Variable{std::move(interpolation->segments)};
    }
    // A part that is not an interpolation is taken to be a Literal; with a third kind of part,
    // std::get would throw here.
    return vessunconf::operand::String{std::move(std::get<Literal>(parts.front()).text)};
  }
  std::string joined;
  for (const StringPart& part : parts) {
    joined += vessunconf::to_string(part);
  }
  return vessunconf::operand::String{std::move(joined)};
}

std::optional<std::string> string_value(const kdl::Value& value) {
  if (const std::string* text = as_string(value)) {
    return *text;
  }
  return std::nullopt;
}

// Skipped entries leave no gap, so an index into the result need not match the entry's position.
// Only the value of an entry is looked at.
std::vector<std::string> string_arguments(Entries entries) {
  std::vector<std::string> texts;
  for (const kdl::Entry& entry : entries) {
    if (const std::string* text = as_string(entry.value)) {
      texts.push_back(*text);
    }
  }
  return texts;
}

// Each text is escaped separately, so callers can join the results with regex syntax of their own.
std::vector<std::string> escaped_arguments(Entries entries) {
  std::vector<std::string> texts;
  for (const kdl::Entry& entry : entries) {
    if (const std::string* text = as_string(entry.value)) {
      texts.push_back(escape_regex(*text));
    }
  }
  return texts;
}

std::vector<Value> string_argument_values(Entries entries) {
  return texts_to_values(string_arguments(entries));
}

std::vector<Value> texts_to_values(const std::vector<std::string>& texts) {
  std::vector<Value> values;
  values.reserve(texts.size());
  for (const std::string& text : texts) {
    values.push_back(string_value_of(text));
  }
  return values;
}

// `/srv//` becomes `/srv`, but `/` becomes empty, so a caller that needs the root path has to
// handle that case.
std::string trim_trailing_slashes(std::string_view text) {
  const std::size_t last = text.find_last_not_of('/');
  return std::string(last == std::string_view::npos ? std::string_view{}
                                                    : text.substr(0, last + 1));
}

// The source is taken by value: pass it with std::move to avoid copying the statements. Order is
// kept, and reserving first limits the growth to one reallocation.
void append_statements(std::vector<vessunconf::Statement>& target,
                       std::vector<vessunconf::Statement> source) {
  target.reserve(target.size() + source.size());
  for (vessunconf::Statement& statement : source) {
    target.push_back(std::move(statement));
  }
}

}  // namespace kdl2vessun
