#include "vessunconf/pieces.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lexer_resume.hpp"
#include "parser_state.hpp"

namespace vessunconf {

// Why a piece read alone gives what the whole text gives there.
//
// Every cut is a line break, and a piece is read from the cut before it (its
// line break included) to just past the line break of the cut after it.
// Suppose the reading of the whole text, token by token, arrives at a cut in
// one of two states: having just read the "}" that closes a top-level
// statement's block (a top-level cut), or having just read the last token of
// a statement of a top-level block that goes on (a cut inside a block). The
// lexer then holds only its position and the kind and line of the last
// token that was not a comment: its other state lives within one token. Its
// next skip starts at the cut's line break and passes it, so the next token
// is not a trailing comment, and is read in value context only if a
// character the lexer drops comes first and that kind opens value context:
// a "}" does not, and the last token before a cut inside a block must be one
// that does, as a word does, which the piece after the cut takes it for.
// The parser holds nothing
// between top-level statements but the look-ahead verdicts for word-only
// host headers, and inside a block nothing but the statements read so far
// and their maps. So a piece started at the cut in that state reads on as
// the whole text would: at a top-level cut as the start of a document whose
// opening comment lines are not special, inside a block as a bare block's
// body whose "{" is made up (the "}" that closes it is the real block's, and
// a comment after it the real statement's).
//
// Whether that state holds at a piece's end is checked, not assumed. The
// first piece starts at the start of the text. A piece is read from a view
// that ends just after its end cut's line break. Only quoted and raw strings
// take a line break into a token, and then the view ends inside one; any
// other token ends before it, and then the skip before the end of input
// passes it, which that end-of-input token records as space before it. A
// skip passes a line break as a line continuation only after a backslash on
// the same line, which the piece's last line must not have where one could
// begin. So if the end of input has space before it and the last line holds
// no such backslash, every token of the piece is what the whole text has
// there, and the whole text's next token comes after the line break. Then:
//
// - At a top-level cut the view's last token must be the "}" that the parser
//   says closed a top-level statement's block.
// - At a cut inside a block the view's last token that is not a comment
//   must open value context, and a "}" is made up after the view's last
//   token; it must be the one that closes a top-level statement's block (a
//   directive's, host block's or snippet's, or the made-up bare block of a
//   piece that began inside the block), which it does only if the parser
//   had just ended a statement of that block, or was in a directive that
//   ends at any token but the few that go on with a statement (parser.cpp's
//   goes_on_with_statement()). So the next piece must not start with one of
//   those; given that, the whole text's statement ended there too.
// - The parser reads one token at a time, except for the host-header
//   look-ahead, which runs on to the next "{"; no look-ahead may run off the
//   end of the piece.
//
// A piece that fails a check is dropped, with every piece after it: a "}"
// line inside a raw or quoted string, a block still open or nested deeper
// than the cut says, an unclosed "[" whose look-ahead runs over the "}", a
// word-only line before the cut. By induction over the pieces, when all of
// them succeed their statements, in order, are those of the whole text.

namespace {

// The length of the line break at `pos`: a line feed, or a carriage return
// and a line feed; 0 when none starts there.
std::size_t line_break_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) {
    return 0;
  }
  if (text[pos] == '\n') {
    return 1;
  }
  return text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a backslash of the line could begin a line continuation: only
// blanks (any byte of a non-ASCII character counted as one), perhaps a
// comment, then the line's end or a carriage return after it.
bool may_continue(std::string_view line) {
  for (std::size_t at = line.find('\\'); at != std::string_view::npos;
       at = line.find('\\', at + 1)) {
    std::size_t p = at + 1;
    while (p < line.size() && (is_blank(line[p]) || line[p] == '\v' || line[p] == '\f' ||
                               static_cast<unsigned char>(line[p]) >= 0x80)) {
      ++p;
    }
    if (p == line.size() || line[p] == '#' || line[p] == '\r') {
      return true;
    }
  }
  return false;
}

// Whether an indented line starts with a word that the lexer reads as a
// directive's name or a keyword after a line break, never as a value.
bool starts_with_name(std::string_view line) {
  std::size_t p = 0;
  while (p < line.size() && is_blank(line[p])) {
    ++p;
  }
  if (p == 0 || p == line.size() || !is_letter(line[p])) {
    return false;
  }
  std::size_t end = p;
  while (end < line.size() && (is_letter(line[end]) || (line[end] >= '0' && line[end] <= '9') ||
                               line[end] == '-' || line[end] == '_')) {
    ++end;
  }
  const std::string_view word = line.substr(p, end - p);
  return (end == line.size() || is_blank(line[end]) || line[end] == '\r') && word != "true" &&
         word != "false" && word != "in";
}

// Whether the block opened on this line may be cut: not a bare block, not a
// match block.
bool splittable_header(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] != '{' &&
         !(line.substr(first, 5) == "match" &&
           (first + 5 == line.size() || is_blank(line[first + 5])));
}

