#include "formatter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "faithful_format.hpp"
#include "quoting.hpp"

namespace vessun_fmt {
namespace {

namespace vc = vessunconf;
namespace st = vessunconf::statement;

vc::Value str(std::string text, std::size_t line = 0, std::size_t column = 0) {
  return vc::value::String{.text = std::move(text), .line = line, .column = column};
}
vc::Value integer(std::int64_t v) { return vc::value::Integer{.value = v}; }
vc::Value real(double v) { return vc::value::Float{.value = v}; }
vc::Value boolean(bool v) { return vc::value::Bool{.value = v}; }

vc::Statement directive(std::string name, std::vector<vc::Value> args = {}) {
  return {st::Directive{.name = std::move(name), .args = std::move(args)}};
}
vc::Statement directive_with(std::string name, std::vector<vc::Value> args, vc::Block block) {
  return {st::Directive{.name = std::move(name), .args = std::move(args), .nested_block = block}};
}
vc::Statement comment(std::string text) { return {st::CommentLine{.text = std::move(text)}}; }

vc::Block block_of(std::vector<vc::Statement> statements) {
  vc::Block block;
  block.statements = std::move(statements);
  return block;
}

vc::HostPattern host_name(std::vector<std::string> labels,
                          std::optional<std::uint16_t> port = std::nullopt) {
  return {.host = vc::host::Name{.labels = std::move(labels)}, .port_number = port};
}

std::string format(const vc::Statement& statement, const FormatConfig& config = {},
                   const vc::TrailingCommentMap& comments = {}, std::size_t index = 0,
                   std::size_t level = 0) {
  FormatContext context{.config = config, .level = level};
  std::string out;
  format_statement(context, statement, out, comments, index);
  EXPECT_EQ(context.level, level);
  return out;
}

TEST(Formatter, StatementKinds) {
  vc::IpAddress loopback{.family = vc::IpAddress::Family::V6};
  loopback.octets[15] = 1;
  vc::Block two_deep =
      block_of({directive_with("b", {}, block_of({directive("c", {integer(1)})}))});
  vc::Condition condition{.left = vc::operand::Variable{.segments = {"request", "method"}},
                          .op = vc::Operator::In,
                          .right = vc::operand::String{.text = "GET"}};
  vc::Condition regex{.left = vc::operand::Integer{.value = 5},
                      .op = vc::Operator::NotRegex,
                      .right = vc::operand::Float{.value = -0.5}};
  const struct {
    const char* name;
    vc::Statement statement;
    std::string expected;
  } cases[] = {
      {"directive alone", directive("gzip"), "gzip\n"},
      {"arguments", directive("root", {str("/var/www"), integer(-7), real(2.0), boolean(true)}),
       "root /var/www -7 2 true\n"},
      {"empty block", directive_with("tls", {}, {}), "tls {\n}\n"},
      {"two levels", directive_with("a", {}, two_deep), "a {\n    b {\n        c 1\n    }\n}\n"},
      {"hosts",
       {st::HostBlock{.hosts = {{.host = vc::host::Address{loopback}, .port_number = 8443},
                                host_name({"example", "com"}, 8080),
                                {.host = vc::host::Address{{.octets = {10, 0, 0, 1}}}},
                                {.prefix = "http", .host = vc::host::Wildcard{}}},
                      .nested_block = block_of({directive("x")})}},
       // A line break keeps the IPv6 address from taking "example" as its host.
       "[::1]:8443,\nexample.com:8080, 10.0.0.1, http * {\n    x\n}\n"},
      {"match",
       {st::MatchBlock{.name = "m", .conditions = {condition, regex}}},
       "match m {\n    request.method in GET\n    5 !~ -0.5\n}\n"},
      {"bare block", {st::BareBlock{.block = block_of({directive("x")})}}, "{\n    x\n}\n"},
      {"snippet", {st::SnippetBlock{.name = "s", .nested_block = {}}}, "snippet s {\n}\n"},
      {"comment", comment("# note\r"), "# note\r\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(format(row.statement), row.expected);
  }
}

TEST(Formatter, TrailingCommentsComeFromTheMap) {
  vc::TrailingCommentMap comments{{3, "# from map"}};
  vc::Statement with_field = directive("a");
  std::get<st::Directive>(with_field.kind).trailing_comment = "# field";
  EXPECT_EQ(format(with_field, {}, comments, 3), "a # from map\n");
  EXPECT_EQ(format(with_field, {}, comments, 2), "a\n");
  vc::Statement host{st::HostBlock{.hosts = {host_name({"a"})}}};
  EXPECT_EQ(format(host, {}, comments, 3), "a {\n} # from map\n");
  vc::Statement match{st::MatchBlock{.name = "m"}};
  EXPECT_EQ(format(match, {}, comments, 3), "match m {\n} # from map\n");
  vc::Statement bare{st::BareBlock{}};
  EXPECT_EQ(format(bare, {}, comments, 3), "{\n}\n");
}

TEST(Formatter, Indentation) {
  vc::Statement nested =
      directive_with("a", {}, block_of({directive_with("b", {}, block_of({directive("c")}))}));
  const struct {
    FormatConfig config;
    std::string expected;
  } cases[] = {
      {{.indent_width = 4}, "a {\n    b {\n        c\n    }\n}\n"},
      {{.indent_width = 2}, "a {\n  b {\n    c\n  }\n}\n"},
      {{.indent_width = 0}, "a {\nb {\nc\n}\n}\n"},
      {{.indent_width = 7, .indent_style = IndentStyle::Tabs}, "a {\n\tb {\n\t\tc\n\t}\n}\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(format(nested, row.config), row.expected);
  }
  EXPECT_EQ(indent_string(IndentStyle::Spaces, 3, 2), "      ");
  EXPECT_EQ(indent_string(IndentStyle::Tabs, 2, 4), "\t\t");
  EXPECT_EQ(indent_string(IndentStyle::Spaces, 0, 4), "");
  EXPECT_EQ(format(directive("x"), {}, {}, 0, 2), "        x\n");
}

TEST(Formatter, ValuesAndInterpolations) {
  vc::Value interpolated = vc::value::InterpolatedString{
      .parts = {vc::Literal{"a\"\t"}, vc::Interpolation{{"request", "uri"}}, vc::Literal{"b'\\"}}};
  vc::Value bare_interpolation =
      vc::value::InterpolatedString{.parts = {vc::Interpolation{{"a", "b"}}}};
  const FormatConfig configs[] = {
      {}, {.quote_style = QuoteStyle::AlwaysDouble}, {.normalize_quotes = false}};
  for (const auto& config : configs) {
    EXPECT_EQ(
        format(directive("x", {interpolated, bare_interpolation, real(-0.5), real(1e21)}), config),
        "x \"a\\\"\\t{{request.uri}}b'\\\\\" \"{{a.b}}\" -0.5 1000000000000000000000\n");
  }
  EXPECT_EQ(format(directive("x", {str(""), str("true"), str("10s"), str("1.5"), str("a b")})),
            "x \"\" \"true\" \"10s\" \"1.5\" \"a b\"\n");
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
      {{}, 2, "a b\\", "r\"a b\\\""},
      {{.quote_style = QuoteStyle::AlwaysDouble}, 2, "x", "r\"x\""},
      {{.normalize_quotes = false}, 2, "x", "r\"x\""},
      {{}, 3, "a b\\", "\"a b\\\\\""},
      {{}, 3, "/var/www", "/var/www"},
      {{.quote_style = QuoteStyle::AlwaysDouble}, 3, "/var/www", "\"/var/www\""},
      {{.normalize_quotes = false}, 3, "/var/www", "\"/var/www\""},
      {{.normalize_quotes = false}, 3, "a\nb", "\"a\\nb\""},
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
  block.blank_lines = {{0, 3}, {1, 3}, {2, 1}};
  const struct {
    std::size_t max;
    std::string expected;
  } cases[] = {
      {2, "x {\n    a\n\n\n    b\n\n    c\n}\n"},
      {1, "x {\n    a\n\n    b\n\n    c\n}\n"},
      {0, "x {\n    a\n    b\n    c\n}\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.max);
    EXPECT_EQ(format(directive_with("x", {}, block), {.max_blank_lines = row.max}), row.expected);
  }
}

TEST(Formatter, SortingIsStableAndKeepsBlankLinesWithTheirStatement) {
  vc::Block block = block_of({directive("b", {integer(1)}),
                              comment("# c"),
                              directive("a"),
                              directive("b", {integer(2)}),
                              {st::SnippetBlock{.name = "ab"}},
                              {st::HostBlock{.hosts = {host_name({"h"})}}},
                              {st::MatchBlock{.name = "aa"}}});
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
  document.blank_lines = {{0, 4}, {1, 5}};
  FormatConfig config{.sort_directives = true};
  FormatContext context{.config = config};
  std::string out;
  format_document(context, document, out);
  EXPECT_EQ(out, "b\n\n\na\n");
}

TEST(Formatter, MapContinuations) {
  const struct {
    const char* name;
    std::string source;
    std::size_t line;
    std::size_t column;
    std::size_t args;
    std::set<std::size_t> expected;
  } cases[] = {
      {"after the first argument", "x a \\\n  b c", 1, 1, 3, {1}},
      {"two breaks", "x a \\\n b \\ # why\n c", 1, 1, 3, {1, 2}},
      {"before the only argument", "x \\\n  a {\n}", 1, 1, 1, {0}},
      {"after the last argument", "x a \\\n{\n}", 1, 1, 1, {0}},
      {"CR LF line ends", "x a \\\r\n b\r\n", 1, 1, 2, {1}},
      {"nested directive", "s {\n  x a \\\n  b\n}\n", 2, 3, 2, {1}},
      {"raw string counts twice", "x r\"a\" \\\nb c", 1, 1, 3, {2}},
      {"comment words count", "x a # c \\\ny b", 1, 1, 1, {0}},
      {"a later directive", "x a b\ny c \\\nd", 1, 1, 2, {}},
      {"vertical tab fails the test", "x a \\\x0B\nb", 1, 1, 2, {}},
      {"no-break space fails the test", "x a \\\xC2\xA0\nb", 1, 1, 2, {}},
      {"backslash inside quotes", "x \"a \\\\\" b", 1, 1, 2, {}},
      {"column beyond the line", "x a \\\nb", 1, 9, 2, {}},
      {"line beyond the text", "x a \\\nb", 7, 1, 2, {}},
      {"no position", "x a \\\nb", 0, 0, 2, {}},
      {"closing brace ends the scan", "x a } \\\n b", 1, 1, 2, {}},
      {"a balanced block does not", "x { y } \\\n b", 1, 1, 2, {1}},
      {"quote open across lines", "x \"a\nb\" \\\n c d", 1, 1, 3, {1}},
      {"after a non-ASCII argument", "x \xC3\xA9 \\\n b", 1, 1, 2, {1}},
      {"a backslash argument inside a line", "x a \\ b \\\n c", 1, 1, 4, {3}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    SourceAnalysis analysis;
    analysis.continuation_positions = find_continuations(row.source);
    FormatConfig config;
    FormatContext context{.config = config, .analysis = &analysis, .source = row.source};
    st::Directive d{.name = "x",
                    .args = std::vector<vc::Value>(row.args, str("v")),
                    .line = row.line,
                    .column = row.column};
    EXPECT_EQ(map_continuations(context, d), row.expected);
    testing::expect_faithful_format(row.source, "continuations");
  }
}

TEST(Formatter, ContinuationLayout) {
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
  out.clear();
  format_statement(plain, d, out, {}, 0);
  EXPECT_EQ(out, "    x a b c\n");
}

TEST(Formatter, CountTokens) {
  const struct {
    std::string text;
    std::size_t expected;
  } cases[] = {
      {"", 0},
      {"a", 1},
      {"root /var/www ", 2},
      {"x \"a b\" c", 3},
      {"x \"a\\\" b\" c", 3},
      {"x r\"raw\" ", 3},
      // A backslash that does not end the line is part of its word.
      {"a,b;c#d{e}f\\g", 6},
      {"x \\ a\\ \\b \\", 4},
      {"a\xC2\xA0"
       "b",
       2},
      {"a\xE3\x80\x80"
       "b\tc\nd",
       4},
      {"x \"open", 2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(count_tokens(row.text), row.expected);
  }
}

}  // namespace
}  // namespace vessun_fmt
