#pragma once

// What the syntax tree forgets about how a text was written and the formatter
// wants to keep: which strings were raw, and where the author broke a
// statement with a backslash line continuation.

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_set>

namespace vessun_fmt {

// A 1-based line (counted by line feeds) and column (counted in Unicode
// scalar values), as the lexer reports positions.
struct SourcePosition {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const SourcePosition&) const = default;
};

struct SourcePositionHash {
  std::size_t operator()(const SourcePosition& p) const noexcept {
    return std::hash<std::size_t>{}(p.line * 0x9E3779B97F4A7C15ULL ^ p.column);
  }
};

using PositionSet = std::unordered_set<SourcePosition, SourcePositionHash>;

struct SourceAnalysis {
  // Where every raw-string token starts (its "r").
  PositionSet raw_string_positions;
  // The backslash of every line continuation outside double-quoted text.
  PositionSet continuation_positions;
};

// Scans a text that has already been lexed and parsed. Never fails.
SourceAnalysis analyze_source(std::string_view text);

// The second pass alone: the continuation backslashes that a scanner which
// knows only double quotes and backslashes finds.
PositionSet find_continuations(std::string_view text);

}  // namespace vessun_fmt