// The bytes at which the cut rule's scan has something to do.
constexpr std::array<bool, 256> kScanStop = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("\"#\\{}[];\r\n")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}();

// The first byte of `data` in [pos, size) at which the cut rule's scan has
// something to do, or `size`. Most bytes are letters, digits and blanks, so
// sixteen are passed at once where the processor compares them so.
std::size_t next_scan_stop(const char* data, std::size_t pos, std::size_t size) {
#if defined(__SSE2__)
  const auto same = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  for (; pos + 16 <= size; pos += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    // Setting 0x20 folds "[" into "{" and "]" into "}"; clearing 0x01
    // folds "#" into '"'.
    const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    const __m128i paired = _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xFE)));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(same(folded, '{'), same(folded, '}')),
                     _mm_or_si128(same(paired, '"'), same(bytes, '\\'))),
        _mm_or_si128(same(bytes, ';'), _mm_or_si128(same(bytes, '\r'), same(bytes, '\n'))));
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (marks != 0) {
      return pos + static_cast<std::size_t>(std::countr_zero(marks));
    }
  }
#endif
  while (pos < size && !kScanStop[static_cast<unsigned char>(data[pos])]) {
    ++pos;
  }
  return pos;
}

// Counts braces outside strings and comments as the lexer reads them in the
// usual cases, line by line; where it is wrong a piece fails its check.
class CutScan {
 public:
  // From `begin`, the start of the text or of the line after a closing
  // line, where the reader is taken to be at the top level; the next cut at
  // `target` or after.
  CutScan(std::string_view text, std::size_t piece_size, std::size_t target, std::size_t begin)
      : text_(text), piece_size_(piece_size), target_(target), line_start_(begin) {}

  // Appends the cuts up to the end of the first closing line that ends at
  // `stop` or after; returns where the cut after them may come.
  std::size_t run(std::size_t stop, std::vector<Cut>& cuts) {
    const std::size_t size = text_.size();
    const char* const data = text_.data();
    for (std::size_t pos = line_start_; pos < size; ++pos) {
      pos = next_scan_stop(data, pos, size);
      if (pos == size) {
        break;
      }
      const char c = data[pos];
      if (c == '\n') {
        // Stops where it read a closing line, in a state it knows.
        if (end_line(pos, cuts) && pos >= stop) {
          return target_;
        }
        continue;
      }
      switch (mode_) {
        case Mode::Quoted:
          if (c == '"') {
            mode_ = Mode::Code;
          } else if (c == '\\' && pos + 1 < size && data[pos + 1] != '\n') {
            ++pos;
          }
          continue;
        case Mode::Raw:
          if (c == '"') {
            mode_ = Mode::Code;
          }
          continue;
        case Mode::Comment:
          continue;
        case Mode::Code:
          break;
      }
      special_ = true;
      switch (c) {
        case '"':
          mode_ = raw_string_at(pos) ? Mode::Raw : Mode::Quoted;
          break;
        case '#':
          mode_ = Mode::Comment;
          break;
        case '{':
          if (pos + 1 < size && data[pos + 1] == '{') {
            ++pos;
          } else if (++depth_ == 1) {
            const std::size_t feed = text_.find('\n', pos);
            splittable_ = splittable_header(text_.substr(
                line_start_, (feed == std::string_view::npos ? size : feed) - line_start_));
          }
          break;
        case '}':
          if (pos + 1 < size && data[pos + 1] == '}') {
            ++pos;
          } else if (depth_ > 0) {
            --depth_;
          }
          break;
        case '\r':
          // Only a carriage return before a line feed ends nothing early.
          special_ = pos + 1 >= size || data[pos + 1] != '\n';
          break;
        default:
          break;
      }
    }
    line_start_ = size;
    return target_;
  }

