#include "vessunconf/quoting.hpp"

#include <array>
#include <cstddef>
#include <cstring>

#include "common/unicode.hpp"
#include "common/utf8.hpp"

namespace vessunconf {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The ASCII characters a bare string cannot hold: those that would end or
// split it when read back (the White_Space characters of ASCII among them),
// and the brackets. "{" is among them, so "{{" is too.
constexpr std::array<bool, 128> kBreaksBareAscii = [] {
  std::array<bool, 128> table{};
  for (const char c : std::string_view("\"#,;{}[] \t\n\v\f\r")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}();

bool breaks_bare_string(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (kBreaksBareAscii[byte]) {
        return true;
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
  // By length first: nearly every text is longer than any of them or starts
  // otherwise.
  switch (text.size()) {
    case 1:
      return text == "~";
    case 2:
      return text == "in" || text == "==" || text == "!=" || text == "~=" || text == "!~";
    case 4:
      return text == "true";
    case 5:
      return text == "false" || text == "match";
    case 7:
      return text == "snippet";
    default:
      return false;
  }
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

bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_digit(c)) {
      return false;
    }
  }
  return true;
}

// For a text that passes the tests above: whether the lexer and the value
// readers, meeting it bare in that slot, give back the same string. Each
// case is a way the lexer splits or reinterprets the start of a bare run;
// past its first token a bare run holds together up to the characters that
// the tests above already exclude.
bool bare_reads_back(std::string_view text, const StringSlot& slot) {
  using Place = StringSlot::Place;
  // At the start of a line only a lone "*" is a string; a letter starts a
  // variable and other characters are dropped.
  if (slot.place == Place::ConditionLeft) {
    return text == "*";
  }
  // An argument's neighbours matter below only through its first and last
  // characters, as argument_slot_matters() says.
  //
  // The formatter's source analysis takes a backslash that ends an
  // argument's line for a continuation even at the end of a word, and would
  // lay the next pass out anew around it.
  if (slot.place == Place::Argument && slot.at_line_end && text.back() == '\\') {
    return false;
  }
  const char first = text[0];
  const char second = text.size() > 1 ? text[1] : '\0';
  if (first == '~' || (first == '!' && (second == '=' || second == '~')) ||
      (first == '=' && second == '=')) {
    return false;
  }
  if (first == '\\') {
    // Nothing but a line end or a comment may follow a backslash that
    // continues the line, and a bare text holds neither.
    return text.size() > 1 || !slot.at_line_end;
  }
  if (first == '.') {
    return !slot.after_whole_number;
  }
  const bool signed_digit = (first == '+' || first == '-') && is_digit(second);
  if (!is_digit(first) && !signed_digit) {
    return true;
  }
  // A number followed by its dotted rest: an operand is read as the number
  // alone, a "+" is dropped, and a rest of digits only ("1.10", "1.") is a
  // fraction. looks_like_number() has made sure a point follows the digits.
  if (slot.place == Place::ConditionRight || first == '+') {
    return false;
  }
  std::size_t point = 1;
  while (is_digit(text[point])) {
    ++point;
  }
  return !all_digits(text.substr(point + 1));
}

}  // namespace

namespace {

// The letter after the backslash that stands for each escaped byte, zero
// for the others.
constexpr std::array<char, 256> kEscapeLetters = [] {
  std::array<char, 256> table{};
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// Hands the text to `put` as the runs between escapes, which go in whole,
// and the escapes.
template <class Put>
void escape_runs(std::string_view text, Put put) {
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    std::size_t end = pos;
    while (end < text.size() && kEscapeLetters[static_cast<unsigned char>(text[end])] == 0) {
      ++end;
    }
    put(text.substr(pos, end - pos));
    if (end == text.size()) {
      return;
    }
    pos = end;
    const char escape[2] = {'\\', kEscapeLetters[static_cast<unsigned char>(text[pos])]};
    put(std::string_view(escape, 2));
  }
}

}  // namespace

void write_escaped(std::string_view text, std::string& out) {
  escape_runs(text, [&](std::string_view run) { out.append(run); });
}

char* write_escaped(std::string_view text, char* out) {
  // A byte at a time without a branch: the texts are short, where a call to
  // copy each run costs more than its bytes. Each byte writes two places and
  // keeps one or both, which stays within the room for twice the text.
  for (const char c : text) {
    const char letter = kEscapeLetters[static_cast<unsigned char>(c)];
    out[0] = letter != 0 ? '\\' : c;
    out[1] = letter;
    out += letter != 0 ? 2 : 1;
  }
  return out;
}

namespace {

// What needs_quotes() still asks of a text none of whose characters breaks a
// bare string; a writer that has ruled those out in a pass of its own asks
// only this.
bool needs_quotes_past_characters(std::string_view text, QuoteStyle style, const StringSlot& slot) {
  return text.empty() || style == QuoteStyle::AlwaysDouble || is_reserved_word(text) ||
         looks_like_number(text) || !bare_reads_back(text, slot);
}

}  // namespace

bool needs_quotes(std::string_view text, QuoteStyle style, const StringSlot& slot) {
  return breaks_bare_string(text) || needs_quotes_past_characters(text, style, slot);
}

bool argument_slot_matters(std::string_view text) {
  return !text.empty() && (text.front() == '.' || text.front() == '\\' || text.back() == '\\');
}

bool argument_needs_raw(std::string_view text) {
  return text.find("{{") != std::string_view::npos && text.find('"') == std::string_view::npos;
}

std::string quote_decision(std::string_view text, QuoteStyle style, const StringSlot& slot) {
  if (!needs_quotes(text, style, slot)) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  write_escaped(text, out);
  out += '"';
  return out;
}

namespace {

// The bytes that leave an argument's text with nothing to ask of its
// characters: ASCII that neither breaks a bare string nor may open a "{{".
constexpr std::array<bool, 256> kPlainArgumentBytes = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < 128; ++c) {
    table[c] = !kBreaksBareAscii[c];
  }
  return table;
}();

bool all_plain_argument_bytes(std::string_view text) {
  for (const char c : text) {
    if (!kPlainArgumentBytes[static_cast<unsigned char>(c)]) {
      return false;
    }
  }
  return true;
}

}  // namespace

StringForm string_form(std::string_view text, QuoteStyle style, const StringSlot& slot) {
  // Most arguments are plain words: one pass over their bytes rules out both
  // a "{{" and a character that breaks a bare string, and what is left to
  // ask looks at their first bytes only.
  if (slot.place == StringSlot::Place::Argument && all_plain_argument_bytes(text)) {
    return needs_quotes_past_characters(text, style, slot) ? StringForm::DoubleQuoted
                                                           : StringForm::Bare;
  }
  // An operand is read without interpolation, so "{{" needs no raw string.
  if (slot.place == StringSlot::Place::Argument && argument_needs_raw(text)) {
    return StringForm::Raw;
  }
  return needs_quotes(text, style, slot) ? StringForm::DoubleQuoted : StringForm::Bare;
}

void write_string_as(StringForm form, std::string_view text, std::string& out) {
  switch (form) {
    case StringForm::Bare:
      out += text;
      return;
    case StringForm::Raw:
      // A raw string of the language cannot hold a double quote, so the text
      // is written unchanged between the quotes.
      out += "r\"";
      out += text;
      out += '"';
      return;
    case StringForm::DoubleQuoted:
      out += '"';
      write_escaped(text, out);
      out += '"';
      return;
  }
}

}  // namespace vessunconf
