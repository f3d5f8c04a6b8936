// Idempotence and round trip over a corpus: the shipped examples, the
// benchmark generator's output at several seeds, the fuzz seeds, and inputs
// written here. For every input that parses, formatting the output again
// gives the same bytes, and the output parses to a tree of the same meaning.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "faithful_format.hpp"
#include "formatter.hpp"
#include "road.hpp"
#include "vessunconf/parser.hpp"

namespace vessun_fmt {
namespace {

namespace fs = std::filesystem;
namespace vc = vessunconf;

// Reads in binary mode so that carriage returns and line feeds reach the formatter as they stand
// on disk. A file that cannot be opened gives an empty string and no error.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Callers read the result as whether the input parsed: tests whose inputs must parse expect true,
// while the fuzz seed test only counts the true ones.
bool check_input(const std::string& input, const std::string& name) {
  return testing::expect_faithful_format(input, name);
}

// Looks only at the directory itself, not below it. An empty extension takes every regular file;
// otherwise the extension must match with its dot, as in ".conf". A missing directory gives an
// empty list, so callers have to check for themselves that something was found.
std::vector<fs::path> files_in(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) {
    return files;
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) {
      files.push_back(entry.path());
    }
  }
  // directory_iterator promises no order, so sorting keeps the order of checks and failure
  // messages the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(RoundTrip, ShippedExamples) {
  const auto files = files_in(fs::path(VESSUN_SOURCE_DIR) / "examples", ".conf");
  // Without this an empty or missing examples directory would pass, since the loop below would
  // have nothing to check.
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    EXPECT_TRUE(check_input(slurp(file), file.string())) << file << " does not parse";
  }
}

TEST(RoundTrip, FuzzSeeds) {
  // Seeds may be malformed on purpose, so one that does not parse is no failure. The count only
  // has to end above zero, which shows that the directory was found and that some seed got as far
  // as the round trip.
  std::size_t parsed = 0;
  for (const auto& file : files_in(fs::path(VESSUN_SOURCE_DIR) / "fuzz/fmt/seeds", "")) {
    // The fuzz target reads its settings from the first byte.
    parsed += check_input(slurp(file).substr(1), file.string()) ? 1 : 0;
  }
  EXPECT_GT(parsed, 0u);
  // Starting again from zero makes each seed directory prove itself; a sum over both would hide
  // one that yields nothing.
  parsed = 0;
  // These seeds are configuration text from their first byte, so nothing is cut off the front
  // here.
  for (const auto& file : files_in(fs::path(VESSUN_SOURCE_DIR) / "fuzz/vessunconf/seeds", "")) {
    parsed += check_input(slurp(file), file.string()) ? 1 : 0;
  }
  EXPECT_GT(parsed, 0u);
}

TEST(RoundTrip, GeneratedConfigurations) {
  const std::string generator = VESSUN_BENCH_GEN;
  // An empty path or a missing program skips the test instead of failing it, so the suite still
  // runs in builds without the generator.
  if (generator.empty() || !fs::exists(generator)) {
    GTEST_SKIP() << "the benchmark configuration generator is not built";
  }
  for (int seed : {1, 2, 3, 17, 99}) {
    std::string command = generator;
    command.append(" --bytes 200000 --seed ").append(std::to_string(seed));
    // The command runs through the shell, and its standard output becomes the text under test. A
    // null pipe means it could not be started at all.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[65536];
    std::size_t n;
    // The output is read to its end before pclose; closing earlier could cut the generator off in
    // the middle of a write. The count fread returns is appended, not the buffer size, because the
    // last block is usually short.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      text.append(buffer, n);
    }
    // pclose waits for the generator and returns its exit status. Anything but zero stops the test
    // here, before output that may be incomplete is judged as a configuration.
    ASSERT_EQ(::pclose(pipe), 0) << command;
    EXPECT_TRUE(check_input(text, std::string("seed ").append(std::to_string(seed))));
  }
}

