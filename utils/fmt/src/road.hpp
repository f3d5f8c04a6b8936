#pragma once

// The road from source text to formatted text: the text is cut into pieces
// of bounded size, between top-level statements or between the statements
// of a top-level block, and each piece is read, analysed, laid out and read
// back on one worker, which frees its tokens and tree before it takes the
// next piece. With one worker the pieces go one after the other. The result
// is byte for byte that of reading the whole text at once, errors included,
// because a piece that cannot be proven to read alike sends the whole text
// through the road as one piece, which reports every fault.
//
// Every piece's laid-out text is read back and compared with the piece's
// tree: a layout that would change what the configuration means is an
// error, not an output.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "formatter.hpp"

namespace vessun_fmt {

struct PieceOptions {
  // About how many bytes a piece holds; 0 for the size that keeps a
  // worker's tokens and tree small beside the input and output.
  std::size_t piece_size = 0;
  // 0 for common::available_workers().
  std::size_t workers = 0;
  // Changes each piece's laid-out text before it is read back, only where a
  // test needs output that the read-back must refuse.
  void (*retouch)(std::string& out) = nullptr;
};

// The whole road from source text to formatted text: read, analyse, lay out,
// read the result back, and drop the final line feed when the configuration
// says so.
common::Result<std::string, FormatError> format_text(std::string_view source,
                                                     const FormatConfig& config);

// The formatted text as consecutive pieces, in order: their concatenation is
// what format_text() returns, and the error the same.
common::Result<std::vector<std::string>, FormatError> format_pieces(
    std::string_view source, const FormatConfig& config, const PieceOptions& options = {});

// The pieces as one text.
std::string join_pieces(std::vector<std::string>&& pieces);

// Whether the pieces, one after the other, are exactly `text`.
bool pieces_equal(const std::vector<std::string>& pieces, std::string_view text);

}  // namespace vessun_fmt
