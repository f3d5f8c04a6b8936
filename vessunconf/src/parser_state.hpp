#pragma once

// The reading state shared by the statement grammar and the readers of
// values, operands and host patterns.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "vessunconf/ast.hpp"
#include "vessunconf/lexer.hpp"
#include "vessunconf/pieces.hpp"
#include "vessunconf/token.hpp"

namespace vessunconf::detail {

using common::Ok;

// Reading a text in pieces (pieces.cpp) relies on the parser holding nothing
// between top-level statements but the host-header look-ahead verdicts, and
// between the statements of a block nothing but those read so far (so that
// the rest of a top-level block reads as a bare block's body); on that
// look-ahead, which runs only at the top level, being the only read past the
// current statement; on a statement of a block ending at any token but those
// goes_on_with_statement() names; and on look_ahead_hit_end() and
// last_top_level_close() telling when a piece did not read as it does inside
// the whole text. State kept across statements must be checked there too.
//
// The formatter's read-back (reads_alike() in pieces.cpp) takes two token
// lists that agree in every token's kind, text and space_before to read
// alike, and parses only one of them: what the parser builds, whether it
// fails, and what it tells a piece's checks must depend on those three
// alone. Positions are only copied into the tree and into errors, blank-line
// counts only into the blank-line maps, and the parser leaves the tokens as
// they were. A production that decides anything by a token's line, column
// or the blank lines before it breaks the read-back, and must be told there.
// Where the lists differ it parses one batch (the comment lines before a
// statement and the statement) of a block's body alone, seek()ing to it:
// between two statements of a block the parser holds nothing that the
// statement read next depends on but its depth, and a statement takes in
// no token that is not its own but by the host-header look-ahead (at the
// top level only) and by goes_on_with_statement(). Every LBrace and RBrace
// a production takes must pair up inside its statement.
class Parser {
 public:
  explicit Parser(const TokenList& tokens)
      : tokens_(tokens.tokens),
        token_count_(tokens.tokens.size()),
        blank_lines_(tokens.blank_lines.data()),
        blank_line_count_(tokens.blank_lines.size()) {}

  // The current token; the end-of-input token once the list is used up.
  // Inline with the sizes kept, as the readers ask for it at every step.
  const Token& current() const { return at(pos_); }
  // The token after the current one.
  const Token& next() const { return at(pos_ + 1); }
  TokenKind kind() const { return current().kind; }
  bool at_kind(TokenKind kind) const { return current().kind == kind; }
  // Moves past the current token; never past the end of input.
  void advance() {
    if (pos_ < token_count_ && tokens_[pos_].kind != TokenKind::EOF_) {
      ++pos_;
    }
  }
  // The text of the current token (empty for kinds without one).
  std::string_view text() const {
    const Token& token = current();
    return token.text ? *token.text : std::string_view();
  }
  // The text of a token, for keeping in the tree.
  static std::string take_text(const Token& token) {
    return token.text ? std::string(*token.text) : std::string();
  }
  // The same into a string of the tree, copied once rather than built and
  // moved there.
  static void copy_text(const Token& token, std::string& out) {
    if (token.text) {
      out.assign(*token.text);
    }
  }
  std::size_t blank_lines_before() const {
    return pos_ < blank_line_count_ ? blank_lines_[pos_] : 0;
  }
  // How many tokens from the current one on start an argument, the first
  // one aside only those with space before them: as many values as the
  // directive's arguments can hold, unless a bracket or a dotted number
  // takes in more tokens than that.
  std::size_t arguments_ahead() const;

  // Whether the top-level statement starting at the current token is a
  // host block header.
  bool is_host_header();

  // Depth bookkeeping for parse_block; false when the block at the current
  // "{" would nest too deeply.
  bool enter_block();
  void leave_block() { --depth_; }
  // Blocks entered and not yet left.
  std::size_t depth() const { return depth_; }

  // What a reading of one piece of a longer text must know to tell whether
  // the piece read as it would inside the whole: whether a host-header
  // look-ahead ran off the end of the list, and the index of the last "}"
  // that closed a top-level statement (set by note_top_level_close() at the
  // current token).
  bool look_ahead_hit_end() const { return look_ahead_hit_end_; }
  std::optional<std::size_t> last_top_level_close() const { return last_top_level_close_; }
  void note_top_level_close() { last_top_level_close_ = pos_; }

