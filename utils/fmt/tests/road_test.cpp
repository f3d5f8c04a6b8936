// The road in pieces must give the sequential road's bytes and errors for
// every input and configuration. The inputs here are small, so the pieces are
// forced: no size threshold, and as many pieces as the text has cuts.

#include "road.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "faithful_format.hpp"
#include "vessunconf/pieces.hpp"

namespace vessun_fmt {
namespace {

namespace fs = std::filesystem;
namespace vc = vessunconf;

const FormatConfig kConfigs[] = {
    {},
    {.sort_directives = true},
    {.indent_width = 2, .indent_style = IndentStyle::Tabs},
    {.max_blank_lines = 0},
    {.trailing_newline = false},
    {.quote_style = QuoteStyle::AlwaysDouble},
    {.normalize_quotes = false},
};

struct Road {
  std::string text;
  std::optional<FormatError> error;
  vc::Document tree;
  std::size_t trees = 0;
  bool check = false;
};

Road run_road(const std::string& input, const FormatConfig& config, const PieceOptions& options) {
  Road road;
  std::vector<vc::Document> trees;
  auto pieces = format_pieces(input, config, trees, options);
  if (!pieces.ok()) {
    road.error = pieces.error();
    return road;
  }
  road.check = pieces_equal(pieces.value(), input);
  road.trees = trees.size();
  std::size_t statements = 0;
  for (const auto& tree : trees) {
    statements += tree.statements.size();
  }
  road.tree.statements.reserve(statements);
  for (auto& tree : trees) {
    vc::append_document(road.tree, std::move(tree));
  }
  road.text = join_pieces(std::move(pieces).value());
  return road;
}

const PieceOptions kSequential{.min_size = SIZE_MAX};

// Compares the roads for one input under every configuration and a few
// piece counts; returns the trees the pieces road used when cut at every
// cut.
std::size_t expect_roads_agree(const std::string& input) {
  testing::expect_faithful_format(input, "input");
  std::size_t parts_at_every_cut = 0;
  for (const auto& config : kConfigs) {
    const Road sequential = run_road(input, config, kSequential);
    EXPECT_EQ(sequential.trees, sequential.error ? 0u : 1u);
    for (std::size_t count : {std::size_t{2}, std::size_t{5}, input.size() + 2}) {
      SCOPED_TRACE("pieces " + std::to_string(count) + ", sort " +
                   std::to_string(config.sort_directives) + ", blank lines " +
                   std::to_string(config.max_blank_lines));
      const Road pieces =
          run_road(input, config, {.min_size = 0, .piece_count = count, .workers = 4});
      EXPECT_EQ(pieces.error, sequential.error);
      EXPECT_EQ(pieces.text, sequential.text);
      EXPECT_EQ(pieces.check, sequential.text == input);
      EXPECT_TRUE(pieces.tree == sequential.tree);
      if (count > input.size()) {
        parts_at_every_cut = pieces.trees;
      }
    }
  }
  return parts_at_every_cut;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string generated(int seed, std::size_t bytes) {
  std::string command = VESSUN_BENCH_GEN;
  command.append(" --bytes ")
      .append(std::to_string(bytes))
      .append(" --seed ")
      .append(std::to_string(seed));
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return text;
  }
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    text.append(buffer, n);
  }
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return text;
}

TEST(FormatPieces, PiecesAgreeWhereCutsAreSafeOrRefused) {
  struct Case {
    const char* name;
    std::string input;
    // Whether the text may be read in pieces at all; when not, the road
    // must have fallen back to one tree.
    bool in_pieces;
  };
  const Case cases[] = {
      {.name = "plain blocks",
       .input = "a {\n  x 1\n}\nb {\n  y 2\n}\nc {\n}\n",
       .in_pieces = true},
      {.name = "blank lines and comments at a piece's start",
       .input = "# one\n# two\na {\n  x 1\n}\n\n\n\n# three\n\nb {\n}\n\nc 1\nd {\n}\n",
       .in_pieces = true},
      {.name = "a comment line after the cut", .input = "a {\n}\n# c\nb {\n}\n", .in_pieces = true},
      {.name = "trailing comments",
       .input = "a {\n  x 1 # t\n} # u\nb {\n} # v\nc {\n}\nd {\n}\n",
       .in_pieces = true},
      {.name = "word-only lines join the next host header",
       .input = "a {\n}\nfoo\nbar\nbaz {\n  x 1\n}\nqux {\n}\n",
       .in_pieces = true},
      {.name = "word-only lines after the last cut",
       .input = "a {\n}\nfoo\nbar\n",
       .in_pieces = true},
      {.name = "host lists and match blocks",
       .input = "match m {\n  a == b\n}\n*:80, x.y {\n  z 1\n}\n[::1]:8080 {\n}\n",
       .in_pieces = true},
      {.name = "snippets and bare blocks",
       .input = "snippet s {\n  x 1\n}\n{\n  y 2\n}\nz {\n}\n",
       .in_pieces = true},
      {.name = "interpolation before a cut",
       .input = "a {\n  x \"{{ b.c }}\" {{ d }}\n}\ne {\n}\n",
       .in_pieces = true},
      {.name = "carriage returns",
       .input = "a {\r\n  x 1\r\n}\r\nb {\r\n  y 2\r\n}\r\nc {\r\n}\r\n",
       .in_pieces = true},
      {.name = "no line break at the end", .input = "a {\n}\nb {\n}", .in_pieces = true},
      {.name = "continued directive before a cut",
       .input = "a {\n  x 1 \\\n    2\n}\nb {\n  y 3 \\\n    4\n}\n",
       .in_pieces = true},
      {.name = "continuation ends on the closing line",
       .input = "a {\n  x 1 \\\n}\nb {\n  y 2\n}\n",
       .in_pieces = true},
      {.name = "comment ending in a backslash before a cut",
       .input = "a {\n  x 1 # c \\\n}\nb {\n  y 2 \\\n    3\n}\n",
       .in_pieces = true},
      {.name = "raw string ending in a backslash keeps the scan in a string",
       .input = "a {\n  x r\"p\\\"\n}\nb {\n  y a \\\n    c\n}\nc {\n  # \"\n}\nd {\n  z 1 \\\n    "
                "2\n}\n",
       .in_pieces = true},
      {.name = "raw string holding a closing line",
       .input = "a {\n  x r\"one\n}\ntwo\"\n}\nb {\n}\n",
       .in_pieces = false},
      {.name = "top-level raw string holding a closing line",
       .input = "x r\"one\n}\ntwo\"\nb {\n}\nc {\n}\n",
       .in_pieces = false},
      {.name = "top-level quoted string holding a closing line",
       .input = "x \"one\n}\ntwo\"\nb {\n}\nc {\n}\n",
       .in_pieces = false},
      {.name = "quoted string holding a closing line",
       .input = "a {\n  x \"one\n}\ntwo\"\n}\nb {\n}\n",
       .in_pieces = false},
      {.name = "comment line holding a brace", .input = "a {\n# }\n}\nb {\n}\n", .in_pieces = true},
      {.name = "closing line of a nested block",
       .input = "a {\n  b {\n}\n  c 1\n}\nd {\n}\n",
       .in_pieces = false},
      {.name = "closing line at the top level", .input = "a 1\n}\nb {\n}\n", .in_pieces = false},
      {.name = "word-only line before a stray closing line",
       .input = "a {\n}\nfoo\n}\nb {\n}\n",
       .in_pieces = false},
      // An unclosed "[" keeps the host-header look-ahead going over the
      // closing line, into the next piece.
      {.name = "open bracket before a closing line",
       .input = "l [ e\n}\n*:80 {\n}\nb {\n}\n",
       .in_pieces = false},
      {.name = "open bracket before a closing line, statements between",
       .input = "l [ \"x y\"\n  1.5 != c\n  d \n}\na.b:1,(c.d {\n}\ne {\n}\n",
       .in_pieces = false},
      {.name = "an error in an early piece and a later one",
       .input = "a {\n  x \"\\q\"\n}\nb {\n}\nc {\n  y \"\\z\"\n}\n",
       .in_pieces = false},
      {.name = "an error in a later piece only",
       .input = "a {\n}\nb {\n}\nc {\n  y \"\\z\"\n}\n",
       .in_pieces = false},
      {.name = "unclosed block in the last piece",
       .input = "a {\n}\nb {\n  c 1\n",
       .in_pieces = false},
      {.name = "end of input inside an escape", .input = "a {\n}\nb \"\\", .in_pieces = false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::size_t trees = expect_roads_agree(row.input);
    if (row.in_pieces) {
      EXPECT_GT(trees, 1u);
    } else {
      EXPECT_LE(trees, 1u);
    }
  }
}

TEST(FormatPieces, PiecesAgreeOnTheCorpora) {
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const auto& file : files_in(fs::path(VESSUN_SOURCE_DIR) / "examples")) {
    inputs.emplace_back(file.string(), slurp(file));
  }
  for (const auto& file : files_in(fs::path(VESSUN_SOURCE_DIR) / "fuzz/fmt/seeds")) {
    // The fuzz target reads its settings from the first byte.
    inputs.emplace_back(file.string(), slurp(file).substr(1));
  }
  for (const auto& file : files_in(fs::path(VESSUN_SOURCE_DIR) / "fuzz/vessunconf/seeds")) {
    inputs.emplace_back(file.string(), slurp(file));
  }
  for (const auto& [name, text] : inputs) {
    SCOPED_TRACE(name);
    if (common::utf8::is_valid(text)) {
      expect_roads_agree(text);
    }
  }
}

TEST(FormatPieces, PiecesAgreeOnGeneratedConfigurations) {
  const std::string generator = VESSUN_BENCH_GEN;
  if (generator.empty() || !fs::exists(generator)) {
    GTEST_SKIP() << "the benchmark configuration generator is not built";
  }
  for (int seed : {1, 2, 17}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string text = generated(seed, 40000);
    ASSERT_FALSE(text.empty());
    EXPECT_GT(expect_roads_agree(text), 1u);
  }
}

// At or above the threshold the text is read in pieces, below it or with
// one worker not.
TEST(FormatPieces, ThresholdPicksTheRoad) {
  std::string text;
  while (text.size() < 4000) {
    text += "site {\n  x 1\n}\n";
  }
  std::vector<vc::Document> trees;
  auto small =
      format_pieces(text, {}, trees, {.min_size = text.size() + 1, .piece_count = 8, .workers = 2});
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(trees.size(), 1u);
  auto alone = format_pieces(text, {}, trees, {.min_size = 0, .piece_count = 8, .workers = 1});
  ASSERT_TRUE(alone.ok());
  EXPECT_EQ(trees.size(), 1u);
  auto large =
      format_pieces(text, {}, trees, {.min_size = text.size(), .piece_count = 8, .workers = 2});
  ASSERT_TRUE(large.ok());
  EXPECT_EQ(trees.size(), 8u);
  EXPECT_EQ(join_pieces(std::move(large).value()), join_pieces(std::move(small).value()));
}

// Layouts that break what they write, in ways the read-back must notice:
// each changes the first "marked" it writes, keeping the text's length so
// that the statements' places in it stay where the layout put them.
void retouch(std::string& out, std::string_view with) {
  const std::size_t at = out.find("marked");
  if (at != std::string::npos) {
    out.replace(at, with.size(), with);
  }
}
void changes_a_word(FormatContext& context, const vc::Document& document, bool at_start,
                    std::string& out) {
  format_statements(context, document, at_start, out);
  retouch(out, "market");
}
void breaks_the_syntax(FormatContext& context, const vc::Document& document, bool at_start,
                       std::string& out) {
  format_statements(context, document, at_start, out);
  retouch(out, "marked ~");
}
void opens_a_block(FormatContext& context, const vc::Document& document, bool at_start,
                   std::string& out) {
  format_statements(context, document, at_start, out);
  retouch(out, "marked {");
}
void changes_a_word_and_breaks_the_syntax(FormatContext& context, const vc::Document& document,
                                          bool at_start, std::string& out) {
  format_statements(context, document, at_start, out);
  retouch(out, "market");
  const std::size_t at = out.find("broken 1");
  if (at != std::string::npos) {
    out.replace(at, 8, "broken ~");
  }
}
void drops_a_line(FormatContext& context, const vc::Document& document, bool at_start,
                  std::string& out) {
  format_statements(context, document, at_start, out);
  const std::size_t at = out.find("marked");
  if (at != std::string::npos) {
    out.replace(out.rfind('\n', at) + 1, out.find('\n', at) - out.rfind('\n', at), "");
  }
}

// Both roads refuse a layout that changes the meaning, naming the same
// statement of the input, the innermost one the change is in; every piece is
// checked, not only the first.
TEST(FormatPieces, ReadBackRefusesAChangedMeaning) {
  const std::string early = "a {\n  b {\n    marked 1\n  }\n}\nc {\n}\nd {\n  e 1\n}\nf {\n}\n";
  const std::string late =
      "a {\n}\nc {\n  e 1\n}\nd {\n  x 1\n  y {\n    marked 1 2\n  }\n}\nf {\n}\n";
  const std::string both = "a {\n  marked 1\n}\nc {\n}\nd {\n  broken 1\n}\n";
  const std::string last = "a {\n}\nd {\n  y {\n    marked 1\n  }\n}\n";
  const struct {
    const char* name;
    LayoutFunction layout;
    const std::string& input;
    MeaningChange at;
  } cases[] = {
      {.name = "a changed word", .layout = changes_a_word, .input = early, .at = {3, 5}},
      {.name = "a changed word in a later piece",
       .layout = changes_a_word,
       .input = late,
       .at = {9, 5}},
      {.name = "text that does not parse",
       .layout = breaks_the_syntax,
       .input = early,
       .at = {3, 5}},
      {.name = "text that does not parse, in a later piece",
       .layout = breaks_the_syntax,
       .input = late,
       .at = {9, 5}},
      // Read to its end, the text names its last top-level statement.
      {.name = "a block left open", .layout = opens_a_block, .input = last, .at = {3, 1}},
      {.name = "a statement left out", .layout = drops_a_line, .input = early, .at = {3, 5}},
      // The text reads back up to where it stops, and changes the meaning
      // before that.
      {.name = "a change before text that does not parse",
       .layout = changes_a_word_and_breaks_the_syntax,
       .input = both,
       .at = {2, 3}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    for (const PieceOptions& options : {PieceOptions{.min_size = SIZE_MAX, .layout = row.layout},
                                        PieceOptions{.min_size = 0,
                                        .piece_count = row.input.size() + 2,
                                        .workers = 4,
                                        .layout = row.layout}}) {
      std::vector<vc::Document> trees;
      auto pieces = format_pieces(row.input, {}, trees, options);
      ASSERT_FALSE(pieces.ok());
      EXPECT_EQ(pieces.error(), FormatError(row.at));
    }
  }
  EXPECT_EQ(error_message(MeaningChange{9, 5}, "site.conf"),
            "Error formatting site.conf: the result would change its meaning at line 9, column 5");
  EXPECT_EQ(error_message(vc::ParseError{"Invalid number", 2, 7}, "stdin"),
            "Parse error: Parse error at line 2, column 7: Invalid number");
}

TEST(FormatPieces, PiecesEqual) {
  struct Case {
    std::vector<std::string> pieces;
    std::string text;
    bool equal;
  };
  const Case cases[] = {
      {.pieces = {"ab", "c"}, .text = "abc", .equal = true},
      {.pieces = {"ab", "", "c"}, .text = "abc", .equal = true},
      {.pieces = {"ab"}, .text = "abc", .equal = false},
      {.pieces = {"ab", "cd"}, .text = "abc", .equal = false},
      {.pieces = {"ab", "x"}, .text = "abc", .equal = false},
      {.equal = true},
      {.pieces = {""}, .text = "a", .equal = false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(pieces_equal(row.pieces, row.text), row.equal);
  }
}

}  // namespace
}  // namespace vessun_fmt