  // Where the scan stopped: the start of the line after its last.
  std::size_t stopped() const { return line_start_; }

 private:
  enum class Mode { Code, Quoted, Raw, Comment };

  // Whether the '"' at `pos` opens a raw string: an "r" before it that
  // starts a token.
  bool raw_string_at(std::size_t pos) const {
    if (pos <= line_start_ || text_[pos - 1] != 'r') {
      return false;
    }
    return pos - 1 == line_start_ || is_blank(text_[pos - 2]) ||
           std::string_view("\",;[]{}").find(text_[pos - 2]) != std::string_view::npos;
  }

  // Takes the cut at the line break at `offset` when the piece before it is
  // long enough and the one after it would hold more than that line break.
  void offer(std::size_t offset, bool in_block, std::vector<Cut>& cuts) {
    if (offset < target_ || offset + line_break_at(text_, offset) >= text_.size()) {
      return;
    }
    cuts.push_back({offset, in_block});
    target_ = offset + piece_size_;
  }

  // At the line feed at `feed`, which ends the line from line_start_;
  // whether that line is a closing line.
  bool end_line(std::size_t feed, std::vector<Cut>& cuts) {
    const std::size_t end = feed > line_start_ && text_[feed - 1] == '\r' ? feed - 1 : feed;
    const std::string_view line = text_.substr(line_start_, end - line_start_);
    const bool in_string_before = start_mode_ == Mode::Quoted || start_mode_ == Mode::Raw;
    if (mode_ == Mode::Comment) {
      mode_ = Mode::Code;
    }
    const bool closing = !in_string_before && line == "}" && line_start_ > 0;
    if (closing) {
      depth_ = 0;
      after_statement_ = std::string_view::npos;
      offer(end, false, cuts);
    } else if (feed + 1 >= target_) {
      // Only near a cut is a line worth a closer look.
      const std::size_t first = line.find_first_not_of(" \t");
      if (after_statement_ != std::string_view::npos && first != std::string_view::npos &&
          !in_string_before && (line[first] == '#' || starts_with_name(line))) {
        offer(after_statement_, true, cuts);
      }
      // Blank lines may come between the statement and the cut's next line.
      if (!in_string_before && mode_ == Mode::Code && !special_ && first != 0 &&
          first != std::string_view::npos && start_depth_ == 1 && depth_ == 1 && splittable_) {
        after_statement_ = end;
      } else if (first != std::string_view::npos || in_string_before) {
        after_statement_ = std::string_view::npos;
      }
    } else {
      after_statement_ = std::string_view::npos;
    }
    line_start_ = feed + 1;
    start_mode_ = mode_;
    start_depth_ = depth_;
    special_ = false;
    return closing;
  }

  std::string_view text_;
  std::size_t piece_size_;
  std::size_t target_;
  Mode mode_ = Mode::Code;
  std::size_t depth_ = 0;
  bool splittable_ = false;
  // The line being read: where it starts, and the state there.
  std::size_t line_start_;
  Mode start_mode_ = Mode::Code;
  std::size_t start_depth_ = 0;
  // Something on it other than words and blanks, outside strings.
  bool special_ = false;
  // The end of the line before, when it ends a statement of a block.
  std::size_t after_statement_ = std::string_view::npos;
};