TEST(RoundTrip, HandWrittenInputs) {
  // Each entry has to parse, unlike the fuzz seeds. They are C strings, so an entry cannot hold a
  // zero byte.
  const char* inputs[] = {
      "",
      "# only a comment\n",
      "a \"x\"\n\n\n\n# c\n\nb {\n  c 1 # t\n\n\n\n  d r\"raw text\" \"q\\\"uote\" 'single'\n}\n",
      "x \"a{{ b.c }}d\" {{ e.f }} \"\\t\\n\"\n",
      "x 1.5 -2.25 0.125 10.0.0.1 1.5.2 \"1.5s\" 9223372036854775807 -9223372036854775807\n",
      "x a[b c] \"p\" [0] [::1]:8080 [a] 5\n",
      "match m {\n  request.method == GET\n  a.b in c\n  x ~ \"^/a b\"\n  5 != 1.5\n}\n",
      "*:8080, a.b:80 {\n}\n[::1]:8443 {\n}\n1.2.3.4:80 {\n}\nhttp a.b c.d {\n}\n",
      "snippet s {\n  x 1\n} # n\n{\n  y 2\n}\n",
      "s {\n  x a \\\n    b \\\n    c\n  y \\\n    z {\n  }\n}\n",
      "x a \\ # note\n  b\n",
      "s {\n  x a \\\n    b \\ c \\\n    d\n}\n",
      "# t\n\n;\n\n# u\nx 1\n",
      "a {\n  b {\n    c {\n      d {\n      }\n    }\n  }\n}\n",
      "x true false \"true\" \"in\" \"==\" \"\" \"a;b\" \"a,b\" \"a#b\"\n",
      "x \"C:\\\\dir\\\\\" r\"C:\\dir\\\"\n",
      "x \"caf\xC3\xA9\" \"\xC2\xA0\"\n",
      "s {\n  a 1; b 2; c { d 3; }\n}\n",
      "# c\r\na 1 # t\r\n",
  };
  for (const char* input : inputs) {
    EXPECT_TRUE(check_input(input, input)) << input << " does not parse";
  }
}

// The continued arguments indexed up front for the whole tree, by scans that
// share their finds, are those each directive's scan finds alone.
void expect_scans_agree(const std::string& input, const std::string& name) {
  auto parsed = vc::parse_text(input);
  // Text that does not parse has no directives to compare, so it passes silently; this matters for
  // the fuzz seeds, which need not parse.
  if (!parsed.ok()) {
    return;
  }
  const SourceAnalysis analysis = analyze_source(input);
  FormatConfig config;
  ContinuationIndex index;
  ContinuedArguments continued;
  // Fills the shared result once for the whole tree. The shared context below only points at it
  // and at the analysis, so both must stay alive until the walk is done.
  index_continuations(index, analysis, input, parsed.value().statements, continued);
  FormatContext shared{
      .config = config, .analysis = &analysis, .source = input, .continued = &continued};
  std::size_t compared = 0;
  // A std::function, because the lambda calls itself through the captured reference, which a
  // variable declared with auto could not do in its own initializer.
  std::function<void(const std::vector<vc::Statement>&)> walk =
      [&](const std::vector<vc::Statement>& statements) {
        for (const auto& statement : statements) {
          if (const auto* d = std::get_if<vc::statement::Directive>(&statement.kind)) {
            // Made anew for each directive and without the continued arguments, so nothing found
            // for one directive can help the next.
            FormatContext alone{.config = config, .analysis = &analysis, .source = input};
            EXPECT_EQ(map_continuations(shared, *d), map_continuations(alone, *d))
                << name << ": directive at line " << d->line;
            ++compared;
            // A directive's block is optional, so it is tested first; the other kinds of statement
            // below are blocks by nature and are entered directly.
            if (d->nested_block) {
              walk(d->nested_block->statements);
            }
          } else if (const auto* h = std::get_if<vc::statement::HostBlock>(&statement.kind)) {
            walk(h->nested_block->statements);
          } else if (const auto* b = std::get_if<vc::statement::BareBlock>(&statement.kind)) {
            walk(b->block->statements);
          } else if (const auto* sn = std::get_if<vc::statement::SnippetBlock>(&statement.kind)) {
            walk(sn->nested_block->statements);
          }
        }
      };
  walk(parsed.value().statements);
  (void)compared;
}

