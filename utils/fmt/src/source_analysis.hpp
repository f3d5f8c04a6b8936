#pragma once

// What the syntax tree forgets about how a text was written and the formatter
// wants to keep: which strings were raw, and where the author broke a
// statement with a backslash line continuation.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vessunconf/lexer.hpp"

namespace vessun_fmt {

// A 1-based line (counted by line feeds) and column (counted in Unicode
// scalar values), as the lexer reports positions.
struct SourcePosition {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const SourcePosition&) const = default;
  auto operator<=>(const SourcePosition&) const = default;
};

// A set of positions kept as a sorted list: both passes find their
// positions in source order, so building it is appending, and a lookup is a
// binary search over contiguous memory. The printer asks in source order as
// well, so a caller that asks often keeps a hint of its own where the lookup
// before ended; the set itself is never written by a lookup, and may be read
// from several threads.
class PositionSet {
 public:
  void insert(SourcePosition position);
  bool contains(SourcePosition position) const;
  // The same, first trying just after where the lookup that last updated
  // `hint` ended: in source order the answer lies there, and is told here,
  // inline, for the layout asks once for every string it writes.
  bool contains(SourcePosition position, std::size_t& hint) const {
    const std::size_t at = hint;
    if (at < positions_.size() && (at == 0 || positions_[at - 1] < position)) {
      if (positions_[at] == position) {
        hint = at + 1;
        return true;
      }
      if (position < positions_[at]) {
        return false;
      }
    }
    return search(position, hint);
  }
  bool empty() const { return positions_.empty(); }
  std::size_t size() const { return positions_.size(); }
  const std::vector<SourcePosition>& sorted() const { return positions_; }

 private:
  // contains() from anywhere in the list.
  bool search(SourcePosition position, std::size_t& hint) const;
  std::vector<SourcePosition> positions_;
};

struct SourceAnalysis {
  // Where every raw-string token starts (its "r").
  PositionSet raw_string_positions;
  // The backslash of every line continuation outside double-quoted text.
  PositionSet continuation_positions;
};

// Scans a text that has already been lexed and parsed. Never fails.
SourceAnalysis analyze_source(std::string_view text);

// The same analysis, with the raw strings taken from the token list that the
// lexer already made of this very text instead of lexing it a second time.
SourceAnalysis analyze_source(std::string_view text, const vessunconf::TokenList& tokens);

// The raw strings among the tokens of a text.
PositionSet raw_strings_of(const vessunconf::TokenList& tokens);

// Where a scan for continuations over part of a text ended, and what it
// found there in source order.
struct ContinuationScan {
  std::vector<SourcePosition> positions;
  // The byte where the scan stopped, at or past the end it was given.
  std::size_t stop = 0;
  // The line it counted there; an escaped line feed inside a string is
  // passed over uncounted.
  std::size_t line = 0;
  bool in_string = false;
};

// A line of the text that holds a double quote or a backslash, counted by
// every line feed, and whether a continuation scan from its start, outside
// quotes, carries on past it: by a backslash outside quotes that continues
// the line, or a quote still open at its end. A scan from another line finds
// nothing on it, and one from a column up to the line's first quote or
// backslash finds nothing when the line does not carry it on. One is kept
// for about every fourth line of a text full of quotes: two words.
struct SpecialLine {
  std::uint64_t line : 63 = 0;
  std::uint64_t carries : 1 = 0;
  std::size_t start = 0;
  bool operator==(const SpecialLine&) const = default;
};

// The facts of the line `line` that starts at byte `start`, worked out from
// its text alone.
SpecialLine special_line_at(std::string_view text, std::size_t line, std::size_t start);

// The scan of find_continuations() over bytes [begin, end) of the text, from
// a line start where it has counted `first_line` lines and is inside a
// double-quoted string or not; it may look past `end` to finish a line.
// With `special_lines`, also appends the lines that start in [begin, end)
// and hold a double quote or a backslash, numbered from `first_line` by
// every line feed, with their facts: the scan meets the first such byte of
// every line, whatever its state, and on a line it enters outside a string
// it reads what a scan from the line's start reads, up to a continuation.
ContinuationScan scan_continuations(std::string_view text, std::size_t begin, std::size_t end,
                                    std::size_t first_line, bool in_string,
                                    std::vector<SpecialLine>* special_lines = nullptr);

// The second pass alone: the continuation backslashes that a scanner which
// knows only double quotes and backslashes finds.
PositionSet find_continuations(std::string_view text);

// Whether some backslash has nothing but blanks and perhaps a comment
// between it and a line break: only such a backslash can continue a line,
// while backslashes that escape a quote or stand in a path are far more
// common. False means that no continuation scan over the text, whole or in
// pieces, can find anything, and that none needs to run.
bool may_hold_continuation(std::string_view text);

}  // namespace vessun_fmt