// The first cut after a closing line that lies at `from` or after and
// before `to`, or npos.
std::size_t closing_cut_in(std::string_view text, std::size_t from, std::size_t to) {
  const std::string_view span = text.substr(0, std::min(to, text.size()));
  std::size_t pos = span.find("\n}", from == 0 ? 0 : from - 1);
  while (pos != std::string_view::npos && line_break_at(text, pos + 2) == 0) {
    pos = span.find("\n}", pos + 2);
  }
  if (pos == std::string_view::npos || pos + 2 + line_break_at(text, pos + 2) >= text.size()) {
    return std::string_view::npos;
  }
  return pos + 2;
}

// The start of the line after the last closing line in [from, to), or `from`.
std::size_t after_closing_line(std::string_view text, std::size_t from, std::size_t to) {
  const std::string_view span = text.substr(from, to - from);
  for (std::size_t pos = span.rfind("\n}"); pos != std::string_view::npos;
       pos = pos == 0 ? std::string_view::npos : span.rfind("\n}", pos - 1)) {
    const std::size_t line_break = line_break_at(text, from + pos + 2);
    if (line_break != 0) {
      return from + pos + 2 + line_break;
    }
  }
  return from;
}

}  // namespace

std::vector<Cut> piece_cuts(std::string_view text, std::size_t piece_size, bool in_blocks) {
  std::vector<Cut> cuts;
  const std::size_t size = text.size();
  piece_size = std::max<std::size_t>(piece_size, 1);
  std::size_t target = piece_size;
  // Where the reader is at the top level, and nothing before was scanned.
  std::size_t scanned = 0;
  while (target < size) {
    // Most texts have a closing line soon after each target; only where none
    // comes within a piece's size are the lines scanned one by one for cuts
    // inside blocks.
    const std::size_t window = in_blocks ? target + piece_size + 2 : size;
    const std::size_t closing = closing_cut_in(text, target, window);
    if (closing != std::string_view::npos) {
      cuts.push_back({closing, false});
      target = closing + piece_size;
      continue;
    }
    if (!in_blocks) {
      break;
    }
    CutScan scan(text, piece_size, target, after_closing_line(text, scanned, target));
    target = scan.run(std::min(window, size), cuts);
    scanned = scan.stopped();
    if (scanned >= size) {
      break;
    }
    target = std::max(target, scanned);
  }
  return cuts;
}

