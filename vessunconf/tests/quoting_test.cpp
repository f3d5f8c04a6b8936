#include "vessunconf/quoting.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "vessunconf/parser.hpp"

namespace vessunconf {
namespace {

// The appending form's text, checked against the form that writes at a
// pointer into room for twice the text and must stay inside it.
std::string escaped(std::string_view text) {
  std::string out;
  write_escaped(text, out);
  std::string room(2 * text.size() + 1, '\xFF');
  const char* end = write_escaped(text, room.data());
  EXPECT_LE(end - room.data(), static_cast<std::ptrdiff_t>(2 * text.size()));
  EXPECT_EQ(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())), out);
  EXPECT_EQ(room.back(), '\xFF');
  return out;
}

TEST(Quoting, BareOrQuotedInAutoStyle) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {.expected = "\"\""},
      {.text = "/var/www", .expected = "/var/www"},
      {.text = "example.com", .expected = "example.com"},
      {.text = "a b", .expected = "\"a b\""},
      {.text = "a\tb", .expected = "\"a\\tb\""},
      {.text = "a\xC2\xA0"
               "b",
       .expected = "\"a\xC2\xA0"
                   "b\""},
      {.text = "a\xE2\x80\xA8"
               "b",
       .expected = "\"a\xE2\x80\xA8"
                   "b\""},
      {.text = "a\xE3\x80\x80"
               "b",
       .expected = "\"a\xE3\x80\x80"
                   "b\""},
      {.text = "a,b", .expected = "\"a,b\""},
      {.text = "a;b", .expected = "\"a;b\""},
      {.text = "a#b", .expected = "\"a#b\""},
      {.text = "a{b", .expected = "\"a{b\""},
      {.text = "a}b", .expected = "\"a}b\""},
      {.text = "a[0]", .expected = "\"a[0]\""},
      {.text = "]", .expected = "\"]\""},
      {.text = "{{x}}", .expected = "\"{{x}}\""},
      {.text = "say\"hi", .expected = "\"say\\\"hi\""},
      {.text = "C:\\dir\\file", .expected = "C:\\dir\\file"},
      {.text = "it's", .expected = "it's"},
      {.text = "caf\xC3\xA9", .expected = "caf\xC3\xA9"},
      {.text = "line\nbreak", .expected = "\"line\\nbreak\""},
      {.text = "a\rb", .expected = "\"a\\rb\""},
      {.text = "a\x0B"
               "b",
       .expected = "\"a\x0B"
                   "b\""},
      {.text = "a\x0C"
               "b",
       .expected = "\"a\x0C"
                   "b\""},
      {.text = "a\x1F"
               "b",
       .expected = "a\x1F"
                   "b"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(quote_decision(row.text, QuoteStyle::Auto), row.expected);
  }
}

