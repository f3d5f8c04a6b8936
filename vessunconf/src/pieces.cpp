#include "vessunconf/pieces.hpp"

#include <algorithm>
#include <utility>

#include "lexer_resume.hpp"
#include "parser_state.hpp"

namespace vessunconf {

// Why a piece read alone gives what the whole text gives there.
//
// A cut is the line break after a line holding only "}". Suppose the reading
// of the whole text, token by token, arrives at the cut having just read that
// "}" as the token that closes a top-level statement's block. The lexer then
// holds only its position and the kind and line of that token: its other
// state lives within one token. The next token comes after this very line
// break, so it is neither a trailing comment nor read in value context
// whatever came before. The parser holds nothing between top-level
// statements but the look-ahead verdicts for word-only host headers. So a
// piece started at the cut in that state reads on as the whole text would.
//
// Whether that state holds is checked, not assumed. The first piece starts at
// the start of the text. A piece is read from a view that ends just after its
// closing "}". Every scan of the lexer that could look past a byte (quoted
// and raw strings, comments, bare words, a backslash's search for the line
// break) stops at or before the line feed in front of that "}", or else
// swallows the "}" itself; and the one-byte look after a "}" decides only
// between "}" and "}}", which the line break after it settles. So if the
// view's last token is that "}", every token of the piece is what the whole
// text has there. The parser reads one token at a time, except for the
// host-header look-ahead, which runs on to the next "{"; so if no look-ahead
// ran off the end of the piece, and the parser says that the piece's last
// token closed a top-level statement's block, every statement of the piece
// is what the whole text has there, and the whole-text reading arrives at
// the cut in the state above. A piece that fails a check is dropped, with
// every piece after it: a "}" line inside a raw or quoted string, a block
// still open, an unclosed "[" whose look-ahead runs over the "}", a word-only
// line before the cut. By induction over the pieces, when all of them
// succeed their statements, in order, are those of the whole text.

namespace {

// Whether a line break starts at `pos`: a line feed, or a carriage return
// and a line feed.
bool line_break_at(std::string_view text, std::size_t pos) {
  return pos < text.size() && (text[pos] == '\n' || (text[pos] == '\r' && pos + 1 < text.size() &&
                                                     text[pos + 1] == '\n'));
}

}  // namespace

std::vector<std::size_t> piece_cuts(std::string_view text, std::size_t count) {
  std::vector<std::size_t> cuts;
  if (count < 2) {
    return cuts;
  }
  const std::size_t size = text.size();
  // i × size / count without overflowing.
  const auto target = [&](std::size_t i) { return size / count * i + size % count * i / count; };
  std::size_t from = 0;
  std::size_t i = 1;
  while (i < count) {
    std::size_t pos = text.find("\n}", std::max(from, target(i)));
    while (pos != std::string_view::npos && !line_break_at(text, pos + 2)) {
      pos = text.find("\n}", pos + 2);
    }
    if (pos == std::string_view::npos) {
      break;
    }
    const std::size_t cut = pos + 2;
    // A piece after the last line break would hold nothing.
    if (cut + (text[cut] == '\r' ? 2 : 1) >= size) {
      break;
    }
    cuts.push_back(cut);
    from = cut;
    while (i < count && target(i) <= cut) {
      ++i;
    }
  }
  return cuts;
}

std::optional<Document> parse_piece(std::string_view text, const Piece& piece,
                                    const std::function<void(const TokenList&)>& on_tokens) {
  if (piece.begin > piece.end || piece.end > text.size()) {
    return std::nullopt;
  }
  const bool last = piece.end == text.size();
  if (!last && (piece.end < 2 || text[piece.end - 1] != '}' || text[piece.end - 2] != '\n' ||
                !line_break_at(text, piece.end))) {
    return std::nullopt;
  }
  detail::LexResume resume;
  if (piece.begin > 0) {
    // Just after the "}" at column 1 of the line that the cut ends.
    resume = {.offset = piece.begin,
              .line = piece.line,
              .column = 2,
              .previous_kind = TokenKind::RBrace,
              .previous_line = piece.line};
  }
  auto tokens = detail::tokenize_from(text.substr(0, piece.end), resume);
  if (!tokens.ok()) {
    return std::nullopt;
  }
  const std::vector<Token>& list = tokens.value().tokens;
  if (!last) {
    // The end of input sits right after the closing "}", which opens its line.
    if (list.size() < 2) {
      return std::nullopt;
    }
    const Token& end = list.back();
    const Token& closing = list[list.size() - 2];
    if (closing.kind != TokenKind::RBrace || closing.column != 1 || closing.line != end.line ||
        end.column != 2) {
      return std::nullopt;
    }
  }
  if (on_tokens) {
    on_tokens(tokens.value());
  }
  const std::size_t closing_index = list.size() - (last ? 1 : 2);
  auto parsed = detail::parse_top_level(tokens.value(), piece.begin == 0);
  if (!parsed.ok()) {
    return std::nullopt;
  }
  detail::TopLevelRead& read = parsed.value();
  if (!last && (read.look_ahead_hit_end || read.last_top_level_close != closing_index)) {
    return std::nullopt;
  }
  return std::move(read.document);
}

void append_document(Document& document, Document&& piece) {
  const std::size_t offset = document.statements.size();
  for (Statement& statement : piece.statements) {
    document.statements.push_back(std::move(statement));
  }
  for (const auto& [index, count] : piece.blank_lines) {
    document.blank_lines.emplace(index + offset, count);
  }
  for (auto& [index, comment] : piece.trailing_comments) {
    document.trailing_comments.emplace(index + offset, std::move(comment));
  }
}

}  // namespace vessunconf
