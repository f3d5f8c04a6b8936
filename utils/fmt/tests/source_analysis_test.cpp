#include "source_analysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "faithful_format.hpp"

namespace vessun_fmt {
namespace {

std::vector<std::pair<std::size_t, std::size_t>> sorted(const PositionSet& set) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const auto& p : set.sorted()) {
    out.emplace_back(p.line, p.column);
  }
  std::sort(out.begin(), out.end());
  return out;
}

using Positions = std::vector<std::pair<std::size_t, std::size_t>>;

// A lookup with a hint answers as one without, wherever the hint was left:
// just before the position, past it, at the end, or beyond the list.
TEST(SourceAnalysis, PositionLookupsAgreeWhateverTheHint) {
  PositionSet set;
  for (const SourcePosition p : {SourcePosition{1, 3}, SourcePosition{1, 9}, SourcePosition{2, 1},
                                 SourcePosition{4, 2}, SourcePosition{4, 7}}) {
    set.insert(p);
  }
  std::vector<SourcePosition> asked;
  for (std::size_t line = 0; line <= 5; ++line) {
    for (std::size_t column = 0; column <= 10; ++column) {
      asked.push_back({line, column});
    }
  }
  for (std::size_t start = 0; start <= set.size() + 2; ++start) {
    for (const SourcePosition& p : asked) {
      std::size_t hint = start;
      EXPECT_EQ(set.contains(p, hint), set.contains(p))
          << start << " " << p.line << ":" << p.column;
      EXPECT_LE(hint, set.size());
    }
    // In order, one hint carried from each lookup to the next.
    std::size_t hint = start;
    for (const SourcePosition& p : asked) {
      EXPECT_EQ(set.contains(p, hint), set.contains(p))
          << start << " " << p.line << ":" << p.column;
    }
  }
  PositionSet empty;
  std::size_t hint = 3;
  EXPECT_FALSE(empty.contains({1, 1}, hint));
}

