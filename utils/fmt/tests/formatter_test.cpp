/*
 * Checks the formatter's exact output on statement trees that are mostly built by hand, so a case
 * can hold any shape or position without a parser. Small builders make values, statements and
 * blocks, and the format helper puts one statement through a new context and returns its text for
 * comparison with a literal. Behaviour that depends on how the source was written, namely raw
 * strings and backslash continuations, needs more: those tests fill a SourceAnalysis, hand it to
 * the context, and give positions that agree with it. The continuation sources also go through the
 * shared check that parses and formats real text.
 */
#include "formatter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "faithful_format.hpp"
#include "quoting.hpp"

namespace vessun_fmt {
namespace {

namespace vc = vessunconf;
namespace st = vessunconf::statement;

// Position 0, 0 stands for no place in a source. It matters once a context has an analysis,
// because raw strings are recognised by their line and column and not by their text.
vc::Value str(std::string text, std::uint32_t line = 0, std::uint32_t column = 0) {
  return vc::value::String{.text = std::move(text), .line = line, .column = column};
}
vc::Value integer(std::int64_t v) { return vc::value::Integer{.value = v}; }
vc::Value real(double v) { return vc::value::Float{.value = v}; }
vc::Value boolean(bool v) { return vc::value::Bool{.value = v}; }

// The directive gets neither a block nor a position, so it prints as a single line. Tests that
// need a line and column build st::Directive themselves.
vc::Statement directive(std::string name, std::vector<vc::Value> args = {}) {
  return {st::Directive{.name = std::move(name), .args = std::move(args)}};
}
// A block that is present but empty differs from no block: directive_with("tls", {}, {}) prints
// "tls {" and "}", while directive("gzip") prints no braces at all.
vc::Statement directive_with(std::string name, std::vector<vc::Value> args, vc::Block block) {
  return {st::Directive{.name = std::move(name), .args = std::move(args), .nested_block = block}};
}
// The text includes its own "#", because the formatter writes it as given and adds no marker.
vc::Statement comment(std::string text) { return {st::CommentLine{.text = std::move(text)}}; }

// Sets the statements only. Blank lines and trailing comments are kept beside them in maps keyed
// by statement index, which a test fills in afterwards when it needs them.
vc::Block block_of(std::vector<vc::Statement> statements) {
  vc::Block block;
  block.statements = std::move(statements);
  return block;
}

// Labels are the parts between the dots, so {"example", "com"} with port 8080 prints as
// example.com:8080. Without a port no colon is written.
vc::HostPattern host_name(std::vector<std::string> labels,
                          std::optional<std::uint16_t> port = std::nullopt) {
  return {.host = vc::host::Name{.labels = std::move(labels)}, .port_number = port};
}

// Formats one statement as if it stood at the given index of a block whose trailing comments are
// in the map. The context has no analysis and no source, so no string counts as raw and no line
// break is carried over from a source.
std::string format(const vc::Statement& statement, const FormatConfig& config = {},
                   const vc::TrailingCommentMap& comments = {}, std::size_t index = 0,
                   std::size_t level = 0) {
  FormatContext context{.config = config, .level = level};
  std::string out;
  format_statement(context, statement, out, comments, index);
  // Nested blocks raise the level while they are written. If one failed to lower it again, every
  // later sibling would be indented too far, so each call checks that the level is back where it
  // began.
  EXPECT_EQ(context.level, level);
  return out;
}

TEST(Formatter, StatementKinds) {
  // Only the last of the sixteen octets is set, which gives the address ::1. As a host with a port
  // it must print in brackets, [::1]:8443, so that the port's colon can be told from those of the
  // address.
  vc::IpAddress loopback{.family = vc::IpAddress::Family::V6};
  loopback.octets[15] = 1;
  vc::Block two_deep =
      block_of({directive_with("b", {}, block_of({directive("c", {integer(1)})}))});
  // The two conditions differ in operator and in operand kinds. The second, 5 !~ -0.5, makes no
  // sense as a test, but the formatter prints operands and operator as they stand without judging
  // them.
  vc::Condition condition{.left = vc::operand::Variable{.segments = {"request", "method"}},
                          .op = vc::Operator::In,
                          .right = vc::operand::String{.text = "GET"}};
  vc::Condition regex{.left = vc::operand::Integer{.value = 5},
                      .op = vc::Operator::NotRegex,
                      .right = vc::operand::Float{.value = -0.5}};
  // Each row names a statement kind and its whole output, with four spaces per level as the
  // default. Two results are easy to misread: real(2.0) prints as 2, without a fraction, and the
  // carriage return at the end of the comment's text stays in front of the line feed.
  const struct {
    const char* name;
    vc::Statement statement;
    std::string expected;
  } cases[] = {
      {.name = "directive alone", .statement = directive("gzip"), .expected = "gzip\n"},
      {.name = "arguments",
       .statement = directive("root", {str("/var/www"), integer(-7), real(2.0), boolean(true)}),
       .expected = "root /var/www -7 2 true\n"},
      {.name = "empty block", .statement = directive_with("tls", {}, {}), .expected = "tls {\n}\n"},
      {.name = "two levels",
       .statement = directive_with("a", {}, two_deep),
       .expected = "a {\n    b {\n        c 1\n    }\n}\n"},
      {.name = "hosts",
       .statement = {st::HostBlock{
           .hosts = {{.host = vc::host::Address{loopback}, .port_number = 8443},
                     host_name({"example", "com"}, 8080),
                     {.host = vc::host::Address{{.octets = {10, 0, 0, 1}}}},
                     {.prefix = "http", .host = vc::host::Wildcard{}}},
           .nested_block = block_of({directive("x")})}},
       // A line break keeps the IPv6 address from taking "example" as its host.
       .expected = "[::1]:8443,\nexample.com:8080, 10.0.0.1, http * {\n    x\n}\n"},
      {.name = "match",
       .statement = {st::MatchBlock{.name = "m", .conditions = {condition, regex}}},
       .expected = "match m {\n    request.method in GET\n    5 !~ -0.5\n}\n"},
      {.name = "bare block",
       .statement = {st::BareBlock{.block = block_of({directive("x")})}},
       .expected = "{\n    x\n}\n"},
      {.name = "snippet",
       .statement = {st::SnippetBlock{.name = "s", .nested_block = {}}},
       .expected = "snippet s {\n}\n"},
      {.name = "comment", .statement = comment("# note\r"), .expected = "# note\r\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(format(row.statement), row.expected);
  }
}

// The map and the index decide which comment is printed, not the directive's own field. With the
// map holding index 3, index 3 prints "# from map", and index 2 prints nothing, not even "#
// field".
TEST(Formatter, TrailingCommentsComeFromTheMap) {
  vc::TrailingCommentMap comments{{3, "# from map"}};
  vc::Statement with_field = directive("a");
  std::get<st::Directive>(with_field.kind).trailing_comment = "# field";
  EXPECT_EQ(format(with_field, {}, comments, 3), "a # from map\n");
  EXPECT_EQ(format(with_field, {}, comments, 2), "a\n");
  vc::Statement host{st::HostBlock{.hosts = {host_name({"a"})}}};
  // For a statement with a block the comment belongs after the closing brace, not after the
  // opening one.
  EXPECT_EQ(format(host, {}, comments, 3), "a {\n} # from map\n");
  vc::Statement match{st::MatchBlock{.name = "m"}};
  EXPECT_EQ(format(match, {}, comments, 3), "match m {\n} # from map\n");
  vc::Statement bare{st::BareBlock{}};
  // A bare block prints no trailing comment, even though the map has an entry for its index.
  EXPECT_EQ(format(bare, {}, comments, 3), "{\n}\n");
}

TEST(Formatter, Indentation) {
  vc::Statement nested =
      directive_with("a", {}, block_of({directive_with("b", {}, block_of({directive("c")}))}));
  // With spaces the indentation is width times level, so width 40 puts c, at level 2, behind 80
  // spaces. With tabs the width is ignored: width 7 still gives one tab per level.
  const struct {
    FormatConfig config;
    std::string expected;
  } cases[] = {
      {.config = {.indent_width = 4}, .expected = "a {\n    b {\n        c\n    }\n}\n"},
      {.config = {.indent_width = 2}, .expected = "a {\n  b {\n    c\n  }\n}\n"},
      {.config = {.indent_width = 0}, .expected = "a {\nb {\nc\n}\n}\n"},
      {.config = {.indent_width = 7, .indent_style = IndentStyle::Tabs},
       .expected = "a {\n\tb {\n\t\tc\n\t}\n}\n"},
      // Deeper than the runs of spaces a line copies whole.
      {.config = {.indent_width = 40},
       .expected = "a {\n" + std::string(40, ' ') + "b {\n" + std::string(80, ' ') + "c\n" +
                   std::string(40, ' ') + "}\n}\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(format(nested, row.config), row.expected);
  }
  // The level comes before the width. Spaces cannot show this, as 3 levels of 2 and 2 levels of 3
  // both give six, but the tab case can: level 2 with width 4 gives two tabs.
  EXPECT_EQ(indent_string(IndentStyle::Spaces, 3, 2), "      ");
  EXPECT_EQ(indent_string(IndentStyle::Tabs, 2, 4), "\t\t");
  EXPECT_EQ(indent_string(IndentStyle::Spaces, 0, 4), "");
  // A statement formatted on its own still starts at the context's level: level 2 at the default
  // width of 4 gives eight spaces.
  EXPECT_EQ(format(directive("x"), {}, {}, 0, 2), "        x\n");
}

// Names and texts are copied in fixed-size moves by their length: each
// length up to past the longest such move comes out whole.
TEST(Formatter, TextsOfEveryShortLength) {
  std::string text;
  for (std::size_t size = 1; size <= 40; ++size) {
    // Each round adds the next letter, starting with b at size 1 and wrapping from z to a at size
    // 26. Neighbouring characters always differ, so a copy that is shifted or overlaps itself
    // shows up. Letters alone also need no quotes, which keeps the expected text simple.
    text += static_cast<char>('a' + size % 26);
    SCOPED_TRACE(size);
    EXPECT_EQ(format(directive(text, {str(text)})), text + ' ' + text + '\n');
    // Level 20 at four spaces each puts 80 spaces before the comment, so the text is copied to a
    // place far into the line.
    EXPECT_EQ(format(comment("#" + text), {}, {}, 0, 20), std::string(80, ' ') + '#' + text + '\n');
    // A short text held in a long string's buffer.
    const auto roomy = [&] {
      std::string copy = text;
      // The room is reserved after copying, because a copied string need not take over the
      // capacity of its source. The size stays that of the text, and only size characters may be
      // printed.
      copy.reserve(100);
      return copy;
    };
    EXPECT_EQ(format(directive(roomy(), {str(roomy())})), text + ' ' + text + '\n');
  }
}

TEST(Formatter, ValuesAndInterpolations) {
  // The literal parts hold the characters that need care: the double quote, the tab and the
  // backslash come out escaped, while the single quote stays as it is. The path of an
  // interpolation is joined with dots between {{ and }}.
  vc::Value interpolated = vc::value::InterpolatedString{
      .parts = {vc::Literal{"a\"\t"}, vc::Interpolation{{"request", "uri"}}, vc::Literal{"b'\\"}}};
  vc::Value bare_interpolation =
      vc::value::InterpolatedString{.parts = {vc::Interpolation{{"a", "b"}}}};
  const FormatConfig configs[] = {
      {}, {.quote_style = QuoteStyle::AlwaysDouble}, {.normalize_quotes = false}};
  // A string with an interpolation is written between double quotes under every one of these
  // settings, even when the interpolation is all it holds. Floats are written without an exponent,
  // so 1e21 becomes a 1 followed by 21 zeros.
  for (const auto& config : configs) {
    EXPECT_EQ(
        format(directive("x", {interpolated, bare_interpolation, real(-0.5), real(1e21)}), config),
        "x \"a\\\"\\t{{request.uri}}b'\\\\\" \"{{a.b}}\" -0.5 1000000000000000000000\n");
  }
  // Unquoted, true and 1.5 would read back as a boolean and a number, and "a b" would become two
  // arguments. Quotes keep each of them one string.
  EXPECT_EQ(format(directive("x", {str(""), str("true"), str("10s"), str("1.5"), str("a b")})),
            "x \"\" \"true\" \"10s\" \"1.5\" \"a b\"\n");
  // Texts that take twice their size escaped, short and past the length up
  // to which a line makes room for that, between the other forms and kinds.
  for (const std::size_t size : {std::size_t{1}, std::size_t{5000}}) {
    // A text of nothing but quotes is the worst case for escaping, as each character becomes two:
    // size 5000 gives 10000 characters between the outer quotes.
    const std::string quotes(size, '"');
    std::string escaped;
    for (std::size_t i = 0; i < size; ++i) {
      escaped += "\\\"";
    }
    const std::string word(size, 'w');
    // Between double quotes "{{" would open an interpolation, so a{{b is written as a raw string.
    // INT64_MIN is the integer whose negation does not fit its type, so it has to print without
    // being negated. The escaped text stands both first and last, so its growth must leave the
    // values in between intact.
    EXPECT_EQ(format(directive("x", {str(quotes), str(word), str("a{{b"), integer(INT64_MIN),
                                     boolean(false), str(quotes)}),
                     {}, {}, 0, 2),
              "        x \"" + escaped + "\" " + word + " r\"a{{b\" -9223372036854775808 false \"" +
                  escaped + "\"\n");
    // The same quotes stand in both literals and in a path segment, since each of these is escaped
    // on its own way into the line.
    const vc::Value around = vc::value::InterpolatedString{
        .parts = {vc::Literal{quotes}, vc::Interpolation{{quotes, "b"}}, vc::Literal{quotes}}};
    EXPECT_EQ(format(directive("x", {around, str(word)})),
              "x \"" + escaped + "{{" + escaped + ".b}}" + escaped + "\" " + word + "\n");
  }
}

TEST(Formatter, StringForms) {
  SourceAnalysis analysis;
  analysis.raw_string_positions.insert({2, 5});
  const struct {
    FormatConfig config;
    std::size_t line;
    std::string text;
    std::string expected;
  } cases[] = {
      // Raw wins whatever the settings say; the same text elsewhere is re-quoted.
      {.config = {}, .line = 2, .text = "a b\\", .expected = "r\"a b\\\""},
      {.config = {.quote_style = QuoteStyle::AlwaysDouble},
       .line = 2,
       .text = "x",
       .expected = "r\"x\""},
      {.config = {.normalize_quotes = false}, .line = 2, .text = "x", .expected = "r\"x\""},
      {.config = {}, .line = 3, .text = "a b\\", .expected = "\"a b\\\\\""},
      {.config = {}, .line = 3, .text = "/var/www", .expected = "/var/www"},
      {.config = {.quote_style = QuoteStyle::AlwaysDouble},
       .line = 3,
       .text = "/var/www",
       .expected = "\"/var/www\""},
      {.config = {.normalize_quotes = false},
       .line = 3,
       .text = "/var/www",
       .expected = "\"/var/www\""},
      {.config = {.normalize_quotes = false}, .line = 3, .text = "a\nb", .expected = "\"a\\nb\""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.expected);
    FormatContext context{.config = row.config, .analysis = &analysis};
    std::string out;
    write_string(context, row.text, row.line, 5, out);
    EXPECT_EQ(out, row.expected);
  }
  // Without an analysis nothing is raw.
  FormatConfig config;
  FormatContext context{.config = config};
  std::string out;
  write_string(context, "x y", 2, 5, out);
  EXPECT_EQ(out, "\"x y\"");
}

TEST(Formatter, BlankLinesInBlocks) {
  vc::Block block = block_of({directive("a"), directive("b"), directive("c")});
  // Each entry maps a statement's index to the blank lines in front of it. Those before index 0
  // are dropped, as they would follow the opening brace. The others are capped, so with a maximum
  // of 2 the three before b become two, and the one before c stays.
  block.blank_lines = {{0, 3}, {1, 3}, {2, 1}};
  const struct {
    std::size_t max;
    std::string expected;
  } cases[] = {
      {.max = 2, .expected = "x {\n    a\n\n\n    b\n\n    c\n}\n"},
      {.max = 1, .expected = "x {\n    a\n\n    b\n\n    c\n}\n"},
      {.max = 0, .expected = "x {\n    a\n    b\n    c\n}\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.max);
    EXPECT_EQ(format(directive_with("x", {}, block), {.max_blank_lines = row.max}), row.expected);
  }
}

// A long block's blank lines and comments are found at every index, near
// and past the first few hundred alike, sorted or not.
TEST(Formatter, LongBlocksKeepTheirBlankLinesAndComments) {
  vc::Block block;
  for (int i = 0; i < 700; ++i) {
    // The numbers run from 1000 to 1699, all with four digits, so alphabetical order equals the
    // order of insertion. That is why the sorted run can expect the same text as the unsorted one.
    // Names from d0 to d699 would put d10 before d2.
    std::string name(1, 'd');
    name += std::to_string(1000 + i);
    block.statements.push_back(directive(std::move(name)));
  }
  // The marked indices are the first two, the last, and those on either side of 64 and 512, so an
  // error at a power-of-two boundary would show.
  const std::size_t listed[] = {0, 1, 63, 64, 511, 512, 513, 699};
  for (const std::size_t index : listed) {
    block.blank_lines[index] = 1;
    block.trailing_comments[index] = "# at " + std::to_string(index);
  }
  std::string expected = "x {\n";
  for (std::size_t i = 0; i < 700; ++i) {
    const bool marked = std::find(std::begin(listed), std::end(listed), i) != std::end(listed);
    // Index 0 has a blank line too, but the first statement of a block gets none, so only its
    // comment is expected.
    if (marked && i > 0) {
      expected += '\n';
    }
    expected += "    d";
    expected += std::to_string(1000 + i);
    if (marked) {
      expected += " # at ";
      expected += std::to_string(i);
    }
    expected += '\n';
  }
  expected += "}\n";
  EXPECT_EQ(format(directive_with("x", {}, block)), expected);
  EXPECT_EQ(format(directive_with("x", {}, block), {.sort_directives = true}), expected);
}

TEST(Formatter, SortingIsStableAndKeepsBlankLinesWithTheirStatement) {
  // The comment and the host block go ahead of the named statements in their source order, so h
  // stands before a. The rest sort by name across kinds: a, aa, ab, b. The two directives named b
  // compare equal and must keep their order, 1 before 2.
  vc::Block block = block_of({directive("b", {integer(1)}),
                              comment("# c"),
                              directive("a"),
                              directive("b", {integer(2)}),
                              {st::SnippetBlock{.name = "ab"}},
                              {st::HostBlock{.hosts = {host_name({"h"})}}},
                              {st::MatchBlock{.name = "aa"}}});
  // The keys are indices before sorting. The two blank lines of index 1 therefore move to the
  // front with "# c" and are kept there, the one of index 2 stays with a, and "# first b" follows
  // b 1.
  block.blank_lines = {{2, 1}, {1, 2}};
  block.trailing_comments = {{0, "# first b"}};
  FormatConfig config{.sort_directives = true};
  EXPECT_EQ(format(directive_with("x", {}, block), config),
            "x {\n"
            "\n\n"
            "    # c\n"
            "    h {\n"
            "    }\n"
            "\n"
            "    a\n"
            "    match aa {\n"
            "    }\n"
            "    snippet ab {\n"
            "    }\n"
            "    b 1 # first b\n"
            "    b 2\n"
            "}\n");
}

TEST(Formatter, DocumentLevelIsNeverSorted) {
  vc::Document document;
  document.statements = {directive("b"), directive("a")};
  // As in a block, the blank lines before the first statement are dropped and the five before the
  // second are capped at the default of two. The order b, a remains although sorting is on.
  document.blank_lines = {{0, 4}, {1, 5}};
  FormatConfig config{.sort_directives = true};
  FormatContext context{.config = config};
  std::string out;
  format_document(context, document, out);
  EXPECT_EQ(out, "b\n\n\na\n");
}

TEST(Formatter, MapContinuations) {
  // An expected index is the argument that starts the next line. It equals the words counted from
  // the directive to the backslash, less one for its name, but is at most the last argument. In "x
  // a \" there are two words, giving 1. The raw string r"a" counts as two words, so "x r"a" \"
  // gives 2. In "x a # c \" three words give 2, which is lowered to 0 because there is only one
  // argument.
  const struct {
    const char* name;
    std::string source;
    std::uint32_t line;
    std::uint32_t column;
    std::size_t args;
    std::set<std::size_t> expected;
  } cases[] = {
      {.name = "after the first argument",
       .source = "x a \\\n  b c",
       .line = 1,
       .column = 1,
       .args = 3,
       .expected = {1}},
      {.name = "two breaks",
       .source = "x a \\\n b \\ # why\n c",
       .line = 1,
       .column = 1,
       .args = 3,
       .expected = {1, 2}},
      {.name = "before the only argument",
       .source = "x \\\n  a {\n}",
       .line = 1,
       .column = 1,
       .args = 1,
       .expected = {0}},
      {.name = "after the last argument",
       .source = "x a \\\n{\n}",
       .line = 1,
       .column = 1,
       .args = 1,
       .expected = {0}},
      {.name = "CR LF line ends",
       .source = "x a \\\r\n b\r\n",
       .line = 1,
       .column = 1,
       .args = 2,
       .expected = {1}},
      {.name = "nested directive",
       .source = "s {\n  x a \\\n  b\n}\n",
       .line = 2,
       .column = 3,
       .args = 2,
       .expected = {1}},
      {.name = "raw string counts twice",
       .source = "x r\"a\" \\\nb c",
       .line = 1,
       .column = 1,
       .args = 3,
       .expected = {2}},
      {.name = "comment words count",
       .source = "x a # c \\\ny b",
       .line = 1,
       .column = 1,
       .args = 1,
       .expected = {0}},
      {.name = "a later directive",
       .source = "x a b\ny c \\\nd",
       .line = 1,
       .column = 1,
       .args = 2},
      {.name = "vertical tab fails the test",
       .source = "x a \\\x0B\nb",
       .line = 1,
       .column = 1,
       .args = 2},
      {.name = "no-break space fails the test",
       .source = "x a \\\xC2\xA0\nb",
       .line = 1,
       .column = 1,
       .args = 2},
      {.name = "backslash inside quotes",
       .source = "x \"a \\\\\" b",
       .line = 1,
       .column = 1,
       .args = 2},
      {.name = "column beyond the line", .source = "x a \\\nb", .line = 1, .column = 9, .args = 2},
      {.name = "line beyond the text", .source = "x a \\\nb", .line = 7, .column = 1, .args = 2},
      {.name = "no position", .source = "x a \\\nb", .line = 0, .column = 0, .args = 2},
      {.name = "closing brace ends the scan",
       .source = "x a } \\\n b",
       .line = 1,
       .column = 1,
       .args = 2},
      {.name = "a balanced block does not",
       .source = "x { y } \\\n b",
       .line = 1,
       .column = 1,
       .args = 2,
       .expected = {1}},
      {.name = "quote open across lines",
       .source = "x \"a\nb\" \\\n c d",
       .line = 1,
       .column = 1,
       .args = 3,
       .expected = {1}},
      {.name = "after a non-ASCII argument",
       .source = "x \xC3\xA9 \\\n b",
       .line = 1,
       .column = 1,
       .args = 2,
       .expected = {1}},
      {.name = "a backslash argument inside a line",
       .source = "x a \\ b \\\n c",
       .line = 1,
       .column = 1,
       .args = 4,
       .expected = {3}},
      // A line whose backslashes stand in paths or escape inside quotes
      // carries nothing on, and one that also continues does.
      {.name = "paths and escapes only",
       .source = "x C:\\a \"q\\\"\" \\d+\ny \\\n z",
       .line = 1,
       .column = 1,
       .args = 3},
      {.name = "a path before a continuation",
       .source = "x C:\\a \"q\\\"\" \\\n z",
       .line = 1,
       .column = 1,
       .args = 3,
       .expected = {2}},
      // A directive that starts after a quote on its line scans from there.
      {.name = "after a quote on its line",
       .source = "a \"q\"; x b \\\n c",
       .line = 1,
       .column = 8,
       .args = 2,
       .expected = {1}},
      {.name = "after an escaped quote on its line",
       .source = "a \"\\\"\" { x b \\\n c }",
       .line = 1,
       .column = 10,
       .args = 2,
       .expected = {1}},
      {.name = "inside what its line's start reads as a string",
       .source = "a \"q\\\" { x b \\\n c }",
       .line = 1,
       .column = 10,
       .args = 2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    SourceAnalysis analysis;
    analysis.continuation_positions = find_continuations(row.source);
    FormatConfig config;
    FormatContext context{.config = config, .analysis = &analysis, .source = row.source};
    // The arguments are all the same text without positions, so the result can depend only on
    // their number, the directive's own position and the source.
    st::Directive d{.name = "x",
                    .args = std::vector<vc::Value>(row.args, str("v")),
                    .line = row.line,
                    .column = row.column};
    EXPECT_EQ(map_continuations(context, d), row.expected);
    // The return value is left unused, because some of these sources do not parse, such as the one
    // with a stray closing brace. The check then returns false without failing the test.
    testing::expect_faithful_format(row.source, "continuations");
  }
}

TEST(Formatter, ContinuationLayout) {
  // The source indents its continued line by six spaces. The output does not copy that: the line
  // after the break starts at the directive's own indentation, four spaces at level 1.
  const std::string source = "s {\n  x a \\\n      b c\n}\n";
  SourceAnalysis analysis;
  analysis.continuation_positions = find_continuations(source);
  FormatConfig config;
  FormatContext context{.config = config, .analysis = &analysis, .source = source, .level = 1};
  vc::Statement d{
      st::Directive{.name = "x", .args = {str("a"), str("b"), str("c")}, .line = 2, .column = 3}};
  std::string out;
  format_statement(context, d, out, {}, 0);
  EXPECT_EQ(out, "    x a \\\n    b c\n");
  // Without the source, the same directive is one line.
  FormatContext plain{.config = config, .analysis = &analysis, .level = 1};
  // The formatter adds to the text it is given, so the first result has to go before the second is
  // compared.
  out.clear();
  format_statement(plain, d, out, {}, 0);
  EXPECT_EQ(out, "    x a b c\n");
}

TEST(Formatter, CountTokens) {
  const struct {
    std::string text;
    std::size_t expected;
  } cases[] = {
      {.expected = 0},
      {.text = "a", .expected = 1},
      {.text = "root /var/www ", .expected = 2},
      {.text = "x \"a b\" c", .expected = 3},
      {.text = "x \"a\\\" b\" c", .expected = 3},
      {.text = "x r\"raw\" ", .expected = 3},
      // A backslash that does not end the line is part of its word.
      {.text = "a,b;c#d{e}f\\g", .expected = 6},
      {.text = "x \\ a\\ \\b \\", .expected = 4},
      {.text = "a\xC2\xA0"
               "b",
       .expected = 2},
      {.text = "a\xE3\x80\x80"
               "b\tc\nd",
       .expected = 4},
      {.text = "x \"open", .expected = 2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(count_tokens(row.text), row.expected);
  }
}

}  // namespace
}  // namespace vessun_fmt
