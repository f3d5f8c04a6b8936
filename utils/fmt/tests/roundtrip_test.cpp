// Idempotence and round trip over a corpus: the shipped examples, the
// benchmark generator's output at several seeds, the fuzz seeds, and inputs
// written here. For every input that parses, formatting the output again
// gives the same bytes, and the output parses to the same tree (positions,
// blank lines and comments aside).

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
  void number(double v) { out_ += vc::format_float(v); }
  void statement(const vc::Statement& s) {
    std::visit(common::Overloaded{
                   [&](const vc::statement::Directive& d) {
                     out_ += "D(" + d.name;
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
                       out_ += vc::to_string(p) + ",";
                     }
                     out_ += ')';
                     block(h.nested_block);
                   },
                   [&](const vc::statement::MatchBlock& m) {
                     out_ += "M(" + m.name;
                     for (const auto& c : m.conditions) {
                       operand(c.left);
                       out_ += std::to_string(static_cast<int>(c.op));
                       operand(c.right);
                     }
                     out_ += ')';
                   },
                   [&](const vc::statement::BareBlock& b) { block(b.block); },
                   [&](const vc::statement::SnippetBlock& s) {
                     out_ += "S(" + s.name + ")";
                     block(s.nested_block);
                   },
                   [&](const vc::statement::CommentLine&) {},
               },
               s.kind);
  }
  void value(const vc::Value& v) {
    std::visit(common::Overloaded{
                   [&](const vc::value::String& s) { out_ += " s'" + s.text + "'"; },
                   [&](const vc::value::Integer& i) { out_ += " i" + std::to_string(i.value); },
                   [&](const vc::value::Float& f) {
                     out_ += " f";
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
                   [&](const vc::operand::String& s) { out_ += " s'" + s.text + "'"; },
                   [&](const vc::operand::Integer& i) { out_ += " i" + std::to_string(i.value); },
                   [&](const vc::operand::Float& f) {
                     out_ += " f";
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
    {.indent_width = 2, .indent_style = IndentStyle::Tabs, .max_blank_lines = 0},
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
    ASSERT_TRUE(second.ok());
    if (config.sort_directives) {
      // Sorting reorders blocks, so only the second pass is compared.
      EXPECT_EQ(second.value(), first.value());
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
    const std::string command = generator + " --bytes 200000 --seed " + std::to_string(seed);
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      text.append(buffer, n);
    }
    ASSERT_EQ(::pclose(pipe), 0) << command;
    EXPECT_TRUE(check_input(text, "seed " + std::to_string(seed))) << "seed " << seed;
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

}  // namespace
}  // namespace vessun_fmt
