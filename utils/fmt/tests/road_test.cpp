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

// The first row leaves every setting at its default. Each later row names one setting, or two for
// the tab indentation, and leaves the others at their defaults, so a disagreement between the
// roads points to the setting that brought it out.
const FormatConfig kConfigs[] = {
    {},
    {.sort_directives = true},
    {.indent_width = 2, .indent_style = IndentStyle::Tabs},
    {.max_blank_lines = 0},
    {.trailing_newline = false},
    {.quote_style = QuoteStyle::AlwaysDouble},
    {.normalize_quotes = false},
};

// The outcome of one formatting run, flattened so that two runs can be compared field by field.
// When `error` is set the other fields keep their initial values: no text, zero pieces and a false
// check.
struct Road {
  std::string text;
  std::optional<FormatError> error;
  std::size_t pieces = 0;
  // What pieces_equal() said of the pieces against the input, taken while they were still
  // separate.
  bool check = false;
};

// Formats the input once and records the result in a Road. A refused input is not a test failure
// here: its error is stored, and the caller compares it with the other road's error.
Road run_road(const std::string& input, const FormatConfig& config, const PieceOptions& options) {
  Road road;
  auto pieces = format_pieces(input, config, options);
  if (!pieces.ok()) {
    road.error = pieces.error();
    return road;
  }
  // The comparison and the count must come before the join, which takes the pieces by move; read
  // after it, they would be looking at a moved-from value.
  road.check = pieces_equal(pieces.value(), input);
  road.pieces = pieces.value().size();
  road.text = join_pieces(std::move(pieces).value());
  return road;
}

// The largest possible size asks for no split at all, which gives the sequential result that the
// other sizes are measured against.
const PieceOptions kOnePiece{.piece_size = SIZE_MAX};

// Compares the piece-wise road with the one-piece road for one input under
// every configuration, a few piece sizes and one or several workers;
// returns the pieces the road used when cut at every cut.
std::size_t expect_roads_agree(const std::string& input) {
  testing::expect_faithful_format(input, "input");
  // Stays 0 when the runs at piece size 1 end in an error, so a caller that expects more than one
  // piece also fails on an input that was refused.
  std::size_t pieces_at_every_cut = 0;
  for (const auto& config : kConfigs) {
    const Road whole = run_road(input, config, kOnePiece);
    // The reference run must really be in one piece: a success gives exactly one, and an error
    // gives none. Without this check the comparison below could set one split road against
    // another.
    EXPECT_EQ(whole.pieces, whole.error ? 0u : 1u);
    // Size 1 forces a split at every cut, while 9 and 40 bytes let neighbouring statements share a
    // piece, so that the joins fall in different places of the same input.
    for (std::size_t size : {std::size_t{1}, std::size_t{9}, std::size_t{40}}) {
      for (std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE("piece size " + std::to_string(size) + ", workers " + std::to_string(workers) +
                     ", sort " + std::to_string(config.sort_directives) + ", blank lines " +
                     std::to_string(config.max_blank_lines));
        const Road pieces = run_road(input, config, {.piece_size = size, .workers = workers});
        // Comparing the optionals covers both outcomes: either neither road failed, or both failed
        // with the same error. An input refused in pieces but accepted whole is caught here too.
        EXPECT_EQ(pieces.error, whole.error);
        EXPECT_EQ(pieces.text, whole.text);
        // The check made on separate pieces must agree with a plain comparison of the whole text.
        // After an error `check` is false and the text is empty, which also agrees for an input
        // that is not empty.
        EXPECT_EQ(pieces.check, whole.text == input);
        // Later runs overwrite earlier ones, so the count returned is that of the last
        // configuration that does not sort, run with four workers. Counts from the sorting
        // configuration are left out of it.
        if (size == 1 && !config.sort_directives) {
          pieces_at_every_cut = pieces.pieces;
        }
      }
    }
  }
  return pieces_at_every_cut;
}

// Reads the file in binary mode, so that carriage returns and other bytes reach the formatter as
// they are stored. A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lists only the regular files directly in the directory, without going into subdirectories.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  // Directory iteration has no specified order; sorting makes the inputs run in the same order
  // each time.
  std::sort(files.begin(), files.end());
  return files;
}

