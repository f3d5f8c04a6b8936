/*
 * Dispatches whole texts and pieces of text to the version readers. Without a given version both
 * may run, 2.0 first, and its result is kept for when 1.0 fails too.
 */
#include "kdl/kdl.hpp"

#include "readers.hpp"

namespace kdl {

common::Result<std::vector<Node>, ParseError> parse(std::string_view text, Version version) {
  switch (version) {
    case Version::V1:
      return detail::read_v1(text);
    case Version::V2:
      return detail::read_v2(text);
  }
  return detail::read_v2(text);
}

common::Result<Piece, ParseError> parse_piece(std::string_view text, std::size_t begin,
                                              std::size_t end, PieceStart start) {
  if (begin > end || end > text.size()) {
    return ParseError{ErrorKind::UnexpectedEof, text.size(), 0};
  }
  // Trimming to `end` but not at `begin` keeps every offset relative to the whole text.
  return detail::read_v2_piece(text.substr(0, end), begin, start, end < text.size());
}

common::Result<std::vector<Node>, ParseError> parse(std::string_view text) {
  auto v2 = detail::read_v2(text);
  if (v2.ok()) {
    return v2;
  }
  auto v1 = detail::read_v1(text);
  if (v1.ok()) {
    return v1;
  }
  return v2;
}

}  // namespace kdl
