#include "vessunconf/meaning.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "vessunconf/parser.hpp"

namespace vessunconf {
namespace {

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
    std::string input;
    std::string output;
    bool sorted;
    std::string expected;
  } cases[] = {
      {"layout, blank lines, separators and comments carry no meaning",
       "# head\ns {\n  a   \"x\" 2.0;b r\"y\" # t\n\n\n\n  c {\n    d 1.5\n    # inside\n  }\n}\n",
       "s {\n    a x 2\n    b y\n    c {\n        d 1.5 # moved\n    }\n}\n# tail\n", false,
       "same"},
      {"a string is not a boolean", "a \"true\"\n", "a true\n", false, "1:1"},
      {"a string is not a number", "a \"1.5\"\n", "a 1.5\n", false, "1:1"},
      {"a fraction is not an integer", "a 1.5\n", "a 1\n", false, "1:1"},
      {"the innermost statement that changes", "a {\n  b 1\n  c {\n    d 1\n    e 2\n  }\n}\n",
       "a {\n  b 1\n  c {\n    d 1\n    e 3\n  }\n}\n", false, "5:5"},
      {"a statement the output lacks", "a 1\nb 2\n", "a 1\n", false, "2:1"},
      {"a statement the output adds", "a 1\n", "a 1\nb 2\n", false, "1:1"},
      {"a statement added to an empty block names its holder", "s {\n  x 1\n  t {\n  }\n}\n",
       "s {\n  x 1\n  t {\n    u\n  }\n}\n", false, "3:3"},
      {"a statement added to an empty document", "# only a comment\n", "a\n", false, "1:1"},
      {"a block the output adds", "a 1\n", "a 1 {\n}\n", false, "1:1"},
      {"one kind read as another", "s {\n}\na 1\n", "s {\n}\na.b {\n}\n", false, "3:1"},
      {"a changed condition", "match m {\n  a == b\n}\n", "match m {\n  a != b\n}\n", false, "1:1"},
      {"a variable is not a string operand", "match m {\n  a == b\n}\n",
       "match m {\n  \"a\" == b\n}\n", false, "1:1"},
      {"a changed port", "a.b:80 {\n}\n", "a.b:81 {\n}\n", false, "1:1"},
      {"interpolations", "a \"x{{b.c}}\"\n", "a \"x{{b.d}}\"\n", false, "1:1"},
      {"sorted blocks compare in sorted order", "s {\n  b 1\n  # c\n  a 2;\n  {\n  }\n  a 1\n}\n",
       "s {\n  # c\n  {\n  }\n  a 2\n  a 1\n  b 1\n}\n", true, "same"},
      {"sorting keeps equal names in their order", "s {\n  a 2\n  a 1\n}\n",
       "s {\n  a 1\n  a 2\n}\n", true, "2:3"},
      {"unsorted blocks keep their order", "s {\n  b 1\n  a 2\n}\n", "s {\n  a 2\n  b 1\n}\n",
       false, "2:3"},
      {"the top level is never sorted", "b 1\na 2\n", "a 2\nb 1\n", true, "1:1"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(shown(first_meaning_difference(parsed(row.input), parsed(row.output),
                                             {.sorted_blocks = row.sorted})),
              row.expected);
  }
}

Document one_directive(Value value) {
  Document document;
  document.statements.push_back(
      {statement::Directive{.name = "x", .args = {std::move(value)}, .line = 3, .column = 7}});
  return document;
}

// Values no parser reads alike, as a translator builds them.
TEST(Meaning, NumbersAndStringParts) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* why;
    Value input;
    Value output;
    bool same;
  } cases[] = {
      {"an integral float reads back as the integer", value::Float{2.0}, value::Integer{2}, true},
      {"and the other way round", value::Integer{-3}, value::Float{-3.0}, true},
      {"negative zero", value::Float{-0.0}, value::Integer{0}, true},
      {"-2^63 is an integer", value::Float{-kTwoTo63}, value::Integer{kMin}, true},
      {"2^63 is none", value::Float{kTwoTo63}, value::Integer{kMin}, false},
      {"a fraction", value::Float{2.5}, value::Integer{2}, false},
      {"not a number", value::Float{std::numeric_limits<double>::quiet_NaN()}, value::Integer{0},
       false},
      {"literals count by their joined text",
       value::InterpolatedString{{Literal{"a"}, Literal{""}, Literal{"b"}, Interpolation{{"c"}}}},
       value::InterpolatedString{{Literal{"ab"}, Interpolation{{"c"}}}}, true},
      {"but not across an interpolation",
       value::InterpolatedString{{Literal{"a"}, Interpolation{{"c"}}, Literal{"b"}}},
       value::InterpolatedString{{Literal{"ab"}, Interpolation{{"c"}}}}, false},
      {"an interpolated string is not a plain one", value::InterpolatedString{{Literal{"a"}}},
       value::String{"a"}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    const auto difference =
        first_meaning_difference(one_directive(row.input), one_directive(row.output));
    EXPECT_EQ(shown(difference), row.same ? "same" : "3:7");
  }
  Document with_operands;
  with_operands.statements.push_back({statement::MatchBlock{
      .name = "m",
      .conditions = {Condition{.left = operand::Float{4.0}, .right = operand::Integer{1}}}}});
  Document read_back = with_operands;
  std::get<statement::MatchBlock>(read_back.statements[0].kind).conditions[0].left =
      operand::Integer{4};
  EXPECT_FALSE(first_meaning_difference(with_operands, read_back));
}

}  // namespace
}  // namespace vessunconf
