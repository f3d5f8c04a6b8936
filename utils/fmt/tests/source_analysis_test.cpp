#include "source_analysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

TEST(SourceAnalysis, FindsContinuationBackslashes) {
  const struct {
    std::string text;
    Positions expected;
  } cases[] = {
      {"", {}},
      {"a b \\\nc", {{1, 5}}},
      {"a \\  \nc", {{1, 3}}},
      {"a \\ # note\nc", {{1, 3}}},
      {"a \\# note\r\nc", {{1, 3}}},
      {"a \\\r\nc", {{1, 3}}},
      {"a \\\rc", {{1, 3}}},
      // Not followed by a line end: the end of the text, or another character.
      {"a \\", {}},
      {"a \\   ", {}},
      {"a \\ # note", {}},
      {"regex \\d+\n", {}},
      // A vertical tab or a no-break space is a blank for this scan.
      {"a \\\x0B\nb", {{1, 3}}},
      {"a \\\xC2\xA0\nb", {{1, 3}}},
      // Inside double quotes a backslash escapes the next character.
      {"x \"a\\\"b\" \\\ny", {{1, 10}}},
      {"x \"a \\\n b\" c", {}},
      {"x \"a\\\\\" \\\ny", {{1, 9}}},
      // Columns count characters: a tab, a two-byte letter and a space.
      {"\t\xC3\xA9 \\\nz", {{1, 4}}},
      {"a\nb\n  c \\\nd", {{3, 5}}},
      // A quote in a comment opens a string for the scanner until the next
      // quote; inside it the backslash escapes the line feed, which then does
      // not count as a line.
      {"a # \"\nb \\\nc \"\nd \\\ne", {{3, 3}}},
      {"a # \"\nb \\ x\nc \"\nd \\\ne", {{4, 3}}},
      // A raw string ending in a backslash escapes its closing quote here.
      // An escaped line feed is not counted as a line either.
      {"a r\"x\\\"\nb \\\nc\" \\\nd", {{2, 8}}},
      // A backslash at the end of a comment line counts.
      {"# note \\\nb", {{1, 8}}},
      {"a \\\n\\\nb", {{1, 3}, {2, 1}}},
      // An escaped line feed inside quotes is not counted as a line.
      {"\"a\\\nb\" \\\nc", {{1, 8}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(sorted(find_continuations(row.text)), row.expected);
    testing::expect_faithful_format(row.text, "continuations");
  }
}

}  // namespace
}  // namespace vessun_fmt