// Runs the generator as a child process and collects what it writes to standard output. If the
// process cannot be started the result is empty, which the caller must check for.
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
  // fread may return fewer bytes than the buffer holds, so only the `n` bytes just read are
  // appended. The loop ends at the first read that returns nothing.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    text.append(buffer, n);
  }
  // The pipe is closed only after it has been read to its end, since pclose waits for the child to
  // finish. It returns the child's exit status, so a generator that failed midway is reported even
  // if it wrote some text.
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return text;
}

// Every row must format alike on both roads; the flag adds a check on how the result was reached.
// Without it, a road that fell back to one piece each time would pass all the comparisons.
TEST(FormatPieces, PiecesAgreeWhereCutsAreSafeOrRefused) {
  struct Case {
    const char* name;
    std::string input;
    // Whether the text may be read in pieces at all; when not, the road
    // must have fallen back to one piece.
    bool in_pieces;
  };
  // Rows with `in_pieces` false are of two kinds: texts that format but must be read whole, such
  // as a nested block closed at the start of a line, and texts that are refused, such as a block
  // left open at the end.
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
      // The cut rule reads strings: a closing line inside one takes no cut,
      // the real one after it does.
      {.name = "raw string holding a closing line",
       .input = "a {\n  x r\"one\n}\ntwo\"\n}\nb {\n}\n",
       .in_pieces = true},
      {.name = "top-level raw string holding a closing line",
       .input = "x r\"one\n}\ntwo\"\nb {\n}\nc {\n}\n",
       .in_pieces = false},
      {.name = "top-level quoted string holding a closing line",
       .input = "x \"one\n}\ntwo\"\nb {\n}\nc {\n}\n",
       .in_pieces = true},
      {.name = "quoted string holding a closing line",
       .input = "a {\n  x \"one\n}\ntwo\"\n}\nb {\n}\n",
       .in_pieces = true},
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
      // Cuts inside a top-level block.
      {.name = "one long block",
       .input = "s {\n    a 1\n    b 2\n    c 3\n    d 4\n}\n",
       .in_pieces = true},
      {.name = "blank lines inside a block, beyond the kept ones too",
       .input = "s {\n    a 1\n\n    b 2\n\n\n\n\n    c 3\n    d 4\n}\nt 1\n",
       .in_pieces = true},
      {.name = "comment lines and trailing comments inside a block",
       .input = "s {\n    a 1\n    # one\n\n    # two\n    b 2 # t\n    c 3\n    d 4\n} # after\n",
       .in_pieces = true},
      {.name = "continued directives inside a block",
       .input = "s {\n    a 1 \\\n        2\n    b 3\n    c \\\n      4 \\\n      5\n    d 6\n}\n",
       .in_pieces = true},
      {.name = "a bare block after a directive inside a block",
       .input = "s {\n    a 1\n    b 2;\n    {\n        c 3\n    }\n    d 4\n    e 5\n}\n",
       .in_pieces = true},
      {.name = "nested blocks inside a block",
       .input = "s {\n    a 1\n    r {\n        x 1\n        y 2\n    }\n    b 2\n    c 3\n}\n",
       .in_pieces = true},
      {.name = "host blocks, snippets and directives with blocks",
       .input =
           "a.b, c:80 {\n\ta 1\n\tb 2\n}\nsnippet x {\n  a 1\n  b 2\n} # s\nd 1 {\n  e\n  f\n}\n",
       .in_pieces = true},
      {.name = "a word-only line and a host header after a split block",
       .input = "s {\n    a 1\n    b 2\n}\nfoo\nbar {\n    c 3\n    d 4\n}\n",
       .in_pieces = true},
      {.name = "carriage returns inside a block",
       .input = "s {\r\n    a 1\r\n\r\n    b r\"x\"\r\n    c 3 # t\r\n    d 4\r\n}\r\n",
       .in_pieces = true},
      {.name = "raw strings and quoting inside a block",
       .input = "s {\n    a r\"x y\" \"q\"\n    b bare\n    c \"two words\"\n    d 1.50\n}\n",
       .in_pieces = true},
      // The lexer drops the "+" and forgets the line break before it, so the
      // word after it is read as a value of the statement before the cut.
      {.name = "a dropped character after a cut inside a block",
       .input = "s {\n    b 1\n    +u\n    v 2\n    # c\n    +`\n    w\n}\n",
       .in_pieces = false},
      {.name = "the rule taking a list's inside for the end of a statement",
       .input = "s {\n    a [\n    x y\n    b 2\n    ]\n}\n",
       .in_pieces = false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The count must be read against both outcomes: 0 means the input was refused, 1 means it was
    // formatted whole, and more means it was split.
    const std::size_t pieces = expect_roads_agree(row.input);
    if (row.in_pieces) {
      EXPECT_GT(pieces, 1u);
    } else {
      // Both 0 and 1 are accepted, because a refused text has no pieces at all, while one that
      // fell back has a single piece.
      EXPECT_LE(pieces, 1u);
    }
  }
}

