#pragma once

// The road from source text to formatted text for long inputs: the text is
// cut between top-level blocks, and the pieces are lexed, parsed, analysed
// and laid out side by side. The result is byte for byte that of one
// sequential pass, parse errors included, because a piece that cannot be
// proven to read alike sends the whole text down the sequential road.
//
// Every piece's laid-out text is read back on the worker that wrote it and
// compared with the piece's tree: a layout that would change what the
// configuration means is an error, not an output.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "formatter.hpp"
#include "vessunconf/ast.hpp"
#include "vessunconf/token.hpp"

namespace vessun_fmt {

// Lays out a document that may be a later part of a longer one, as
// format_statements() does.
using LayoutFunction = void (*)(FormatContext& context, const vessunconf::Document& document,
                                bool at_document_start, std::string& out);

struct ChunkingOptions {
  // Shorter inputs take the sequential road: their threads would cost more
  // than they save.
  std::size_t min_size = 512 * 1024;
  // The pieces to cut the text into; 0 for four per worker, so that uneven
  // pieces still keep every worker busy.
  std::size_t chunks = 0;
  // 0 for common::available_workers(); with 1 the sequential road is taken.
  std::size_t workers = 0;
  // Another layout only where a test needs one whose output the read-back
  // must refuse.
  LayoutFunction layout = format_statements;
};

// The formatted text as consecutive parts, in order: their concatenation is
// what format_text() returns, and the error the same. The tree is left in
// `parts` as consecutive documents, which vessunconf::append_document()
// joins into the whole text's.
common::Result<std::vector<std::string>, FormatError> format_pieces(
    std::string_view source, const FormatConfig& config, std::vector<vessunconf::Document>& parts,
    const ChunkingOptions& options = {});

// The parts as one text.
std::string join_pieces(std::vector<std::string>&& pieces);

// Whether the parts, one after the other, are exactly `text`.
bool pieces_equal(const std::vector<std::string>& pieces, std::string_view text);

}  // namespace vessun_fmt