TEST(RoundTrip, SharedContinuationScansAgree) {
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const auto& file : files_in(fs::path(VESSUN_SOURCE_DIR) / "examples", ".conf")) {
    inputs.emplace_back(file.string(), slurp(file));
  }
  for (const auto& file : files_in(fs::path(VESSUN_SOURCE_DIR) / "fuzz/fmt/seeds", "")) {
    // Drops the settings byte, as the fuzz seed test does, so that both tests see the same
    // configuration text.
    inputs.emplace_back(file.string(), slurp(file).substr(1));
  }
  // Each line holds the raw string r"p\", whose closing quote the continuation scan takes as
  // escaped. A scan begun at one directive therefore runs on into the following lines, which is
  // where shared and separate scans could come apart. Every seventh line, from d0 to d294, also
  // ends in a backslash, which makes 43 of the 300.
  std::string raw_run = "s {\n";
  // Here every directive line ends in a backslash inside a comment. The scan counts such a
  // backslash, though it continues no argument of the directive before it.
  std::string comment_run = "s {\n";
  for (int i = 0; i < 300; ++i) {
    raw_run.append("  d")
        .append(std::to_string(i))
        .append(" r\"p\\\" ")
        .append(i % 7 == 0 ? "\\\n" : "\n");
    comment_run.append("  d").append(std::to_string(i)).append(" 1 2 # c \\\n");
  }
  // The tail puts a lone quote in a comment just before a directive that really is continued. The
  // scan takes that quote as opening or closing a string, so where a scan began decides how it
  // reads the lines after it.
  raw_run += "  # \"\n  x a \\\n    b\n}\n";
  comment_run += "}\n";
  inputs.emplace_back("raw strings ending in a backslash", raw_run);
  inputs.emplace_back("comments ending in a backslash", comment_run);
  // A continued directive in each kind of block, so that the index reaches
  // every block the layout writes.
  inputs.emplace_back("continued in every kind of block",
                      "snippet common {\n    header a \\\n        b\n}\n"
                      "example.com {\n    {\n        log x \\\n            y\n    }\n"
                      "    route /api {\n        reverse_proxy a \\\n            b\n    }\n}\n");
  for (const auto& [name, text] : inputs) {
    // Seeds may hold arbitrary bytes; those that are not valid UTF-8 are left out of the
    // comparison.
    if (common::utf8::is_valid(text)) {
      expect_scans_agree(text, name);
    }
  }
}

