#pragma once

// Where the author broke a directive with a backslash line continuation, as
// the indexes of the arguments written after one. A scanner that knows only
// double quotes and backslashes reads on from the directive's column, line
// after line while a continuation or an open quote carries it on; what it
// found from the start of a line in a given state is kept, so that the
// directives of a long stretch read as quoted do not each rescan it.

#include <cstddef>
#include <deque>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "source_analysis.hpp"
#include "vessunconf/ast.hpp"

namespace vessun_fmt {

// What the continuation scans know of one source: the facts of its lines
// that hold a double quote or a backslash, and the finds of the scans so far.
struct ContinuationIndex {
  // The lines whose facts the index gives without reading the whole source:
  // a piece's own, [first_line, end_line), of which `special_lines` are
  // those that hold a double quote or a backslash, as the scan before the
  // pieces found them. Empty for an index over the whole source, which
  // finds them on first use; so does a piece's when asked about another
  // piece's line.
  struct Region {
    std::size_t first_line = 0;
    std::size_t end_line = 0;
    std::span<const SpecialLine> special_lines = {};
  };
  Region region = {};
  // The special lines of the whole source, once it has been read for them.
  std::vector<SpecialLine> whole_lines = {};
  bool built = false;
  // Where the last lookup in the region's special lines ended.
  std::size_t line_hint = 0;
  // The facts of a line, nothing when it holds neither a double quote nor a
  // backslash or lies beyond the source: a scan from any such line finds
  // nothing there and goes no further. Most lines hold neither, so only the
  // others are kept, and a directive on another line costs a lookup.
  const SpecialLine* special_line(std::string_view source, std::size_t line);

  // Two continuation scans that reach the start of the same line in the same
  // state read on alike, so what one found from there is kept for the next:
  // without it every directive inside a long stretch that the scan reads as
  // quoted would rescan the whole stretch.
  struct ScanState {
    std::size_t line = 0;
    std::size_t depth = 0;
    unsigned flags = 0;
    bool operator==(const ScanState&) const = default;
  };
  // What a scan found from a line on: the token counts at the continuations
  // it found (`counts` [first, last), counted from `base` at the line's
  // start), then whatever the scan it merged into found from `next` on.
  struct ScanFinds {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t base = 0;
    const ScanFinds* next = nullptr;
    std::size_t next_count = 0;
  };
  // The token counts of every scan, one after the other: a scan appends its
  // own and never reads past them, so that none makes a list of its own.
  std::vector<std::size_t> counts = {};
  // The kept finds, chained per line: a line is reached in only a few
  // states, so a lookup walks a short chain. A deque, so that the finds
  // that others point to stay where they are.
  struct ScanEntry {
    ScanState state;
    ScanFinds finds;
    // 1 + the index of the entry kept before it for the same line, or 0.
    std::size_t next_at_line = 0;
  };
  std::deque<ScanEntry> scan_entries = {};
  // Per line from `scan_heads_first` on: 1 + the index of its newest entry,
  // or 0. Only the lines from the first kept one on take room, so that an
  // index over one piece of a long text stays the size of that piece.
  std::vector<std::size_t> scan_heads = {};
  std::size_t scan_heads_first = 0;
  // Where the last lookup in the analysis' continuations ended.
  std::size_t continuation_hint = 0;
  const ScanFinds* find_scan(const ScanState& state) const;
  void keep_scan(const ScanState& state, const ScanFinds& finds);

  // The line starts one scan reached, to be kept once it ends: a list every
  // scan reuses.
  struct Visited {
    ScanState state;
    std::size_t count = 0;
    std::size_t first = 0;
  };
  std::vector<Visited> visited = {};
};

// The indexes of the directive's arguments that `source` wrote after a line
// continuation, by the positions in `analysis`.
std::set<std::size_t> continued_arguments(ContinuationIndex& index, const SourceAnalysis& analysis,
                                          std::string_view source,
                                          const vessunconf::statement::Directive& directive);

// The continued arguments of every directive of a tree that has any, found
// before layout so that layout only reads them. Few directives have any, and
// layout asks for every one in about source order: a short list in source
// order, searched by position, stays in the cache where a table keyed by
// the directives' addresses would miss it on nearly every lookup.
struct ContinuedArguments {
  struct Entry {
    SourcePosition position;
    std::set<std::size_t> arguments;
  };
  // Sorted by position; a directive's position is its own in the tree.
  std::vector<Entry> entries;
  // The directive's continued arguments, or nothing when it has none.
  const std::set<std::size_t>* find(const vessunconf::statement::Directive& directive) const;

 private:
  // The first entry past the directives asked for so far: asked in source
  // order, the answer is that entry or none, without a search.
  mutable std::size_t next_ = 0;
};
// Appends those of the directives in `statements` (and in their blocks),
// which come after the ones already in `out` in the source.
void index_continuations(ContinuationIndex& index, const SourceAnalysis& analysis,
                         std::string_view source,
                         const std::vector<vessunconf::Statement>& statements,
                         ContinuedArguments& out);

// Words and quoted strings in a piece of source text.
std::size_t count_tokens(std::string_view text);

}  // namespace vessun_fmt
