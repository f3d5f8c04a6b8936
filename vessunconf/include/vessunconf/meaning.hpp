#pragma once

// Whether two trees configure the same thing: what a writer checks after
// turning a tree into text and reading that text back.
//
// Two trees mean the same when their statements, comments left out, match
// one to one: the same kinds, names, arguments, host patterns, conditions
// and nested blocks. Positions, blank lines and comments (comment lines and
// trailing comments alike) carry no meaning. A Float with an integral value
// means the same as the Integer of that value, since a number without a
// fraction is how such a Float is written. Literal parts of an interpolated
// string count by their joined text.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "vessunconf/ast.hpp"

namespace vessunconf {

struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const Position&) const = default;
};

struct MeaningOptions {
  // The statements of every block but the top level were written in the
  // order of sort_key(), as a stable sort leaves them.
  bool sorted_blocks = false;
};

// The position of the first statement of `input` whose meaning `output`
// does not keep: the innermost one, so that of a directive whose block
// differs only in one nested directive, that nested directive's position.
// A statement that has no counterpart in `output` is itself the difference;
// a block of `output` with statements beyond the input's gives the position
// of the input's last statement there, or of the statement that holds the
// block when it has none (line 1, column 1 for an empty document).
std::optional<Position> first_meaning_difference(const Document& input, const Document& output,
                                                 const MeaningOptions& options = {});

// The same for two runs of top-level statements (which sorting leaves in
// their order), for a caller that reads a long output back piece by piece.
std::optional<Position> first_meaning_difference(std::span<const Statement> input,
                                                 std::span<const Statement> output,
                                                 const MeaningOptions& options = {});

// The block the statement holds, or nothing.
const Block* nested_block(const Statement& statement);

// Where the statement starts.
Position statement_position(const Statement& statement);

// The key by which sorting orders a block: the name of a directive, match
// block or snippet; empty for host blocks, bare blocks and comment lines, so
// that they come first.
std::string_view sort_key(const Statement& statement);

}  // namespace vessunconf