  // Where each batch read lies (parse_batch() notes them), for the
  // read-back that parses only the batches that changed.
  void record_batches(std::vector<Batch>* batches) { batches_ = batches; }
  // A batch starts at the current token; its first statement goes to index
  // `first` of its list.
  void open_batch(std::size_t first) {
    if (batches_ == nullptr) {
      return;
    }
    batches_->push_back(
        Batch{.begin = static_cast<std::uint32_t>(pos_),
              .parent = open_batches_.empty() ? Batch::kNoBatch : open_batches_.back(),
              .depth = static_cast<std::uint32_t>(depth_),
              .first = static_cast<std::uint32_t>(first)});
    open_batches_.push_back(static_cast<std::uint32_t>(batches_->size() - 1));
  }
  // The innermost open batch ended before the current token, its list then
  // `size` statements long.
  void close_batch(std::size_t size) {
    if (batches_ == nullptr) {
      return;
    }
    Batch& batch = (*batches_)[open_batches_.back()];
    batch.end = static_cast<std::uint32_t>(pos_);
    batch.count = static_cast<std::uint32_t>(size - batch.first);
    open_batches_.pop_back();
  }

  // Reading goes on at token `pos`, `depth` blocks deep: as between two
  // statements of a block, which is all the state the parser has there.
  void seek(std::size_t pos, std::size_t depth) {
    pos_ = pos;
    depth_ = depth;
  }
  std::size_t position() const { return pos_; }

  // Reusable lists that collect the statements of the body being read at
  // the current depth, so that each final list is allocated once at its
  // exact size instead of growing step by step.
  std::vector<Statement>& statement_scratch() {
    while (statement_scratch_.size() <= depth_) {
      statement_scratch_.emplace_back();
    }
    return statement_scratch_[depth_];
  }

 private:
  const Token& at(std::size_t index) const {
    // A list that lacks its end-of-input token still ends.
    return index < token_count_ ? tokens_[index] : end_of_input_;
  }
  void compute_host_verdicts(std::size_t first);

  const std::vector<Token>& tokens_;
  std::size_t token_count_;
  const std::uint32_t* blank_lines_;
  std::size_t blank_line_count_;
  Token end_of_input_{};
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  // A deque, so that deeper levels can be added while shallower ones are
  // being filled.
  std::deque<std::vector<Statement>> statement_scratch_;
  // For each token index k in (verdicts_first_, verdicts_end_] and flag f,
  // bit f says whether the look-ahead, arriving at k after its first token
  // with the inside-brackets flag f, ends with "host block".
  std::vector<std::uint8_t> host_verdicts_;
  std::size_t verdicts_first_ = 0;
  std::size_t verdicts_end_ = 0;
  bool look_ahead_hit_end_ = false;
  std::optional<std::size_t> last_top_level_close_;
  std::vector<Batch>* batches_ = nullptr;
  // The records of the batches being read, outermost first.
  std::vector<std::uint32_t> open_batches_;
};

ParseError error_at(const Token& token, std::string message);

// Reads "{", the statements and "}" into `block`; "Expected LBrace, got X"
// at the current token unless it is "{".
common::Result<Ok, ParseError> parse_block(Parser& parser, Block& block);

// Reads one batch of a block's body, or `top_level` of the document, at the
// current token onto the end of `into`'s statements and maps.
common::Result<Ok, ParseError> parse_batch_into(Parser& parser, Block& into, bool top_level);

// Whether a token of that kind starts a directive argument.
inline bool starts_argument(TokenKind kind) {
  switch (kind) {
    case TokenKind::Number:
    case TokenKind::StringQuoted:
    case TokenKind::StringRaw:
    case TokenKind::StringBare:
    case TokenKind::Boolean:
    case TokenKind::LBracket:
    case TokenKind::InterpStart:
      return true;
    default:
      return false;
  }
}

// Reads a directive's arguments, from the current token on, into `args`.
common::Result<Ok, ParseError> parse_arguments(Parser& parser, std::vector<Value>& args);
common::Result<Operand, ParseError> parse_operand(Parser& parser);
// Reads the header and block of a host block into `result`; its trailing
// comment is left to the caller.
common::Result<Ok, ParseError> parse_host_block(Parser& parser, statement::HostBlock& result);

// The top-level statements of a token list, with what the reading saw
// beyond them (see Parser::look_ahead_hit_end()).
struct TopLevelRead {
  Document document;
  bool look_ahead_hit_end = false;
  std::optional<std::size_t> last_top_level_close;
};

// Whether a token that comes after a statement, on a later line, would still
// be read into it.
bool goes_on_with_statement(TokenKind kind);

// Reads top-level statements up to the end of the list, taking over the
// tokens' texts; the opening comment lines get no blank-line entries only at
// the start of a document.
common::Result<TopLevelRead, ParseError> parse_top_level(TokenList& tokens, bool at_document_start,
                                                         std::vector<Batch>* batches = nullptr);

// Nothing when the text holds no "{{".
common::Result<std::optional<std::vector<StringPart>>, ParseError> split_interpolations(
    std::string_view text, std::size_t line, std::size_t column);

// The sixteen octets of an IPv6 address in its standard text form (no zone
// index, an optional dotted IPv4 tail), or nothing.
std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text);

}  // namespace vessunconf::detail