std::optional<PieceTokens> lex_piece(std::string_view text, const Piece& piece) {
  if (piece.begin > piece.end || piece.end > text.size()) {
    return std::nullopt;
  }
  const bool last = piece.end == text.size();
  std::size_t view_end = piece.end;
  if (!last) {
    const std::size_t line_break = line_break_at(text, piece.end);
    const std::size_t line_start = text.rfind('\n', piece.end - (piece.end > 0 ? 1 : 0));
    const std::size_t from = line_start == std::string_view::npos ? 0 : line_start + 1;
    if (line_break == 0 || may_continue(text.substr(from, piece.end - from))) {
      return std::nullopt;
    }
    view_end += line_break;
  } else if (piece.ends_in_block) {
    return std::nullopt;
  }
  detail::LexResume resume;
  if (piece.after_cut) {
    if (line_break_at(text, piece.begin) == 0) {
      return std::nullopt;
    }
    // Before a top-level cut the last token is a "}"; before one inside a
    // block, a token after which text is a value, as a word is.
    resume = {.offset = piece.begin,
              .line = piece.line,
              .column = 1,
              .previous_kind = piece.starts_in_block ? TokenKind::Identifier : TokenKind::RBrace,
              .previous_line = piece.line};
  }
  auto lexed = detail::tokenize_from(text.substr(0, view_end), resume);
  if (!lexed.ok()) {
    return std::nullopt;
  }
  TokenList& tokens = lexed.value();
  std::vector<Token>& list = tokens.tokens;
  if (!last && !list.back().space_before) {
    return std::nullopt;
  }
  if (piece.ends_in_block) {
    // The next piece is read as after a word: so must the last token be
    // that is not a comment.
    auto last_token = std::find_if(list.rbegin() + 1, list.rend(), [](const Token& token) {
      return token.kind != TokenKind::Comment && token.kind != TokenKind::TrailingComment;
    });
    if (last_token == list.rend() || !detail::value_follows(last_token->kind)) {
      return std::nullopt;
    }
  }
  if (piece.starts_in_block) {
    list.insert(list.begin(), Token{.line = static_cast<std::uint32_t>(piece.line),
                                    .column = 1,
                                    .kind = TokenKind::LBrace});
    tokens.blank_lines.insert(tokens.blank_lines.begin(), 0);
  }
  if (piece.ends_in_block) {
    Token close = list.back();
    close.kind = TokenKind::RBrace;
    close.text.reset();
    list.insert(list.end() - 1, close);
    tokens.blank_lines.insert(tokens.blank_lines.end() - 1, 0);
  }
  return PieceTokens{.tokens = std::move(tokens),
                     .after_cut = piece.after_cut,
                     .starts_in_block = piece.starts_in_block,
                     .ends_in_block = piece.ends_in_block,
                     .last = last};
}

namespace {

// The checks of a piece's tokens that need no parse: after a made-up "{" no
// token that would go on with a statement before the cut, and before the end
// of a piece that is not the last the "}" that must close its last
// top-level statement (the made-up one, or the view's last token).
bool edges_hold(const PieceTokens& lexed) {
  const std::vector<Token>& list = lexed.tokens.tokens;
  if (lexed.starts_in_block && (list.size() < 2 || detail::goes_on_with_statement(list[1].kind))) {
    return false;
  }
  return lexed.last || (list.size() >= 2 &&
                        (lexed.ends_in_block || list[list.size() - 2].kind == TokenKind::RBrace));
}

}  // namespace

std::optional<PieceTree> parse_lexed_piece(PieceTokens& lexed, std::vector<Batch>* batches) {
  if (!edges_hold(lexed)) {
    return std::nullopt;
  }
  const std::vector<Token>& list = lexed.tokens.tokens;
  const std::size_t closing_index = list.size() - 2;
  // Where the made-up "{" is closed, and whether a comment follows there.
  std::size_t run_close = list.size();
  if (lexed.starts_in_block) {
    std::size_t depth = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (list[k].kind == TokenKind::LBrace) {
        ++depth;
      } else if (list[k].kind == TokenKind::RBrace && --depth == 0) {
        run_close = k;
        break;
      }
    }
  }
  auto parsed = detail::parse_top_level(lexed.tokens, !lexed.after_cut, batches);
  if (!parsed.ok()) {
    return std::nullopt;
  }
  detail::TopLevelRead& read = parsed.value();
  std::vector<Statement>& statements = read.document.statements;
  if (!lexed.last && (read.look_ahead_hit_end || read.last_top_level_close != closing_index)) {
    return std::nullopt;
  }
  PieceTree tree;
  if (lexed.ends_in_block) {
    const auto& kind = statements.back().kind;
    const auto* directive = std::get_if<statement::Directive>(&kind);
    const bool run_alone = lexed.starts_in_block && statements.size() == 1;
    if (!run_alone && !(directive != nullptr && directive->nested_block) &&
        !std::holds_alternative<statement::HostBlock>(kind) &&
        !std::holds_alternative<statement::SnippetBlock>(kind)) {
      return std::nullopt;
    }
    tree.last_open = !run_alone;
  }
  if (lexed.starts_in_block) {
    tree.run = std::move(*std::get<statement::BareBlock>(statements.front().kind).block);
    tree.run_closes = run_close != closing_index || !lexed.ends_in_block;
    if (tree.run_closes && run_close + 1 < list.size() &&
        list[run_close + 1].kind == TokenKind::TrailingComment) {
      tree.closing_comment = std::string(*list[run_close + 1].text);
    }
    statements.erase(statements.begin());
    BlankLineMap blank_lines;
    for (const auto& [index, count] : read.document.blank_lines) {
      if (index > 0) {
        blank_lines.emplace(index - 1, count);
      }
    }
    TrailingCommentMap trailing_comments;
    for (auto& [index, comment] : read.document.trailing_comments) {
      if (index > 0) {
        trailing_comments.emplace(index - 1, std::move(comment));
      }
    }
    read.document.blank_lines = std::move(blank_lines);
    read.document.trailing_comments = std::move(trailing_comments);
  }
  tree.document = std::move(read.document);
  return tree;
}