TEST(SourceAnalysis, FindsContinuationBackslashes) {
  const struct {
    std::string text;
    Positions expected;
  } cases[] = {
      {.expected = {}},
      {.text = "a b \\\nc", .expected = {{1, 5}}},
      {.text = "a \\  \nc", .expected = {{1, 3}}},
      {.text = "a \\ # note\nc", .expected = {{1, 3}}},
      {.text = "a \\# note\r\nc", .expected = {{1, 3}}},
      {.text = "a \\\r\nc", .expected = {{1, 3}}},
      {.text = "a \\\rc", .expected = {{1, 3}}},
      // Not followed by a line end: the end of the text, or another character.
      {.text = "a \\", .expected = {}},
      {.text = "a \\   ", .expected = {}},
      {.text = "a \\ # note", .expected = {}},
      {.text = "regex \\d+\n", .expected = {}},
      // A vertical tab or a no-break space is a blank for this scan.
      {.text = "a \\\x0B\nb", .expected = {{1, 3}}},
      {.text = "a \\\xC2\xA0\nb", .expected = {{1, 3}}},
      // Inside double quotes a backslash escapes the next character.
      {.text = "x \"a\\\"b\" \\\ny", .expected = {{1, 10}}},
      {.text = "x \"a \\\n b\" c", .expected = {}},
      {.text = "x \"a\\\\\" \\\ny", .expected = {{1, 9}}},
      // Columns count characters: a tab, a two-byte letter and a space.
      {.text = "\t\xC3\xA9 \\\nz", .expected = {{1, 4}}},
      {.text = "a\nb\n  c \\\nd", .expected = {{3, 5}}},
      // A quote in a comment opens a string for the scanner until the next
      // quote; inside it the backslash escapes the line feed, which then does
      // not count as a line.
      {.text = "a # \"\nb \\\nc \"\nd \\\ne", .expected = {{3, 3}}},
      {.text = "a # \"\nb \\ x\nc \"\nd \\\ne", .expected = {{4, 3}}},
      // A raw string ending in a backslash escapes its closing quote here.
      // An escaped line feed is not counted as a line either.
      {.text = "a r\"x\\\"\nb \\\nc\" \\\nd", .expected = {{2, 8}}},
      // A backslash at the end of a comment line counts.
      {.text = "# note \\\nb", .expected = {{1, 8}}},
      {.text = "a \\\n\\\nb", .expected = {{1, 3}, {2, 1}}},
      // An escaped line feed inside quotes is not counted as a line.
      {.text = "\"a\\\nb\" \\\nc", .expected = {{1, 8}}},
      // Backslashes that escape, stand in paths or end the text continue
      // nothing, however many there are.
      {.text = "a C:\\x \"q\\\"\" \\d+\nb \\", .expected = {}},
      // The one that does is found among them, however far it stands.
      {.text = "a C:\\x \"q\\\"\"\nb " + std::string(40, 'x') + " \\\t\nc", .expected = {{2, 44}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(sorted(find_continuations(row.text)), row.expected);
    // The quick look never rules out what the scan finds.
    EXPECT_TRUE(row.expected.empty() || may_hold_continuation(row.text));
    testing::expect_faithful_format(row.text, "continuations");
  }
}

// The lines that hold a double quote or a backslash, counted by every line
// feed, with the facts that reading each alone gives.
std::vector<SpecialLine> special_lines_of(std::string_view text) {
  std::vector<SpecialLine> lines;
  std::size_t line = 1;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t feed = std::min(text.find('\n', start), text.size());
    const std::string_view body = text.substr(start, feed - start);
    if (body.find_first_of("\"\\") != std::string_view::npos) {
      lines.push_back(special_line_at(text, line, start));
    }
    start = feed + 1;
    ++line;
  }
  return lines;
}

// Whether a scan from a line's start carries on past it, the line read alone.
TEST(SourceAnalysis, LineFactsTellWhetherALineCarriesOn) {
  const struct {
    std::string line;
    bool carries;
  } cases[] = {
      {.line = "a \"b\" c", .carries = false},     {.line = "a \"b c", .carries = true},
      {.line = "a b \\", .carries = true},         {.line = "a b \\ \t# \"c", .carries = true},
      {.line = "a C:\\x \\d+", .carries = false},  {.line = "a \"x\\\" \\", .carries = true},
      {.line = "a \"x\\\\\" \\", .carries = true}, {.line = "a \"x\\\\\" y", .carries = false},
      {.line = "a \"x\\", .carries = true},        {.line = "# \"", .carries = true},
      {.line = "a \\\x0B", .carries = true},       {.line = "\xC3\xA9 \\\r", .carries = true},
  };
  for (const auto& row : cases) {
    for (const std::string& text : {row.line + "\nz", row.line + "\r\nz"}) {
      SCOPED_TRACE(text);
      const SpecialLine facts = special_line_at(text, 1, 0);
      EXPECT_EQ(facts.carries != 0, row.carries);
      // The same from a later line start.
      const SpecialLine later = special_line_at("x\n" + text, 2, 2);
      EXPECT_EQ(later.carries != 0, row.carries);
    }
  }
  // The last line carries on as far as a quote left open goes, but a
  // backslash before the end of the text continues nothing.
  EXPECT_TRUE(special_line_at("a \"b", 1, 0).carries != 0);
  EXPECT_TRUE(special_line_at("a \"b\\", 1, 0).carries != 0);
  EXPECT_FALSE(special_line_at("a b \\", 1, 0).carries != 0);
}

// The scan before the pieces also finds the lines the line facts are kept
// for: it meets the first quote or backslash of every line whatever its
// state, through escapes, strings over several lines and the comments after
// continuations, and each region finds its own lines alone, with the facts
// each line has read alone.
TEST(SourceAnalysis, ScanFindsTheLinesThatHoldQuotesOrBackslashes) {
  std::vector<std::string> texts = {
      "a b\nc \"d\"\ne\n",
      "a \"one\ntwo\" b\nc \\ # \"x\nd \"\\\"\"\n",
      "a \"x\\\ny\" \\\n\"\nb\n",
      "x \\ # \" \\\n  y \"\r\nz\r\n\"\\",
      "plain\nlines\nonly\n",
      "\\\n\\\n\"\n\"\n",
      "a C:\\x \"q\\\"\" \\d+\nb \\",
      "a \"open\nb \"\\\r\nc \\\rd \"e\n f \"g",
      "x \"\\\"\" \\\t# \"\n\"y \\\n z\" \\\n\"",
  };
  // And texts made at random of the bytes the scan tells apart, so that every
  // mix of them turns up: escapes at line ends, strings over lines,
  // continuations before comments, carriage returns alone and before feeds.
  const std::string_view bytes[] = {"a", " ",  "\t", "\x0B", "\"",       "\\",
                                    "#", "\n", "\r", "\r\n", "\xC3\xA9", "\xC2\xA0"};
  std::uint32_t seed = 7;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
  };
  for (int k = 0; k < 3000; ++k) {
    std::string text;
    for (std::uint32_t n = next() % 32; n > 0; --n) {
      text += bytes[next() % std::size(bytes)];
    }
    texts.push_back(std::move(text));
  }
  // Long ones too, mostly plain, so that stops and line feeds fall anywhere
  // in the blocks the scan looks at together, and in their last bytes.
  for (int k = 0; k < 300; ++k) {
    std::string text;
    for (std::uint32_t n = next() % 400; n > 0; --n) {
      text += next() % 4 == 0 ? bytes[next() % std::size(bytes)] : "a";
    }
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::vector<SpecialLine> expected = special_lines_of(text);
    for (bool in_string : {false, true}) {
      std::vector<SpecialLine> whole;
      scan_continuations(text, 0, text.size(), 1, in_string, &whole);
      EXPECT_EQ(whole, expected);
    }
    // The same bytes placed after a first line of any length find the same,
    // a line further on, whether scanned from the text's start or from theirs.
    const ContinuationScan scan = scan_continuations(text, 0, text.size(), 1, false);
    for (std::size_t shift = 0; shift < 80; shift += 7) {
      const std::string placed = std::string(shift, 'p') + "\n" + text;
      for (std::size_t begin : {std::size_t{0}, shift + 1}) {
        std::vector<SpecialLine> lines;
        const ContinuationScan moved =
            scan_continuations(placed, begin, placed.size(), begin == 0 ? 1 : 2, false, &lines);
        ASSERT_EQ(moved.positions.size(), scan.positions.size()) << "shift " << shift;
        for (std::size_t i = 0; i < scan.positions.size(); ++i) {
          EXPECT_EQ(moved.positions[i].line, scan.positions[i].line + 1);
          EXPECT_EQ(moved.positions[i].column, scan.positions[i].column);
        }
        EXPECT_EQ(moved.line, scan.line + 1);
        EXPECT_EQ(moved.stop, scan.stop + shift + 1);
        ASSERT_EQ(lines.size(), expected.size()) << "shift " << shift;
        for (std::size_t i = 0; i < lines.size(); ++i) {
          EXPECT_EQ(lines[i].line, expected[i].line + 1);
          EXPECT_EQ(lines[i].start, expected[i].start + shift + 1);
          EXPECT_EQ(lines[i].carries, expected[i].carries);
        }
      }
    }
    // Cut into regions at every line start.
    std::vector<SpecialLine> joined;
    std::size_t line = 1;
    for (std::size_t begin = 0; begin < text.size();) {
      const std::size_t end = std::min(text.find('\n', begin), text.size() - 1) + 1;
      scan_continuations(text, begin, end, line, false, &joined);
      begin = end;
      ++line;
    }
    EXPECT_EQ(joined, expected);
    // A region that ends inside a line still gives the facts of all of it.
    if (!expected.empty()) {
      const SpecialLine& first = expected.front();
      const std::size_t feed = std::min(text.find('\n', first.start), text.size());
      for (std::size_t end = first.start + 1; end < feed; ++end) {
        std::vector<SpecialLine> part;
        scan_continuations(text, first.start, end, static_cast<std::size_t>(first.line), false,
                           &part);
        EXPECT_TRUE(part.empty() || part.front() == first) << "ending at " << end;
      }
    }
  }
}

}  // namespace
}  // namespace vessun_fmt