// Runs the stored example and seed files through the same comparison. The piece count is ignored,
// since a file in these directories need not have a place to cut; only the agreement of the roads
// is tested.
TEST(FormatPieces, PiecesAgreeOnTheCorpora) {
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const auto& file : files_in(fs::path(VESSUN_SOURCE_DIR) / "examples")) {
    inputs.emplace_back(file.string(), slurp(file));
  }
  // Each seed needs at least one byte, because substr(1) throws on an empty string.
  for (const auto& file : files_in(fs::path(VESSUN_SOURCE_DIR) / "fuzz/fmt/seeds")) {
    // The fuzz target reads its settings from the first byte.
    inputs.emplace_back(file.string(), slurp(file).substr(1));
  }
  for (const auto& file : files_in(fs::path(VESSUN_SOURCE_DIR) / "fuzz/vessunconf/seeds")) {
    inputs.emplace_back(file.string(), slurp(file));
  }
  for (const auto& [name, text] : inputs) {
    SCOPED_TRACE(name);
    // Files that are not valid UTF-8 are passed over without a failure, so adding such a seed
    // gives this test no further coverage.
    if (common::utf8::is_valid(text)) {
      expect_roads_agree(text);
    }
  }
}

TEST(FormatPieces, PiecesAgreeOnGeneratedConfigurations) {
  // An empty path and a path to a missing file both mean there is nothing to run, so the test is
  // skipped and not failed. This has to be settled before generated() tries to run the command.
  const std::string generator = VESSUN_BENCH_GEN;
  if (generator.empty() || !fs::exists(generator)) {
    GTEST_SKIP() << "the benchmark configuration generator is not built";
  }
  for (int seed : {1, 2, 17}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // An empty text is ruled out first: the roads could agree on it without testing anything.
    const std::string text = generated(seed, 40000);
    ASSERT_FALSE(text.empty());
    // Besides agreeing, a text of this size must really have been split, or the comparison would
    // say nothing about the road in pieces.
    EXPECT_GT(expect_roads_agree(text), 1u);
  }
}

// The piece size bounds the pieces; one worker goes the same road as many.
TEST(FormatPieces, PieceSizeBoundsThePieces) {
  // The finished text has 8013 bytes. The opening line takes 6, 500 statements of 8 bytes bring it
  // to 4006, and the closing line makes 4008; then 267 blocks of 15 bytes add 4005. The first half
  // can be split only inside its one block, the second half between blocks.
  std::string text = "big {\n";
  while (text.size() < 4000) {
    text += "    x 1\n";
  }
  text += "}\n";
  while (text.size() < 8000) {
    text += "site {\n  x 1\n}\n";
  }
  auto whole = format_pieces(text, {}, kOnePiece);
  ASSERT_TRUE(whole.ok());
  // This single piece is the expected text for both worker counts below, so `whole` is read in
  // place and not moved from.
  EXPECT_EQ(whole.value().size(), 1u);
  for (std::size_t workers : {std::size_t{1}, std::size_t{3}}) {
    auto pieces = format_pieces(text, {}, {.piece_size = 1000, .workers = workers});
    ASSERT_TRUE(pieces.ok());
    // With a size of 1000, the 8013 bytes must come out as 8 pieces for one worker and for three:
    // the split follows the size, not the number of workers.
    EXPECT_EQ(pieces.value().size(), 8u);
    EXPECT_EQ(join_pieces(std::move(pieces).value()), whole.value()[0]);
  }
}

