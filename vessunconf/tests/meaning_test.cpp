/*
 * Checks how first_meaning_difference compares two documents and which position it names when they
 * disagree. The first test parses pairs of texts; the second builds documents by hand to reach
 * values that parsing does not give. Input goes in first and output second, and in the tables the
 * optional result becomes text, where "same" stands for no difference and anything else is the
 * line and column of a statement in the input.
 */
#include "vessunconf/meaning.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "vessunconf/parser.hpp"

namespace vessunconf {
namespace {

// A text that fails to parse is recorded as a failure but still yields an empty Document, because
// gtest's ASSERT macros cannot be used in a function that returns a value. The comparison that
// follows may then fail too, so read the parse error first.
Document parsed(const std::string& text) {
  auto document = parse_text(text);
  EXPECT_TRUE(document.ok()) << text << ": " << to_string(document.error());
  return document.ok() ? std::move(document).value() : Document{};
}

std::string shown(const std::optional<Position>& position) {
  return position ? std::to_string(position->line) + ":" + std::to_string(position->column)
                  : "same";
}

// Pairs of texts read by the parser: the input and what a writer made of it.
TEST(Meaning, FirstDifferenceOfParsedTexts) {
  const struct {
    const char* why;
    // A word before a brace at the top level is read as a host header, so the outer s and a blocks
    // in these rows are HostBlocks, while the blocks inside them belong to directives.
    std::string input;
    std::string output;
    // Passed on as sorted_blocks. When true, the statements of a block are compared in order of
    // name, and equal names keep their written order: a 2, a 1 against a 1, a 2 therefore differs
    // at the first a, 2:3.
    bool sorted;
    std::string expected;
  } cases[] = {
      {.why = "layout, blank lines, separators and comments carry no meaning",
       .input = "# head\ns {\n  a   \"x\" 2.0;b r\"y\" # t\n\n\n\n  c {\n    d 1.5\n    # inside\n "
                " }\n}\n",
       .output = "s {\n    a x 2\n    b y\n    c {\n        d 1.5 # moved\n    }\n}\n# tail\n",
       .sorted = false,
       .expected = "same"},
      {.why = "a string is not a boolean",
       .input = "a \"true\"\n",
       .output = "a true\n",
       .sorted = false,
       .expected = "1:1"},
      {.why = "a string is not a number",
       .input = "a \"1.5\"\n",
       .output = "a 1.5\n",
       .sorted = false,
       .expected = "1:1"},
      {.why = "a fraction is not an integer",
       .input = "a 1.5\n",
       .output = "a 1\n",
       .sorted = false,
       .expected = "1:1"},
      {.why = "the innermost statement that changes",
       .input = "a {\n  b 1\n  c {\n    d 1\n    e 2\n  }\n}\n",
       .output = "a {\n  b 1\n  c {\n    d 1\n    e 3\n  }\n}\n",
       .sorted = false,
       .expected = "5:5"},
      {.why = "a statement the output lacks",
       .input = "a 1\nb 2\n",
       .output = "a 1\n",
       .sorted = false,
       .expected = "2:1"},
      {.why = "a statement the output adds",
       .input = "a 1\n",
       .output = "a 1\nb 2\n",
       .sorted = false,
       .expected = "1:1"},
      {.why = "a statement added to an empty block names its holder",
       .input = "s {\n  x 1\n  t {\n  }\n}\n",
       .output = "s {\n  x 1\n  t {\n    u\n  }\n}\n",
       .sorted = false,
       .expected = "3:3"},
      {.why = "a statement added to an empty document",
       .input = "# only a comment\n",
       .output = "a\n",
       .sorted = false,
       .expected = "1:1"},
      {.why = "a block the output adds",
       .input = "a 1\n",
       .output = "a 1 {\n}\n",
       .sorted = false,
       .expected = "1:1"},
      {.why = "one kind read as another",
       .input = "s {\n}\na 1\n",
       .output = "s {\n}\na.b {\n}\n",
       .sorted = false,
       .expected = "3:1"},
      {.why = "a changed condition",
       .input = "match m {\n  a == b\n}\n",
       .output = "match m {\n  a != b\n}\n",
       .sorted = false,
       .expected = "1:1"},
      {.why = "a variable is not a string operand",
       .input = "match m {\n  a == b\n}\n",
       .output = "match m {\n  \"a\" == b\n}\n",
       .sorted = false,
       .expected = "1:1"},
      {.why = "a changed port",
       .input = "a.b:80 {\n}\n",
       .output = "a.b:81 {\n}\n",
       .sorted = false,
       .expected = "1:1"},
      {.why = "interpolations",
       .input = "a \"x{{b.c}}\"\n",
       .output = "a \"x{{b.d}}\"\n",
       .sorted = false,
       .expected = "1:1"},
      {.why = "sorted blocks compare in sorted order",
       .input = "s {\n  b 1\n  # c\n  a 2;\n  {\n  }\n  a 1\n}\n",
       .output = "s {\n  # c\n  {\n  }\n  a 2\n  a 1\n  b 1\n}\n",
       .sorted = true,
       .expected = "same"},
      {.why = "sorting keeps equal names in their order",
       .input = "s {\n  a 2\n  a 1\n}\n",
       .output = "s {\n  a 1\n  a 2\n}\n",
       .sorted = true,
       .expected = "2:3"},
      {.why = "unsorted blocks keep their order",
       .input = "s {\n  b 1\n  a 2\n}\n",
       .output = "s {\n  a 2\n  b 1\n}\n",
       .sorted = false,
       .expected = "2:3"},
      {.why = "the top level is never sorted",
       .input = "b 1\na 2\n",
       .output = "a 2\nb 1\n",
       .sorted = true,
       .expected = "1:1"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    // The order of the arguments matters: swapped, a removed statement would count as an added one
    // and the position would come from the other text.
    EXPECT_EQ(shown(first_meaning_difference(parsed(row.input), parsed(row.output),
                                             {.sorted_blocks = row.sorted})),
              row.expected);
  }
}

// The position 3:7 differs from the 1:1 reported for an empty document, so a row that expects 3:7
// also shows that the position was taken from this directive.
Document one_directive(Value value) {
  Document document;
  document.statements.push_back(
      {statement::Directive{.name = "x", .args = {std::move(value)}, .line = 3, .column = 7}});
  return document;
}

// Values no parser reads alike, as a translator builds them.
TEST(Meaning, NumbersAndStringParts) {
  // A double holds 2^63 exactly, while the largest std::int64_t is 2^63 - 1, so this value is just
  // above the integer range. Its negative is still in range and equals kMin.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* why;
    Value input;
    Value output;
    // False means a difference at 3:7. The 2^63 row is set against kMin because converting an
    // out-of-range double to a signed integer is undefined in C++ and gives the minimum on x86-64,
    // so code that converts before checking the range could call the two equal.
    bool same;
  } cases[] = {
      {.why = "an integral float reads back as the integer",
       .input = value::Float{2.0},
       .output = value::Integer{2},
       .same = true},
      {.why = "and the other way round",
       .input = value::Integer{-3},
       .output = value::Float{-3.0},
       .same = true},
      {.why = "negative zero",
       .input = value::Float{-0.0},
       .output = value::Integer{0},
       .same = true},
      {.why = "-2^63 is an integer",
       .input = value::Float{-kTwoTo63},
       .output = value::Integer{kMin},
       .same = true},
      {.why = "2^63 is none",
       .input = value::Float{kTwoTo63},
       .output = value::Integer{kMin},
       .same = false},
      {.why = "a fraction", .input = value::Float{2.5}, .output = value::Integer{2}, .same = false},
      {.why = "not a number",
       .input = value::Float{std::numeric_limits<double>::quiet_NaN()},
       .output = value::Integer{0},
       .same = false},
      {.why = "literals count by their joined text",
       .input = value::InterpolatedString{{Literal{"a"}, Literal{""}, Literal{"b"},
                                           Interpolation{{"c"}}}},
       .output = value::InterpolatedString{{Literal{"ab"}, Interpolation{{"c"}}}},
       .same = true},
      {.why = "but not across an interpolation",
       .input = value::InterpolatedString{{Literal{"a"}, Interpolation{{"c"}}, Literal{"b"}}},
       .output = value::InterpolatedString{{Literal{"ab"}, Interpolation{{"c"}}}},
       .same = false},
      {.why = "an interpolated string is not a plain one",
       .input = value::InterpolatedString{{Literal{"a"}}},
       .output = value::String{"a"},
       .same = false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    const auto difference =
        first_meaning_difference(one_directive(row.input), one_directive(row.output));
    EXPECT_EQ(shown(difference), row.same ? "same" : "3:7");
  }
  // Conditions hold operand types rather than the value types used above, so the rule that 4.0
  // equals 4 needs its own check for them.
  Document with_operands;
  with_operands.statements.push_back({statement::MatchBlock{
      .name = "m",
      .conditions = {Condition{.left = operand::Float{4.0}, .right = operand::Integer{1}}}}});
  // The copy differs in its left operand alone; the right one stays Integer 1 on both sides, so a
  // reported difference can only come from the float against integer pair.
  Document read_back = with_operands;
  std::get<statement::MatchBlock>(read_back.statements[0].kind).conditions[0].left =
      operand::Integer{4};
  EXPECT_FALSE(first_meaning_difference(with_operands, read_back));
}

}  // namespace
}  // namespace vessunconf
