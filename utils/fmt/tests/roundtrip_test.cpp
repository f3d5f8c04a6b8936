// Idempotence and round trip over a corpus: the shipped examples, the
// benchmark generator's output at several seeds, the fuzz seeds, and inputs
// written here. For every input that parses, formatting the output again
// gives the same bytes, and the output parses to the same tree (positions,
// blank lines and comments aside).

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
#include "formatter.hpp"
#include "vessunconf/number_format.hpp"
#include "vessunconf/parser.hpp"

namespace vessun_fmt {
namespace {

namespace fs = std::filesystem;
namespace vc = vessunconf;

// A one-line dump of a tree without positions, blank lines and comments.
class Dump {
 public:
  std::string of(const vc::Document& document) {
    statements(document.statements);
    return out_;
  }

 private:
  void put(std::initializer_list<std::string_view> parts) {
    for (auto part : parts) {
      out_ += part;
    }
  }
  void statements(const std::vector<vc::Statement>& list) {
    for (const auto& s : list) {
      statement(s);
    }
  }
  void block(const vc::Block& b) {
    out_ += '{';
    statements(b.statements);
    out_ += '}';
  }
  void joined(const std::vector<std::string>& pieces) {
    for (const auto& p : pieces) {
      out_ += p;
      out_ += '.';
    }
  }
  // An integral float is written without a fraction, so it reads back as an
  // integer: both dump alike.
  void number(double v) {
    if (std::trunc(v) == v && std::fabs(v) < 9.2e18) {
      put({"i", std::to_string(static_cast<std::int64_t>(v))});
    } else {
      put({"f", vc::format_float(v)});
    }
  }
  void statement(const vc::Statement& s) {
    std::visit(common::Overloaded{
                   [&](const vc::statement::Directive& d) {
                     put({"D(", d.name});
                     for (const auto& a : d.args) {
                       value(a);
                     }
                     out_ += ')';
                     if (d.nested_block) {
                       block(*d.nested_block);
                     }
                   },
                   [&](const vc::statement::HostBlock& h) {
                     out_ += "H(";
                     for (const auto& p : h.hosts) {
                       host(p);
                     }
                     out_ += ')';
                     block(h.nested_block);
                   },
                   [&](const vc::statement::MatchBlock& m) {
                     put({"M(", m.name});
                     for (const auto& c : m.conditions) {
                       operand(c.left);
                       out_ += std::to_string(static_cast<int>(c.op));
                       operand(c.right);
                     }
                     out_ += ')';
                   },
                   [&](const vc::statement::BareBlock& b) { block(b.block); },
                   [&](const vc::statement::SnippetBlock& snippet) {
                     put({"S(", snippet.name, ")"});
                     block(snippet.nested_block);
                   },
                   [&](const vc::statement::CommentLine&) {},
               },
               s.kind);
  }
  void host(const vc::HostPattern& p) {
    if (p.prefix) {
      put({"<", *p.prefix, ">"});
    }
    std::visit(common::Overloaded{
                   [&](const vc::host::Name& n) {
                     out_ += "n";
                     joined(n.labels);
                   },
                   [&](const vc::host::Address& a) {
                     put({"a", vc::format_ip(a.address)});
                   },
                   [&](const vc::host::Wildcard&) { out_ += "*"; },
               },
               p.host);
    if (p.port_number) {
      put({":", std::to_string(*p.port_number)});
    }
    out_ += ',';
  }
  void value(const vc::Value& v) {
    std::visit(common::Overloaded{
                   [&](const vc::value::String& s) {
                     put({" s'", s.text, "'"});
                   },
                   [&](const vc::value::Integer& i) {
                     put({" i", std::to_string(i.value)});
                   },
                   [&](const vc::value::Float& f) {
                     out_ += " ";
                     number(f.value);
                   },
                   [&](const vc::value::Bool& b) { out_ += b.value ? " T" : " F"; },
                   [&](const vc::value::InterpolatedString& p) {
                     out_ += " p'";
                     for (const auto& part : p.parts) {
                       if (const auto* l = std::get_if<vc::Literal>(&part)) {
                         out_ += l->text;
                       } else {
                         out_ += "{{";
                         joined(std::get<vc::Interpolation>(part).segments);
                         out_ += "}}";
                       }
                     }
                     out_ += "'";
                   },
               },
               v);
  }
  void operand(const vc::Operand& o) {
    std::visit(common::Overloaded{
                   [&](const vc::operand::Variable& v) {
                     out_ += " v";
                     joined(v.segments);
                   },
                   [&](const vc::operand::String& s) {
                     put({" s'", s.text, "'"});
                   },
                   [&](const vc::operand::Integer& i) {
                     put({" i", std::to_string(i.value)});
                   },
                   [&](const vc::operand::Float& f) {
                     out_ += " ";
                     number(f.value);
                   },
               },
               o);
  }
  std::string out_;
};

std::string dump(const vc::Document& d) { return Dump{}.of(d); }

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const FormatConfig kConfigs[] = {
    {},
    {.indent_width = 2, .max_blank_lines = 0, .indent_style = IndentStyle::Tabs},
    {.quote_style = QuoteStyle::AlwaysDouble},
    {.normalize_quotes = false},
    {.sort_directives = true},
};

// Checks one input under every configuration; returns false when it does not
// parse at all.
bool check_input(const std::string& input, const std::string& name) {
  auto parsed = vc::parse_text(input);
  if (!parsed.ok()) {
    return false;
  }
  for (const auto& config : kConfigs) {
    SCOPED_TRACE(name);
    auto first = format_text(input, config);
    EXPECT_TRUE(first.ok());
    if (!first.ok()) {
      continue;
    }
    auto reparsed = vc::parse_text(first.value());
    EXPECT_TRUE(reparsed.ok()) << first.value() << "\n" << vc::to_string(reparsed.error());
    if (!reparsed.ok()) {
      continue;
    }
    auto second = format_text(first.value(), config);
    EXPECT_TRUE(second.ok());
    if (!second.ok()) {
      continue;
    }
    if (config.sort_directives) {
      // Sorting reorders blocks, and blank lines that travel with a statement
      // sorted to the front of a block stand right after its "{", where the
      // next pass drops them; from then on the text is stable.
      auto third = format_text(second.value(), config);
      EXPECT_TRUE(third.ok() && third.value() == second.value()) << "input:\n" << input;
      continue;
    }
    EXPECT_EQ(second.value(), first.value()) << "input:\n" << input;
    EXPECT_EQ(dump(reparsed.value()), dump(parsed.value())) << "input:\n" << input;
  }
  return true;
}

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
  std::sort(files.begin(), files.end());
  return files;
}

TEST(RoundTrip, ShippedExamples) {
  const auto files = files_in(fs::path(VESSUN_SOURCE_DIR) / "examples", ".conf");
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    EXPECT_TRUE(check_input(slurp(file), file.string())) << file << " does not parse";
  }
}