// Layouts that break what they write, in ways the read-back must notice:
// each changes the first "marked" it writes, keeping the text's length so
// that the statements' places in it stay where the layout put them.
void retouch(std::string& out, std::string_view with) {
  // A text without the marker is left alone, so when the input is cut only the piece that holds it
  // changes. The replacement covers as many characters as `with` has: "marked ~" overwrites the 8
  // characters of "marked 1", value included.
  const std::size_t at = out.find("marked");
  if (at != std::string::npos) {
    out.replace(at, with.size(), with);
  }
}
void changes_a_word(std::string& out) { retouch(out, "market"); }
void breaks_the_syntax(std::string& out) { retouch(out, "marked ~"); }
// "marked 1" becomes "marked {", which takes the next closing brace for itself. Each enclosing
// block then closes one brace too late, and the outermost is still open at the end of the text.
void opens_a_block(std::string& out) { retouch(out, "marked {"); }
void changes_a_word_and_breaks_the_syntax(std::string& out) {
  retouch(out, "market");
  // Looked for separately from the first marker, as the two may lie in different pieces, each
  // handed to this function on its own.
  const std::size_t at = out.find("broken 1");
  if (at != std::string::npos) {
    out.replace(at, 8, "broken ~");
  }
}
// Removes the whole line that holds the marker together with its line feed, so unlike the other
// layouts it shortens the text.
void drops_a_line(std::string& out) {
  const std::size_t at = out.find("marked");
  if (at != std::string::npos) {
    // With line feeds at 10 and 23, this erases 13 characters from 11 on, which includes the
    // second line feed. On the first line rfind gives npos, and the unsigned arithmetic wraps to
    // start 0 and the right count.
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
  const std::string inside = "s {\n    a 1\n    b 2\n    marked 1\n    c 3\n    d 4\n}\n";
  // `input` refers to the strings above, which must outlive the table. `at` is a line and column
  // in that input, not in the altered layout.
  const struct {
    const char* name;
    void (*retouch)(std::string& out);
    const std::string& input;
    MeaningChange at;
  } cases[] = {
      {.name = "a changed word", .retouch = changes_a_word, .input = early, .at = {3, 5}},
      {.name = "a changed word inside a long block",
       .retouch = changes_a_word,
       .input = inside,
       .at = {4, 5}},
      {.name = "text that does not parse inside a long block",
       .retouch = breaks_the_syntax,
       .input = inside,
       .at = {4, 5}},
      {.name = "a changed word in a later piece",
       .retouch = changes_a_word,
       .input = late,
       .at = {9, 5}},
      {.name = "text that does not parse",
       .retouch = breaks_the_syntax,
       .input = early,
       .at = {3, 5}},
      {.name = "text that does not parse, in a later piece",
       .retouch = breaks_the_syntax,
       .input = late,
       .at = {9, 5}},
      // Read to its end, the text names its last top-level statement.
      {.name = "a block left open", .retouch = opens_a_block, .input = last, .at = {3, 1}},
      {.name = "a statement left out", .retouch = drops_a_line, .input = early, .at = {3, 5}},
      // The text reads back up to where it stops, and changes the meaning
      // before that.
      {.name = "a change before text that does not parse",
       .retouch = changes_a_word_and_breaks_the_syntax,
       .input = both,
       .at = {2, 3}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The same expectation is held against the text in one piece and cut at every cut with four
    // workers, so the place reported must not depend on the split or on which worker finishes
    // first.
    for (const PieceOptions& options :
         {PieceOptions{.piece_size = SIZE_MAX, .retouch = row.retouch},
          PieceOptions{.piece_size = 1, .workers = 4, .retouch = row.retouch}}) {
      auto pieces = format_pieces(row.input, {}, options);
      // The assertion ends the test here if the layout was accepted, because error() is read next
      // and there would be none to read.
      ASSERT_FALSE(pieces.ok());
      // The expected error holds a MeaningChange even where the altered text does not parse: a
      // parse error in the layout's own output must not be reported as one in the user's input.
      EXPECT_EQ(pieces.error(), FormatError(row.at));
    }
  }
  EXPECT_EQ(error_message(MeaningChange{9, 5}, "site.conf"),
            "Error formatting site.conf: the result would change its meaning at line 9, column 5");
  // A parse error's message does not include the name passed in, while the message for a changed
  // meaning does.
  EXPECT_EQ(error_message(vc::ParseError{"Invalid number", 2, 7}, "stdin"),
            "Parse error: Parse error at line 2, column 7: Invalid number");
}

// Equality is that of the joined bytes, so where the pieces are divided, and whether some are
// empty, must make no difference.
TEST(FormatPieces, PiecesEqual) {
  struct Case {
    std::vector<std::string> pieces;
    std::string text;
    bool equal;
  };
  // The refused rows cover a text that goes on after the last piece, pieces that go on after the
  // text, and a differing byte at equal length. No pieces at all equal an empty text, but one
  // empty piece does not equal "a".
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