namespace {

bool same_token(const Token& x, const Token& y) {
  return x.kind == y.kind && x.space_before == y.space_before && x.text == y.text;
}

// The innermost batch that holds token `index`, or nothing. The batches
// come in the order they start, each before those inside it, so the last
// one to start at or before the token is it or lies inside it. The lists
// are compared from front to back, so each call asks for a token past the
// one before: `next` is the first batch that started after that one, and
// the walk goes on from there, a few batches a call, where a search from
// the start would take a mispredicted branch at every step.
const Batch* batch_holding(const std::vector<Batch>& batches, std::size_t index,
                           std::size_t& next) {
  while (next < batches.size() && batches[next].begin <= index) {
    ++next;
  }
  if (next == 0) {
    return nullptr;
  }
  const Batch* batch = &batches[next - 1];
  while (batch->end <= index) {
    if (batch->parent == Batch::kNoBatch) {
      return nullptr;
    }
    batch = &batches[batch->parent];
  }
  return batch;
}

const Block* block_held(const PieceTree& tree, const std::vector<Batch>& batches,
                        const Batch& batch, bool starts_in_block);

// The statements of `batch` in the tree read with those batches: a batch
// outside every block was read into the document's list, whose first
// statement was the run when the piece starts in a block. Nothing for
// the run's, which the tree holds apart.
std::optional<std::span<const Statement>> statements_of(const PieceTree& tree,
                                                        const std::vector<Batch>& batches,
                                                        const Batch& batch, bool starts_in_block) {
  const std::vector<Statement>* list = &tree.document.statements;
  std::size_t first = batch.first;
  if (batch.parent != Batch::kNoBatch) {
    const Block* holder = block_held(tree, batches, batches[batch.parent], starts_in_block);
    if (holder == nullptr) {
      return std::nullopt;
    }
    list = &holder->statements;
  } else if (starts_in_block) {
    if (first == 0) {
      return std::nullopt;
    }
    --first;
  }
  if (first + batch.count > list->size()) {
    return std::nullopt;
  }
  return std::span<const Statement>(list->data() + first, batch.count);
}

// The block that the statement of `batch` holds (the last of its
// statements, after the comment lines), or nothing.
const Block* block_held(const PieceTree& tree, const std::vector<Batch>& batches,
                        const Batch& batch, bool starts_in_block) {
  if (batch.parent == Batch::kNoBatch && starts_in_block && batch.first == 0) {
    return tree.run ? &*tree.run : nullptr;
  }
  const auto statements = statements_of(tree, batches, batch, starts_in_block);
  return statements && !statements->empty() ? nested_block(statements->back()) : nullptr;
}

}  // namespace