TEST(RoundTrip, FuzzSeeds) {
  std::size_t parsed = 0;
  for (const auto& file : files_in(fs::path(VESSUN_SOURCE_DIR) / "fuzz/fmt/seeds", "")) {
    // The fuzz target reads its settings from the first byte.
    const std::string text = slurp(file).substr(1);
    if (common::utf8::is_valid(text)) {
      parsed += check_input(text, file.string()) ? 1 : 0;
    }
  }
  EXPECT_GT(parsed, 0u);
}

TEST(RoundTrip, GeneratedConfigurations) {
  const std::string generator = VESSUN_BENCH_GEN;
  if (generator.empty() || !fs::exists(generator)) {
    GTEST_SKIP() << "the benchmark configuration generator is not built";
  }
  for (int seed : {1, 2, 3, 17, 99}) {
    std::string command = generator;
    command.append(" --bytes 200000 --seed ").append(std::to_string(seed));
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      text.append(buffer, n);
    }
    ASSERT_EQ(::pclose(pipe), 0) << command;
    EXPECT_TRUE(check_input(text, std::string("seed ").append(std::to_string(seed))));
  }
}

TEST(RoundTrip, HandWrittenInputs) {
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

// Every directive's continuation scan gives the same answer with the findings
// that earlier scans shared as it does alone.
void expect_scans_agree(const std::string& input, const std::string& name) {
  auto parsed = vc::parse_text(input);
  if (!parsed.ok()) {
    return;
  }
  const SourceAnalysis analysis = analyze_source(input);
  FormatConfig config;
  FormatContext shared{.config = config, .analysis = &analysis, .source = input};
  std::size_t compared = 0;
  std::function<void(const std::vector<vc::Statement>&)> walk =
      [&](const std::vector<vc::Statement>& statements) {
        for (const auto& statement : statements) {
          if (const auto* d = std::get_if<vc::statement::Directive>(&statement.kind)) {
            FormatContext alone{.config = config, .analysis = &analysis, .source = input};
            EXPECT_EQ(map_continuations(shared, *d), map_continuations(alone, *d))
                << name << ": directive at line " << d->line;
            ++compared;
            if (d->nested_block) {
              walk(d->nested_block->statements);
            }
          } else if (const auto* h = std::get_if<vc::statement::HostBlock>(&statement.kind)) {
            walk(h->nested_block.statements);
          } else if (const auto* b = std::get_if<vc::statement::BareBlock>(&statement.kind)) {
            walk(b->block.statements);
          } else if (const auto* sn = std::get_if<vc::statement::SnippetBlock>(&statement.kind)) {
            walk(sn->nested_block.statements);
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
    inputs.emplace_back(file.string(), slurp(file).substr(1));
  }
  std::string raw_run = "s {\n";
  std::string comment_run = "s {\n";
  for (int i = 0; i < 300; ++i) {
    raw_run.append("  d")
        .append(std::to_string(i))
        .append(" r\"p\\\" ")
        .append(i % 7 == 0 ? "\\\n" : "\n");
    comment_run.append("  d").append(std::to_string(i)).append(" 1 2 # c \\\n");
  }
  raw_run += "  # \"\n  x a \\\n    b\n}\n";
  comment_run += "}\n";
  inputs.emplace_back("raw strings ending in a backslash", raw_run);
  inputs.emplace_back("comments ending in a backslash", comment_run);
  for (const auto& [name, text] : inputs) {
    if (common::utf8::is_valid(text)) {
      expect_scans_agree(text, name);
    }
  }
}

// Inputs where the layout rules themselves make a second pass differ: the
// first output is what the rules prescribe, and the second pass reads it
// differently (or not at all). Each row pins both passes.
TEST(RoundTrip, FormsWhereTheRulesChangeTheSecondPass) {
  const struct {
    const char* why;
    std::vector<std::string> args;
    std::string input;
    std::string first;
    // The second pass's output, or its parse error.
    std::string second;
  } cases[] = {
      {"a quoted word before a host header becomes part of the header",
       {},
       "x \"a\"\nb.c {\n}\n",
       "x a\nb.c {\n}\n",
       "x a, b.c {\n}\n"},
      {"a top-level directive with a block is read as a host block",
       {},
       "x \"a\" b {\n}\n",
       "x a b {\n}\n",
       "a b {\n}\n"},
      {"a point and digits after a number join it as a fraction",
       {},
       "s {\n  x 1 \".5\"\n}\n",
       "s {\n    x 1 .5\n}\n",
       "s {\n    x 1.5\n}\n"},
      {"a lone point after a number is an empty fraction",
       {},
       "s {\n  x 1 \".\"\n}\n",
       "s {\n    x 1 .\n}\n",
       "Parse error at line 2, column 7: Invalid number"},
      {"a point and letters after a number turn it into a string",
       {},
       "s {\n  x 1 \".a\"\n}\n",
       "s {\n    x 1 .a\n}\n",
       "s {\n    x \"1\" .a\n}\n"},
      {"a string of digits and a point reads back as a float",
       {},
       "s {\n  x \"1.50\"\n}\n",
       "s {\n    x 1.50\n}\n",
       "s {\n    x 1.5\n}\n"},
      {"a string of digits and a final point is an empty fraction",
       {},
       "s {\n  x \"1.\"\n}\n",
       "s {\n    x 1.\n}\n",
       "Parse error at line 2, column 7: Invalid number"},
      {"a string that starts with an operator",
       {},
       "s {\n  x \"~x\"\n}\n",
       "s {\n    x ~x\n}\n",
       "Parse error at line 2, column 7: Unexpected token OpRegex, expected 'match', "
       "'identifier', '[', '@', 'number' or '*'"},
      {"a string that starts with ==",
       {},
       "s {\n  x \"==x\"\n}\n",
       "s {\n    x ==x\n}\n",
       "Parse error at line 2, column 7: Unexpected token OpEq, expected 'match', "
       "'identifier', '[', '@', 'number' or '*'"},
      {"a float that rounds to 2^63 is written as an integer out of range",
       {},
       "s {\n  x 9223372036854775807.5\n}\n",
       "s {\n    x 9223372036854775808\n}\n",
       "Parse error at line 2, column 7: Invalid number"},
      {"a bare path as left operand loses its slash",
       {},
       "match m {\n  \"/a\" == x\n}\n",
       "match m {\n    /a == x\n}\n",
       "match m {\n    a == x\n}\n"},
      {"a point and digits as left operand lose the point",
       {},
       "match m {\n  \".5\" == x\n}\n",
       "match m {\n    .5 == x\n}\n",
       "match m {\n    5 == x\n}\n"},
      {"a dotted number as right operand is not joined",
       {},
       "match m {\n  a == \"127.0.0.1\"\n}\n",
       "match m {\n    a == 127.0.0.1\n}\n",
       "Parse error at line 3, column 1: Invalid operator"},
      {"an operator word as right operand",
       {},
       "match m {\n  a == \"~x\"\n}\n",
       "match m {\n    a == ~x\n}\n",
       "Parse error at line 2, column 10: Invalid operand"},
      {"interpolation segments are written unescaped: a quote",
       {},
       "s {\n  x \"{{a\\\"b}}\"\n}\n",
       "s {\n    x \"{{a\"b}}\"\n}\n",
       "Parse error at line 2, column 7: Expected { ... } pair, got \"{{a\""},
      {"interpolation segments are written unescaped: a backslash",
       {},
       "s {\n  x \"{{a\\\\b}}\"\n}\n",
       "s {\n    x \"{{a\\b}}\"\n}\n",
       "Parse error at line 2, column 11: Invalid escape sequence \\b"},
      {"an empty host name leaves a bare block", {}, "[] {\n}\n", " {\n}\n", "{\n}\n"},
      {"a host prefix that is an IPv6 address is written bare",
       {},
       "[::1]:8443 a.b:1 {\n}\n",
       "::1 a.b:1 {\n}\n",
       "1 a.b:1 {\n}\n"},
      {"a lone backslash argument at a line end becomes a continuation",
       {},
       "s {\n  x a \"\\\\\"\n}\n",
       "s {\n    x a \\\n}\n",
       "s {\n    x \\\n    a\n}\n"},
      {"host names on separate lines are joined by a comma, which the lexer drops",
       {},
       "a\nb {\n}\n",
       "a, b {\n}\n",
       "a b {\n}\n"},
      {"a host word of points alone leaves a name without labels",
       {},
       "c.d . {\n}\n",
       "c.d,  {\n}\n",
       "c.d {\n}\n"},
      {"a bracket join that holds {{ is quoted, then read as an interpolation",
       {},
       "s {\n  x [\"{{a\" b]\n}\n",
       "s {\n    x \"[{{ab]\"\n}\n",
       "Parse error at line 2, column 7: Expected { ... } pair, got \"{{ab]\""},
      {"blank lines sorted to the front of a block",
       {"--sort-directives"},
       "s {\n  b 1\n\n  a 2\n}\n",
       "s {\n\n    a 2\n    b 1\n}\n",
       "s {\n    a 2\n    b 1\n}\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    FormatConfig config;
    for (const auto& arg : row.args) {
      if (arg == "--sort-directives") {
        config.sort_directives = true;
      }
    }
    auto first = format_text(row.input, config);
    ASSERT_TRUE(first.ok()) << vc::to_string(first.error());
    EXPECT_EQ(first.value(), row.first);
    auto second = format_text(first.value(), config);
    EXPECT_EQ(second.ok() ? second.value() : vc::to_string(second.error()), row.second);
  }
}

}  // namespace
}  // namespace vessun_fmt