// Inputs whose strings and statements a plain layout would write in a form
// that reads back as something else: each is written in a form that reads
// back as its input, which the round-trip check confirms under every
// configuration. The forms that stay bare beside them keep their bytes.
TEST(RoundTrip, FormsThatReadBackAsTheirInput) {
  const struct {
    const char* why;
    std::string input;
    // The exact bytes expected under the default configuration. They keep the meaning, not always
    // the spelling: 9223372036854775807.9 comes out ending in .5, because doubles near 2^63 lie
    // 1024 or more apart and both texts read as 2^63.
    std::string output;
  } cases[] = {
      {.why = "digits and a point read as a float or fail",
       .input = "s {\n  x \"1.\" \"1.3\" \"1.10\" \"-2.5\" 1.x -1.x 1.5.2 10.0.0.1\n}\n",
       .output = "s {\n    x \"1.\" \"1.3\" \"1.10\" \"-2.5\" 1.x -1.x 1.5.2 10.0.0.1\n}\n"},
      {.why = "floats that round to 2^63",
       .input = "s {\n  x 9223372036854775807.9 -9223372036854775807.5\n}\n",
       .output = "s {\n    x 9223372036854775807.5 -9223372036854775807.5\n}\n"},
      {.why = "a dropped plus",
       .input = "s {\n  x \"+1.x\" +.5\n}\n",
       .output = "s {\n    x \"+1.x\" +.5\n}\n"},
      {.why = "texts that start with an operator",
       .input = "s {\n  x \"~x\" \"!=x\" \"!~x\" \"==x\" \"~~\" =x !x a~b\n}\n",
       .output = "s {\n    x \"~x\" \"!=x\" \"!~x\" \"==x\" \"~~\" =x !x a~b\n}\n"},
      {.why = "a point-led text after a whole number",
       .input = "s {\n  x 1 \".5\" 2 \".\" -3 \".a\" 1.5 .5 \\\n    4 \".7\"\n}\n",
       .output = "s {\n    x 1 \".5\" 2 \".\" -3 \".a\" 1.5 .5 \\\n    4 \".7\"\n}\n"},
      {.why = "a lone backslash at a line end",
       .input =
           "s {\n  x a \"\\\\\"\n  y \"\\\\\" # c\n  z \"\\\\\" b \\x\n  w \"\\\\\" {\n  }\n}\n",
       .output =
           "s {\n    x a \"\\\\\"\n    y \"\\\\\" # c\n    z \\ b \\x\n    w \\ {\n    }\n}\n"},
      {.why = "a word that ends its line with a backslash",
       .input = "s {\n  x b a\\\n  y a\\ b\\ {\n  }\n}\nmatch m {\n  a == b\\\n}\n",
       .output = "s {\n    x b \\\n    \"a\\\\\"\n    y a\\ b\\ {\n    }\n}\nmatch m {\n    a == "
                 "b\\\n}\n"},
      {.why = "strings on the left of a condition",
       .input = "match m {\n  \"a\" == b\n  \"/a\" == x\n  \".5\" == x\n  \"*\" == x\n}\n",
       .output = "match m {\n    \"a\" == b\n    \"/a\" == x\n    \".5\" == x\n    * == x\n}\n"},
      {.why = "strings on the right of a condition",
       .input =
           "match m {\n  a == \"127.0.0.1\"\n  a == \"~x\"\n  a == \"\\\\\"\n  a == \".5\"\n}\n",
       .output = "match m {\n    a == \"127.0.0.1\"\n    a == \"~x\"\n    a == \"\\\\\"\n    a == "
                 ".5\n}\n"},
      {.why = "a variable on the right of a condition",
       .input = "match m {\n  a ==\n  b.c\n  a.b in\n  c\n  d == e\n}\n",
       .output = "match m {\n    a ==\n        b.c\n    a.b in\n        c\n    d == e\n}\n"},
      {.why = "interpolation segments with a quote or a backslash",
       .input = "s {\n  x \"{{a\\\"b}}\" \"{{a\\\\b}}c\\\"\"\n}\n",
       .output = "s {\n    x \"{{a\\\"b}}\" \"{{a\\\\b}}c\\\"\"\n}\n"},
      {.why = "a bracket join that holds {{",
       .input = "s {\n  x [\"{{a\" b]\n}\n",
       .output = "s {\n    x r\"[{{ab]\"\n}\n"},
      {.why = "a ; before a bare block",
       .input = "s {\n  a 1;\n  {\n    b 2\n  }\n  c 3 # t\n  {\n  }\n}\n",
       .output = "s {\n    a 1;\n    {\n        b 2\n    }\n    c 3 # t\n    {\n    }\n}\n"},
      {.why = "a ; and a quote before a top-level bare block",
       .input = "a \"x\";\n{\n  b 2\n}\n",
       .output = "a \"x\";\n{\n    b 2\n}\n"},
      {.why = "a ; before a host header that does not start with a word",
       .input = "b ue \"1\";3 {\n}\nc \"1\";[::1]:80 {\n}\nd \"1\";*.e.f {\n}\n"
                "g \"1\";true {\n}\nh \"1\";i.j {\n}\n",
       .output = "b ue \"1\";\n3 {\n}\nc \"1\";\n[::1]:80 {\n}\nd \"1\";\n*.e.f {\n}\n"
                 "g \"1\";\ntrue {\n}\nh \"1\"\ni.j {\n}\n"},
      {.why = "a top-level directive with a block",
       .input = "x \"a\" b {\n}\n",
       .output = "x \"a\" b {\n}\n"},
      {.why = "directives that would run into a host header",
       .input = "x \"a\"\ny \"b\"\nz.c {\n}\nw \"q\" 1 {\n}\n",
       .output = "x a\ny \"b\"\nz.c {\n}\nw \"q\" 1 {\n}\n"},
      {.why = "a directive a comment keeps apart stays bare",
       .input = "x \"a\" # t\nb.c {\n}\n",
       .output = "x a # t\nb.c {\n}\n"},
      {.why = "empty brackets and a word of points as hosts",
       .input = "[] {\n}\nc.d . {\n}\na [] {\n}\n",
       .output = "[] {\n}\nc.d, . {\n}\na [] {\n}\n"},
      {.why = "one-word hosts before a host that starts with a letter",
       .input = "a\nb {\n}\n*\nc {\n}\n[::1]:80\nd {\n}\nx 5\na.b {\n}\n",
       .output = "a,\nb {\n}\n*,\nc {\n}\n[::1]:80,\nd {\n}\nx 5,\na.b {\n}\n"},
      {.why = "hosts that stay on one line",
       .input = "[::1] b {\n}\na.b c d {\n}\n",
       .output = "[::1], b {\n}\na.b, c d {\n}\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    auto first = format_text(row.input, FormatConfig{});
    // Leaves the whole test on failure, since the next line needs the value. The two checks after
    // it only record a failure, so the remaining rows still run.
    ASSERT_TRUE(first.ok()) << error_message(first.error(), "input");
    EXPECT_EQ(first.value(), row.output);
    EXPECT_TRUE(check_input(row.input, row.why));
  }
}

// Forms the writers have no faithful text for: a string holding both "{{"
// (which opens an interpolation between double quotes) and a double quote
// (which a raw string cannot hold), as a bracket join makes it; and, for
// now, a host prefix that is an IPv6 address. The read-back refuses them,
// naming the statement.
TEST(RoundTrip, FormsWithoutAFaithfulTextAreRefused) {
  const struct {
    const char* why;
    std::string input;
    // Line and column of the refused statement, both counted from 1. In the first row x stands on
    // the third line after two spaces, which gives {3, 3}; the unharmed y 1 before it must not be
    // named.
    MeaningChange at;
  } cases[] = {
      {.why = "a string with both \"{{\" and a double quote",
       .input = "s {\n  y 1\n  x [\"{{a\" \"\\\"\"]\n}\n",
       .at = {3, 3}},
      {.why = "a host prefix that is an IPv6 address",
       .input = "[::1]:8443 a.b:1 {\n}\n",
       .at = {1, 1}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    // The refusal may not depend on the settings: every configuration has to fail, and at the same
    // place.
    for (const auto& config : testing::kPropertyConfigs) {
      auto formatted = format_text(row.input, config);
      ASSERT_FALSE(formatted.ok()) << formatted.value();
      EXPECT_EQ(formatted.error(), FormatError(row.at));
    }
  }
}

// Blank lines that sorting moves to the front of a block stand right after
// its "{", where the next pass drops them.
TEST(RoundTrip, SortingSettlesOnTheSecondPass) {
  const FormatConfig config{.sort_directives = true};
  // The blank line belongs to a 2, the statement after it, and moves with it. Sorting puts a 2
  // first, so the blank line lands directly after the opening brace.
  auto first = format_text("s {\n  b 1\n\n  a 2\n}\n", config);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), "s {\n\n    a 2\n    b 1\n}\n");
  // The second pass starts from the first one's output, where a and b are already in order, so
  // dropping the blank line is the only change left. With sorting on, one pass is therefore not
  // always enough to reach the final bytes.
  auto second = format_text(first.value(), config);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), "s {\n    a 2\n    b 1\n}\n");
}

}  // namespace
}  // namespace vessun_fmt