TEST(Quoting, WordsOfTheLanguageAreQuoted) {
  const struct {
    std::string text;
    bool quoted;
  } cases[] = {
      {.text = "in", .quoted = true},       {.text = "true", .quoted = true},
      {.text = "false", .quoted = true},    {.text = "match", .quoted = true},
      {.text = "snippet", .quoted = true},  {.text = "==", .quoted = true},
      {.text = "!=", .quoted = true},       {.text = "~", .quoted = true},
      {.text = "~=", .quoted = true},       {.text = "!~", .quoted = true},
      {.text = "in2", .quoted = false},     {.text = "True", .quoted = false},
      {.text = "~x", .quoted = true},       {.text = "FALSE", .quoted = false},
      {.text = "=", .quoted = false},       {.text = "!", .quoted = false},
      {.text = "matches", .quoted = false}, {.text = "*", .quoted = false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(quote_decision(row.text, QuoteStyle::Auto) != row.text, row.quoted);
  }
}

TEST(Quoting, TextsThatLookLikeNumbers) {
  const struct {
    std::string text;
    bool quoted;
  } cases[] = {
      {.text = "123", .quoted = true},   {.text = "+5", .quoted = true},
      {.text = "-5", .quoted = true},    {.text = "0", .quoted = true},
      {.text = "+", .quoted = true},     {.text = "-", .quoted = true},
      {.text = "7", .quoted = true},     {.text = "10s", .quoted = true},
      {.text = "1e5", .quoted = true},   {.text = "0x1F", .quoted = true},
      {.text = "1_000", .quoted = true}, {.text = "-x", .quoted = true},
      {.text = "1.5", .quoted = true},   {.text = "-1.5", .quoted = true},
      {.text = "1.", .quoted = true},    {.text = "12.5.6", .quoted = false},
      {.text = "+.5", .quoted = false},  {.text = "-.", .quoted = false},
      {.text = ".5", .quoted = false},   {.text = ".x", .quoted = false},
      {.text = "v1", .quoted = false},   {.text = "1.2.3.4", .quoted = false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(quote_decision(row.text, QuoteStyle::Auto) != row.text, row.quoted);
  }
}

TEST(Quoting, AlwaysDoubleQuotesEverything) {
  EXPECT_EQ(quote_decision("/var/www", QuoteStyle::AlwaysDouble), "\"/var/www\"");
  EXPECT_EQ(quote_decision("", QuoteStyle::AlwaysDouble), "\"\"");
  // A backslash alone does not call for quotes in Auto style, but once quoted it has to be
  // doubled.
  EXPECT_EQ(quote_decision("a\\b", QuoteStyle::AlwaysDouble), "\"a\\\\b\"");
}

TEST(Quoting, EscapesExactlyTheFiveLexerEscapes) {
  EXPECT_EQ(escaped("\t\n\r\"\\"), "\\t\\n\\r\\\"\\\\");
  EXPECT_EQ(escaped(std::string("a\0b'", 4)), std::string("a\0b'", 4));
  EXPECT_EQ(escaped("\x01\x7F\xC3\xA9{{}}"), "\x01\x7F\xC3\xA9{{}}");
  EXPECT_EQ(escaped(""), "");
  // Every byte an escape: the room is used to its end.
  EXPECT_EQ(escaped("\\\\\"\""), "\\\\\\\\\\\"\\\"");
}

// Every slot a writer puts a plain string in, as the line it writes there:
// `W` stands for the written string, and the reading must give back the
// string as the value at `arg` (or the condition side) and nothing else.
struct SlotCase {
  const char* name;
  StringSlot slot;
  // The text around the string, inside a snippet so that no top-level
  // look-ahead is involved.
  const char* before;
  const char* after;
  // For arguments: the index of the string and the number of arguments.
  std::size_t index = 0;
  std::size_t count = 1;
  bool condition = false;
};

constexpr StringSlot::Place kArgument = StringSlot::Place::Argument;

const SlotCase kSlots[] = {
    {.name = "between arguments",
     .slot = {kArgument, false, false},
     .before = "x ",
     .after = " z\n",
     .index = 0,
     .count = 2},
    {.name = "last argument", .slot = {kArgument, false, true}, .before = "x ", .after = "\n"},
    {.name = "before a comment",
     .slot = {kArgument, false, true},
     .before = "x ",
     .after = " # c\n"},
    {.name = "before a block",
     .slot = {kArgument, false, false},
     .before = "x ",
     .after = " {\n}\n"},
    {.name = "after a number",
     .slot = {kArgument, true, false},
     .before = "x 5 ",
     .after = " z\n",
     .index = 1,
     .count = 3},
    {.name = "last, after a number",
     .slot = {kArgument, true, true},
     .before = "x 5 ",
     .after = "\n",
     .index = 1,
     .count = 2},
    {.name = "last, after a negative number",
     .slot = {kArgument, true, true},
     .before = "x -2 ",
     .after = "\n",
     .index = 1,
     .count = 2},
    {.name = "after a continuation",
     .slot = {kArgument, true, true},
     .before = "x 5 \\\n    ",
     .after = "\n",
     .index = 1,
     .count = 2},
    {.name = "right of a condition",
     .slot = {StringSlot::Place::ConditionRight, false, true},
     .before = "match m {\n    a == ",
     .after = "\n    b == c\n}\n",
     .index = 0,
     .count = 1,
     .condition = true},
    {.name = "left of a condition",
     .slot = {StringSlot::Place::ConditionLeft, false, false},
     .before = "match m {\n    a == b\n    ",
     .after = " == c\n}\n",
     .index = 0,
     .count = 1,
     .condition = true},
};

// The string the written text gives back in the slot, or nothing when it
// does not parse or gives back more or other than one string there.
std::optional<std::string> read_back(const SlotCase& slot, const std::string& written) {
  const std::string text =
      slot.condition ? std::string(slot.before) + written + slot.after
                     : "snippet s {\n" + std::string(slot.before) + written + slot.after + "}\n";
  auto document = parse_text(text);
  if (!document.ok() || document.value().statements.size() != 1) {
    return std::nullopt;
  }
  const Statement& statement = document.value().statements[0];
  if (slot.condition) {
    const auto* match = std::get_if<statement::MatchBlock>(&statement.kind);
    if (match == nullptr || match->conditions.size() != 2) {
      return std::nullopt;
    }
    const auto& condition =
        match->conditions[std::string_view(slot.after).starts_with(" ==") ? 1 : 0];
    const Operand& side =
        slot.slot.place == StringSlot::Place::ConditionLeft ? condition.left : condition.right;
    const auto* string = std::get_if<operand::String>(&side);
    return string ? std::optional(string->text) : std::nullopt;
  }
  const auto* snippet = std::get_if<statement::SnippetBlock>(&statement.kind);
  if (snippet == nullptr || snippet->nested_block->statements.size() != 1) {
    return std::nullopt;
  }
  const auto* directive =
      std::get_if<statement::Directive>(&snippet->nested_block->statements[0].kind);
  if (directive == nullptr || directive->args.size() != slot.count ||
      (slot.index > 0 && !std::holds_alternative<value::Integer>(directive->args[0]))) {
    return std::nullopt;
  }
  if (slot.count > slot.index + 1) {
    const auto* last = std::get_if<value::String>(&directive->args.back());
    if (last == nullptr || last->text != "z") {
      return std::nullopt;
    }
  }
  const auto* string = std::get_if<value::String>(&directive->args[slot.index]);
  return string ? std::optional(string->text) : std::nullopt;
}

// Short texts over the characters that make the lexer split, join or
// reinterpret a bare run; all up to four characters, then random longer ones.
std::vector<std::string> tricky_texts() {
  static constexpr std::string_view kAlphabet = "01.+-~!=\\r\"{} ae*#[";
  std::vector<std::string> texts{""};
  for (std::size_t begin = 0, length = 1; length <= 4; ++length) {
    const std::size_t end = texts.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (const char c : kAlphabet) {
        texts.push_back(texts[i] + c);
      }
    }
    begin = end;
  }
  std::mt19937 random(12);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  for (int n = 0; n < 20000; ++n) {
    std::string text(5 + n % 6, ' ');
    for (char& c : text) {
      c = kAlphabet[pick(random)];
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// The rule against the lexer and the readers themselves: in every slot the
// written form reads back as the same string, and a text is quoted only for
// a reason that holds in every slot unless, bare, it fails in this one.
TEST(Quoting, WrittenFormReadsBackInEverySlot) {
  const SlotCase& freest = kSlots[0];
  for (const std::string& text : tricky_texts()) {
    const bool braces = text.find("{{") != std::string::npos;
    for (const SlotCase& slot : kSlots) {
      std::string written = quote_decision(text, QuoteStyle::Auto, slot.slot);
      // Quotes split an argument at "{{"; the writers keep it raw, where
      // it cannot hold a double quote.
      if (braces && !slot.condition) {
        if (text.find('"') != std::string::npos) {
          continue;
        }
        written = "r\"" + text + "\"";
      }
      ASSERT_EQ(read_back(slot, written), text)
          << slot.name << ": " << written << " does not read back";
      // Bare, an argument that ends its line with a backslash reads back,
      // but the formatter's source analysis takes that backslash for a
      // continuation.
      const bool false_continuation =
          !slot.condition && slot.slot.at_line_end && !text.empty() && text.back() == '\\';
      if (written != text && !needs_quotes(text, QuoteStyle::Auto, freest.slot) &&
          !false_continuation) {
        EXPECT_NE(read_back(slot, text), text)
            << slot.name << ": " << text << " is quoted but reads back bare";
      }
    }
  }
}

// The form is what the questions it stands for answer, in every slot and
// style: raw for an argument that quotes would split at "{{", quoted where
// needs_quotes() says so, bare otherwise; the texts past the tricky ones
// hold characters outside ASCII, white space among them, and invalid UTF-8.
TEST(Quoting, StringFormAnswersItsQuestions) {
  std::vector<std::string> texts = tricky_texts();
  for (const char* text : {"\xC3\xA9",
                           "a\xC2\xA0"
                           "b",
                           "a\xE2\x80\x83", "\xFF", "ab\xC3", "x{y", "a{{b\"", "/var/lib/vessun",
                           "10.0.0.1:80", "snippet", "match"}) {
    texts.emplace_back(text);
  }
  for (const std::string& text : texts) {
    for (const QuoteStyle style : {QuoteStyle::Auto, QuoteStyle::AlwaysDouble}) {
      for (const SlotCase& slot : kSlots) {
        const StringForm expected =
            slot.slot.place == StringSlot::Place::Argument && argument_needs_raw(text)
                ? StringForm::Raw
            : needs_quotes(text, style, slot.slot) ? StringForm::DoubleQuoted
                                                   : StringForm::Bare;
        ASSERT_EQ(string_form(text, style, slot.slot), expected) << slot.name << ": " << text;
      }
    }
  }
}

// A writer that leaves the slot of an argument unworked out where
// argument_slot_matters() says it may must write what it would in any slot.
TEST(Quoting, ArgumentSlotMattersOnlyWhereSaid) {
  std::size_t mattered = 0;
  for (const std::string& text : tricky_texts()) {
    if (argument_slot_matters(text)) {
      ++mattered;
      continue;
    }
    const bool anywhere = needs_quotes(text, QuoteStyle::Auto);
    for (const bool after_whole_number : {false, true}) {
      for (const bool at_line_end : {false, true}) {
        const StringSlot slot{.after_whole_number = after_whole_number, .at_line_end = at_line_end};
        EXPECT_EQ(needs_quotes(text, QuoteStyle::Auto, slot), anywhere) << text;
      }
    }
  }
  // The texts it names are among those that do depend on the slot.
  EXPECT_GT(mattered, 0u);
  EXPECT_TRUE(needs_quotes(".5", QuoteStyle::Auto, {.after_whole_number = true}));
  EXPECT_TRUE(argument_slot_matters(".5"));
  EXPECT_TRUE(argument_slot_matters("a\\"));
  EXPECT_FALSE(argument_slot_matters("a.b"));
}

TEST(Quoting, TextsBareOnlyInSomeSlots) {
  const StringSlot left{.place = StringSlot::Place::ConditionLeft};
  const StringSlot right{.place = StringSlot::Place::ConditionRight, .at_line_end = true};
  const StringSlot after_number{.after_whole_number = true};
  const StringSlot line_end{.at_line_end = true};
  const struct {
    std::string text;
    StringSlot slot;
    bool quoted;
  } cases[] = {
      // Operators start the text: quoted everywhere.
      {.text = "~x", .slot = {}, .quoted = true},
      {.text = "!=x", .slot = {}, .quoted = true},
      {.text = "!~x", .slot = {}, .quoted = true},
      {.text = "==x", .slot = {}, .quoted = true},
      {.text = "~~", .slot = {}, .quoted = true},
      {.text = "=x", .slot = {}, .quoted = false},
      {.text = "!x", .slot = {}, .quoted = false},
      {.text = "a~b!=c", .slot = {}, .quoted = false},
      // Digits, a point and digits read as a float; "+" is dropped.
      {.text = "1.", .slot = {}, .quoted = true},
      {.text = "1.3", .slot = {}, .quoted = true},
      {.text = "1.10", .slot = {}, .quoted = true},
      {.text = "-1.5", .slot = {}, .quoted = true},
      {.text = "+1.x", .slot = {}, .quoted = true},
      {.text = "-1.x", .slot = {}, .quoted = false},
      {.text = "1.x", .slot = {}, .quoted = false},
      {.text = "1.5.2", .slot = {}, .quoted = false},
      {.text = "10.0.0.1", .slot = {}, .quoted = false},
      {.text = "1..", .slot = {}, .quoted = false},
      {.text = "1.2e5", .slot = {}, .quoted = false},
      // An operand that starts like a number is read as one.
      {.text = "1.x", .slot = right, .quoted = true},
      {.text = "-.5", .slot = right, .quoted = false},
      {.text = ".5", .slot = right, .quoted = false},
      // A lone backslash continues a line it ends; after a word, the
      // formatter's source analysis takes it for a continuation.
      {.text = "\\", .slot = {}, .quoted = false},
      {.text = "\\", .slot = line_end, .quoted = true},
      {.text = "\\", .slot = right, .quoted = true},
      {.text = "\\x", .slot = line_end, .quoted = false},
      {.text = "a\\", .slot = {}, .quoted = false},
      {.text = "a\\", .slot = line_end, .quoted = true},
      {.text = "a\\", .slot = right, .quoted = false},
      // After a whole number a point-led text is its fraction or turns it
      // into a string.
      {.text = ".5", .slot = {}, .quoted = false},
      {.text = ".5", .slot = after_number, .quoted = true},
      {.text = ".x", .slot = after_number, .quoted = true},
      {.text = "x.5", .slot = after_number, .quoted = false},
      // On the left only "*" stays a string.
      {.text = "*", .slot = left, .quoted = false},
      {.text = "a", .slot = left, .quoted = true},
      {.text = "/x", .slot = left, .quoted = true},
      {.text = "*x", .slot = left, .quoted = true},
      {.text = "*x", .slot = {}, .quoted = false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(needs_quotes(row.text, QuoteStyle::Auto, row.slot), row.quoted);
  }
}

}  // namespace
}  // namespace vessunconf
