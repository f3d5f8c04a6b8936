#pragma once

// Reading a long text in pieces that can be lexed and parsed side by side.
//
//   auto cuts = piece_cuts(text, 64 * 1024, true);
//   // for each piece between two cuts, in any thread:
//   std::optional<PieceTree> tree = parse_piece(text, piece);
//   // or in two steps, keeping the tokens: lex_piece(), parse_lexed_piece().
//   // a layout of it read back: reads_alike(), else parse and compare.
//   // when one is missing: parse_text(text), which reports the fault exactly.
//
// A cut lies between two top-level statements, or between two statements of
// a top-level block; the pieces on either side of a cut inside a block hold
// the block's statements before and after it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vessunconf/ast.hpp"
#include "vessunconf/lexer.hpp"
#include "vessunconf/meaning.hpp"

namespace vessunconf {

// A place between two pieces: the line break (a line feed, or a carriage
// return and a line feed) at `offset`, after a line holding only "}"
// (between top-level statements) or, `in_block`, after a line that ends a
// statement of a top-level block (between two of its statements).
struct Cut {
  std::size_t offset = 0;
  bool in_block = false;
  bool operator==(const Cut&) const = default;
};

// The cuts in ascending order, each at least `piece_size` bytes after the
// one before it (or the text's start): the first after a closing line when
// one comes within another `piece_size` bytes, else the first of either
// kind. Cuts inside blocks only when `in_blocks`; none inside a bare block
// or a match block. Empty for a text without such places.
//
// A cut inside a block follows an indented line that holds neither quotes,
// comments, backslashes, brackets, braces nor ";", inside a top-level block
// as far as counting its braces tells, and comes before a comment line or
// an indented line that starts with a directive's name, perhaps after blank
// lines. Whether the reader is truly there
// between two statements is checked when the pieces are read.
std::vector<Cut> piece_cuts(std::string_view text, std::size_t piece_size, bool in_blocks);

// One piece of a text: reading starts at `begin`, the text's start or, when
// `after_cut`, a cut's line break; it ends at `end`, a cut's line break or
// the text's size. `line` is the line of byte `begin`, one more than the line
// feeds before it. `starts_in_block` and `ends_in_block` say which cuts lie
// inside a top-level block.
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t line = 1;
  bool after_cut = false;
  bool starts_in_block = false;
  bool ends_in_block = false;
};

// What a piece holds, with positions in the whole text.
struct PieceTree {
  // For a piece that starts inside a top-level block: that block's
  // statements in the piece, with the maps of their block, indexes counted
  // from the piece's first statement there (never the block's first).
  std::optional<Block> run;
  // Whether the "}" that closes that block lies in the piece, and the
  // comment after it.
  bool run_closes = false;
  std::optional<std::string> closing_comment;
  // The top-level statements after it, the statement indexes of the two
  // maps counted from the piece's first one.
  Document document;
  // Whether the block of the last of them goes on past the piece's end.
  bool last_open = false;
};

// The statements of the piece, exactly as parse_text() reads them inside the
// whole text. Nothing when the piece holds a fault, or does not end where
// its end cut says (a top-level statement closed by the "}" just before a
// top-level cut; a statement of a top-level block ended on the line before a
// cut inside it, the block going on): the whole text must then be read in
// one piece. The same as lex_piece() and parse_lexed_piece() one after the
// other.
std::optional<PieceTree> parse_piece(std::string_view text, const Piece& piece);

// A piece's tokens as the parser reads them: those of its text, after a
// made-up "{" when it starts inside a block and with a made-up "}" before
// the end of input when it ends inside one; and the piece's flags.
struct PieceTokens {
  TokenList tokens;
  bool after_cut = false;
  bool starts_in_block = false;
  bool ends_in_block = false;
  // The piece ends at the end of its text.
  bool last = false;
};

// parse_piece()'s first step: the tokens, or nothing when the piece holds a
// lexical fault or its text alone shows that it does not end where its end
// cut says.
std::optional<PieceTokens> lex_piece(std::string_view text, const Piece& piece);

// Where one batch of a piece's statements lies among its tokens: the
// comment lines before a statement and the statement, as the parser reads
// them, tokens [begin, end). `depth` is the number of blocks around it,
// `parent` the batch whose statement holds that block (or kNoBatch at the
// top level), and `first` and `count` the batch's statements in the list it
// was read into (a block's, or the document's before a run is taken out).
struct Batch {
  static constexpr std::uint32_t kNoBatch = UINT32_MAX;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::uint32_t parent = kNoBatch;
  std::uint32_t depth = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// parse_piece()'s second step: the statements, or nothing when the piece
// holds a fault of the grammar or the parser shows that it does not end
// where its end cut says. The tokens are left as they were, so that they can
// still be compared afterwards; the tree owns its texts. With `batches`, the
// batches read, each before the batches inside it.
std::optional<PieceTree> parse_lexed_piece(PieceTokens& tokens,
                                           std::vector<Batch>* batches = nullptr);

// Whether `output`'s tokens read as `input`'s did, to `tree` (read from
// `input` with `batches`), under the same flags: true only when parsing
// `output` would pass every check of parse_lexed_piece() and give a tree
// that means what `tree` means. The two lists are compared token for token
// in kind, text and the space before them; where they part, just the batch
// of `output` that starts where the innermost batch of `input` there does
// is parsed, and compared with that batch's statements. False when that
// does not settle it: a difference outside every block before its
// statement's first "{", one in a batch that holds another one already
// parsed, sorted blocks, or a real difference; the caller then parses
// `output` whole.
bool reads_alike(const PieceTokens& input, const PieceTree& tree, const std::vector<Batch>& batches,
                 const PieceTokens& output, const MeaningOptions& options);

}  // namespace vessunconf
