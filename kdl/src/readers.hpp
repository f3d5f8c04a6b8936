#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "kdl/kdl.hpp"

namespace kdl::detail {

// From `begin` (0, or an offset between two top-level nodes) to the end.
common::Result<std::vector<Node>, ParseError> read_v2(std::string_view text, std::size_t begin = 0);
// From `begin` to the text's end, which is a cut inside the document when
// `open_end` (parse_piece()).
common::Result<Piece, ParseError> read_v2_piece(std::string_view text, std::size_t begin,
                                                PieceStart start, bool open_end);
common::Result<std::vector<Node>, ParseError> read_v1(std::string_view text);

}  // namespace kdl::detail
