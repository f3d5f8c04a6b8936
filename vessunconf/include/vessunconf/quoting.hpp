#pragma once

// How a plain string is written so that the lexer reads it back as the same
// string: bare where the language allows, double-quoted otherwise. Shared by
// the formatter and the printer so that both make the same decision.

#include <string>
#include <string_view>

namespace vessunconf {

enum class QuoteStyle {
  // Bare when the text allows it, double-quoted otherwise.
  Auto,
  // Every string double-quoted.
  AlwaysDouble,
};

// Where a plain string stands in the written text. What comes before and
// after a bare text decides how the lexer and the value readers take it
// apart, so the same text may be bare in one place and need quotes in
// another.
struct StringSlot {
  enum class Place : unsigned char {
    // A directive argument: on the line of the name, after a space.
    Argument,
    // The left side of a condition, at the start of its line, where bare
    // text is read as a variable or loses its first character.
    ConditionLeft,
    // The right side of a condition, after the operator, at the line's end.
    ConditionRight,
  };
  Place place = Place::Argument;
  // The text before it on the line is a number written without a fraction
  // ("5"), which takes a following ".5" as its fraction and turns into a
  // string before ".x".
  bool after_whole_number = false;
  // A line end or a trailing comment follows, where a lone backslash
  // continues the line.
  bool at_line_end = false;
};

// The text bare, or a double quote, write_escaped(text) and a double quote.
std::string quote_decision(std::string_view text, QuoteStyle style, const StringSlot& slot = {});

// Whether quote_decision() quotes the text; for writers that append in place.
// A text is bare only where it reads back, in that slot, as the same string.
bool needs_quotes(std::string_view text, QuoteStyle style, const StringSlot& slot = {});

// Whether what an argument's slot says of its neighbours (a whole number
// before it, a line end after it) can change how `text` is written: a
// writer may leave the slot unworked out for any other text.
bool argument_slot_matters(std::string_view text);

// Whether a directive argument with this text must be written raw: between
// double quotes "{{" opens an interpolation, while a raw string keeps it and
// holds anything but a double quote (a text with both has no written form).
bool argument_needs_raw(std::string_view text);

// The three ways a plain string is written.
enum class StringForm { Bare, DoubleQuoted, Raw };

// The form for a writer that knows nothing of how the source wrote the
// string: raw where an argument holds a "{{" that quotes would split,
// double-quoted where the style or the slot asks for quotes, bare otherwise.
StringForm string_form(std::string_view text, QuoteStyle style, const StringSlot& slot);

// Appends the text in that form.
void write_string_as(StringForm form, std::string_view text, std::string& out);

// Appends the text with tab, line feed, carriage return, double quote and
// backslash escaped: exactly the escapes the lexer reads inside quotes.
void write_escaped(std::string_view text, std::string& out);

// The same at `out`, which has room for twice the text's size; returns the
// end of what it wrote.
char* write_escaped(std::string_view text, char* out);

}  // namespace vessunconf