// Why the output reads as the input did. The lexing step has checked each
// text on its own, so what is left is parse_lexed_piece() on the two lists.
// The parser reads a token's kind, text and space before it to choose its
// productions, and its position and blank-line count only to copy them into
// the tree, its maps and its errors (parser_state.hpp states this where the
// productions are kept). With the same flags the made-up tokens at the edges
// are the same too ("{" has no text and no space before it, "}" takes the
// end of input's space before).
//
// So equal lists read alike. Where the lists part, the input's innermost
// batch that holds the place, inside a block, started at a token that the
// output has too, at the same distance back, with only equal tokens or
// batches already settled between: reading the output arrives there in the
// state the input's reading had, between two statements of the same blocks,
// which is nothing but the depth (parser_state.hpp). From there the output
// is read one batch, which must mean what the input's batch means; after it
// both lists go on from the ends of their batches, again between statements
// of the same block. A batch inside a block takes in whole blocks only, so
// the braces outside the batches pair up as the input's did, and no
// look-ahead reads a batch: it runs only from a top-level statement to the
// next "{", and a batch lies past the "{" of the block that holds it. A
// batch outside every block is read again only where the lists part past
// its first "{": the look-ahead from its statement, or from any before it,
// stops at that "{" at the latest, over tokens the lists share. The checks
// after the parse look at token kinds and indexes that the two lists share
// (edges_hold() reads the output's own, and the last "}" is checked
// on the output's reading where a top-level batch holds it), and at the
// kinds of the top-level statements, which the reading of each batch keeps.
// So the output parses, and its tree means what the input's does.
bool reads_alike(const PieceTokens& input, const PieceTree& tree, const std::vector<Batch>& batches,
                 const PieceTokens& output, const MeaningOptions& options) {
  if (input.after_cut != output.after_cut || input.starts_in_block != output.starts_in_block ||
      input.ends_in_block != output.ends_in_block || input.last != output.last) {
    return false;
  }
  if (!edges_hold(output)) {
    return false;
  }
  const std::vector<Token>& a = input.tokens.tokens;
  const std::vector<Token>& b = output.tokens.tokens;
  std::optional<detail::Parser> parser;
  Block reread;
  std::size_t i = 0;
  std::size_t j = 0;
  // The input's tokens before this are settled.
  std::size_t settled = 0;
  std::size_t next_batch = 0;
  for (;;) {
    while (i < a.size() && j < b.size() && same_token(a[i], b[j])) {
      ++i;
      ++j;
    }
    if (i == a.size() || j == b.size()) {
      return i == a.size() && j == b.size();
    }
    // A sorted block's statements are compared in their sorted order.
    if (options.sorted_blocks) {
      return false;
    }
    const Batch* batch = batch_holding(batches, i, next_batch);
    if (batch == nullptr || batch->begin < settled) {
      return false;
    }
    const std::optional<std::span<const Statement>> expected =
        statements_of(tree, batches, *batch, input.starts_in_block);
    // A batch outside every block is read again only past its first "{",
    // which every look-ahead that reaches it stops at.
    if (!expected || (batch->depth == 0 &&
                      std::none_of(a.begin() + batch->begin, a.begin() + i, [](const Token& token) {
                        return token.kind == TokenKind::LBrace;
                      }))) {
      return false;
    }
    if (!parser) {
      parser.emplace(output.tokens);
    }
    parser->seek(j - (i - batch->begin), batch->depth);
    reread.statements.clear();
    reread.blank_lines.clear();
    reread.trailing_comments.clear();
    if (!detail::parse_batch_into(*parser, reread, batch->depth == 0).ok() ||
        first_meaning_difference(*expected, reread.statements, options)) {
      return false;
    }
    // The "}" before the end must still close the last top-level statement.
    if (batch->depth == 0 && batch->end + 1 == a.size() && !output.last &&
        parser->last_top_level_close() != b.size() - 2) {
      return false;
    }
    i = batch->end;
    j = parser->position();
    settled = i;
  }
}

std::optional<PieceTree> parse_piece(std::string_view text, const Piece& piece) {
  auto tokens = lex_piece(text, piece);
  if (!tokens) {
    return std::nullopt;
  }
  return parse_lexed_piece(*tokens);
}

}  // namespace vessunconf
