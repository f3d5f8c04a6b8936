#include "vessunconf/parser.hpp"

#include <string>

#include "parser_state.hpp"

namespace vessunconf {

namespace detail {

namespace {

// Each level of nesting costs a few stack frames (block, statement,
// directive); the bound keeps hostile input far from the stack limit even in
// sanitizer builds, whose frames are several times larger, while no real
// configuration comes near it.
constexpr std::size_t kMaxNestingDepth = 1000;

bool is_host_word(TokenKind kind) {
  switch (kind) {
    case TokenKind::Identifier:
    case TokenKind::Number:
    case TokenKind::StringRaw:
    case TokenKind::StringBare:
    case TokenKind::Boolean:
      return true;
    default:
      return false;
  }
}

// The kinds after which a further host word keeps a header going.
bool continues_header(TokenKind kind) {
  return is_host_word(kind) || kind == TokenKind::RBracket || kind == TokenKind::Match ||
         kind == TokenKind::Snippet;
}

}  // namespace

bool Parser::enter_block() {
  if (depth_ >= kMaxNestingDepth) {
    return false;
  }
  ++depth_;
  return true;
}

// The look-ahead's state after its first token is only the token index and
// the inside-brackets flag, so one backward pass gives the verdict for every
// start at once; scanning afresh from each statement would cost quadratic
// time on a long run of word-only directives. A scan never passes a "{", so
// the pass covers only the tokens from `first` to the next "{", and the
// statements that start before that "{" share it.
void Parser::compute_host_verdicts(std::size_t first) {
  const std::size_t n = tokens_.size();
  std::size_t end = first;
  while (end < n && tokens_[end].kind != TokenKind::LBrace) {
    ++end;
  }
  if (host_verdicts_.size() < n + 1) {
    host_verdicts_.resize(n + 1);
  }
  // At the "{" the verdict is "host block" whatever the flag; off the end
  // of the list it is not.
  host_verdicts_[end] = end < n ? 3 : 0;
  look_ahead_hit_end_ = look_ahead_hit_end_ || end >= n;
  const auto verdict = [&](std::size_t k, bool flag) {
    return (host_verdicts_[k] >> (flag ? 1 : 0)) & 1;
  };
  for (std::size_t k = end; k-- > first + 1;) {
    const TokenKind kind = tokens_[k].kind;
    std::uint8_t bits = 0;
    for (int flag = 0; flag < 2; ++flag) {
      bool host = false;
      switch (kind) {
        case TokenKind::LBracket:
          host = verdict(k + 1, true);
          break;
        case TokenKind::RBracket:
          host = verdict(k + 1, false);
          break;
        case TokenKind::Semicolon:
          host = verdict(k + 1, flag != 0);
          break;
        default:
          if (flag != 0) {
            host = verdict(k + 1, true);
          } else if (!continues_header(tokens_[k - 1].kind) || is_host_word(kind)) {
            host = verdict(k + 1, false);
          }
          break;
      }
      bits = static_cast<std::uint8_t>(bits | (host ? 1 << flag : 0));
    }
    host_verdicts_[k] = bits;
  }
  verdicts_first_ = first;
  verdicts_end_ = end;
}

bool Parser::is_host_header() {
  if (pos_ >= tokens_.size()) {
    return false;
  }
  if (tokens_[pos_].kind == TokenKind::LBrace) {
    return true;
  }
  if (host_verdicts_.empty() || pos_ < verdicts_first_ || pos_ >= verdicts_end_) {
    compute_host_verdicts(pos_);
  }
  // The first token clears the flag unless it opens brackets.
  const int flag = tokens_[pos_].kind == TokenKind::LBracket ? 1 : 0;
  return ((host_verdicts_[pos_ + 1] >> flag) & 1) != 0;
}

ParseError error_at(const Token& token, std::string message) {
  return ParseError{std::move(message), token.line, token.column};
}

namespace {

// A block's or document's statements with their two per-index maps.
struct Body {
  std::vector<Statement>& statements;
  BlankLineMap& blank_lines;
  TrailingCommentMap& trailing_comments;
};

// The error builders are cold and kept out of line, off the recursive path.
[[gnu::noinline]] ParseError unexpected_token(const Token& token) {
  return error_at(token, "Unexpected token " + std::string(token_kind_name(token.kind)) +
                             ", expected 'match', 'identifier', '[', '@', 'number' or '*'");
}

[[gnu::noinline]] ParseError too_deep(const Token& token) {
  return error_at(
      token, "Blocks are nested more than " + std::to_string(kMaxNestingDepth) + " levels deep");
}

[[gnu::noinline]] ParseError expected_kind(const Token& token, TokenKind expected) {
  return error_at(token, "Expected " + std::string(token_kind_name(expected)) + ", got " +
                             std::string(token_kind_name(token.kind)));
}

// Appends the current Comment token as a comment line and consumes it.
void append_comment_line(Parser& parser, std::vector<Statement>& statements) {
  const Token& token = parser.current();
  auto& comment = statements.emplace_back().kind.emplace<statement::CommentLine>();
  Parser::copy_text(token, comment.text);
  comment.line = token.line;
  comment.column = token.column;
  parser.advance();
}

common::Result<std::string, ParseError> expect_identifier(Parser& parser) {
  if (!parser.at_kind(TokenKind::Identifier)) {
    return error_at(parser.current(),
                    "Expected identifier, got " + std::string(token_kind_name(parser.kind())));
  }
  std::string name(parser.text());
  parser.advance();
  return name;
}

// Takes a trailing comment after a statement, if there is one.
std::optional<std::string> take_trailing_comment(Parser& parser) {
  if (!parser.at_kind(TokenKind::TrailingComment)) {
    return std::nullopt;
  }
  std::string text = parser.take_text(parser.current());
  parser.advance();
  return text;
}

[[gnu::noinline]] void attach_trailing_comment(Parser& parser, Body& body, std::size_t index,
                                               std::optional<std::string>& field) {
  field = take_trailing_comment(parser);
  if (field) {
    body.trailing_comments.emplace(index, *field);
  }
}

// A new statement of that kind at the end of the body, to be filled in
// place: statements are large, and while one is read nothing else is
// appended to its body (nested blocks have bodies of their own).
template <class Kind>
Kind& emplace_statement(Body& body) {
  return body.statements.emplace_back().kind.template emplace<Kind>();
}

template <class Kind>
void append_with_comment(Parser& parser, Body& body, Kind statement) {
  statement.trailing_comment = take_trailing_comment(parser);
  if (statement.trailing_comment) {
    body.trailing_comments.emplace(body.statements.size(), *statement.trailing_comment);
  }
  body.statements.push_back(Statement{std::move(statement)});
}

// Moves a scratch list into its final place, allocated once.
template <class T>
void move_into(std::vector<T>& scratch, std::vector<T>& target) {
  // A long list is handed over whole: a copy at its exact size would hold
  // it twice at once, while the unused tail of the list it was read into is
  // address space that nothing touches.
  constexpr std::size_t kHandOverSize = 4096;
  if (target.empty() && scratch.size() >= kHandOverSize) {
    target.swap(scratch);
    return;
  }
  target.reserve(target.size() + scratch.size());
  for (T& item : scratch) {
    target.push_back(std::move(item));
  }
  scratch.clear();
}

}  // namespace

// Reading a text in pieces (pieces.cpp) cuts inside a block after a line
// that ends a statement, and relies on this being the whole list of tokens
// that, read next, would still go into that statement: its arguments, its
// block, its trailing comment. A production that lets a statement go on
// over another kind of token must add it here.
bool goes_on_with_statement(TokenKind kind) {
  return starts_argument(kind) || kind == TokenKind::LBrace || kind == TokenKind::TrailingComment;
}

namespace {

common::Result<Ok, ParseError> parse_directive(Parser& parser, Body& body) {
  const std::size_t index = body.statements.size();
  // A fresh statement already holds an empty directive, its first kind.
  auto& directive = std::get<statement::Directive>(body.statements.emplace_back().kind);
  Parser::copy_text(parser.current(), directive.name);
  directive.line = parser.current().line;
  directive.column = parser.current().column;
  parser.advance();
  auto args = parse_arguments(parser, directive.args);
  if (!args.ok()) {
    return args;
  }
  if (parser.at_kind(TokenKind::LBrace)) {
    auto block = parse_block(parser, directive.nested_block.emplace());
    if (!block.ok()) {
      return block;
    }
  }
  attach_trailing_comment(parser, body, index, directive.trailing_comment);
  return Ok{};
}

common::Result<Operator, ParseError> parse_operator(Parser& parser) {
  std::optional<Operator> op;
  switch (parser.kind()) {
    case TokenKind::OpEq:
      op = Operator::Eq;
      break;
    case TokenKind::OpNeq:
      op = Operator::Neq;
      break;
    case TokenKind::OpRegex:
      op = Operator::Regex;
      break;
    case TokenKind::OpNotRegex:
      op = Operator::NotRegex;
      break;
    case TokenKind::OpIn:
      op = Operator::In;
      break;
    case TokenKind::StringBare:
      // After an operand the lexer is in value context and reads "in" as a
      // bare string.
      if (parser.text() == "in") {
        op = Operator::In;
      }
      break;
    default:
      break;
  }
  if (!op) {
    return error_at(parser.current(), "Invalid operator");
  }
  parser.advance();
  return *op;
}

common::Result<Condition, ParseError> parse_condition(Parser& parser) {
  auto left = parse_operand(parser);
  if (!left.ok()) {
    return std::move(left).error();
  }
  auto op = parse_operator(parser);
  if (!op.ok()) {
    return std::move(op).error();
  }
  auto right = parse_operand(parser);
  if (!right.ok()) {
    return std::move(right).error();
  }
  Condition condition{
      .left = std::move(left).value(), .op = op.value(), .right = std::move(right).value()};
  std::visit(
      [&](const auto& operand) {
        condition.line = operand.line;
        condition.column = operand.column;
      },
      condition.left);
  return condition;
}

[[gnu::noinline]] common::Result<Ok, ParseError> parse_match_block(Parser& parser, Body& body) {
  statement::MatchBlock match;
  match.line = parser.current().line;
  match.column = parser.current().column;
  parser.advance();
  auto name = expect_identifier(parser);
  if (!name.ok()) {
    return std::move(name).error();
  }
  match.name = std::move(name).value();
  if (!parser.at_kind(TokenKind::LBrace)) {
    return expected_kind(parser.current(), TokenKind::LBrace);
  }
  parser.advance();
  for (;;) {
    // Comment lines inside a match block are not kept.
    while (parser.at_kind(TokenKind::Semicolon) || parser.at_kind(TokenKind::Comment)) {
      parser.advance();
    }
    if (parser.at_kind(TokenKind::RBrace)) {
      if (parser.depth() == 0) {
        parser.note_top_level_close();
      }
      parser.advance();
      break;
    }
    auto condition = parse_condition(parser);
    if (!condition.ok()) {
      return std::move(condition).error();
    }
    match.conditions.push_back(std::move(condition).value());
  }
  append_with_comment(parser, body, std::move(match));
  return Ok{};
}

[[gnu::noinline]] common::Result<Ok, ParseError> parse_snippet_block(Parser& parser, Body& body) {
  const std::size_t index = body.statements.size();
  auto& snippet = emplace_statement<statement::SnippetBlock>(body);
  snippet.line = parser.current().line;
  snippet.column = parser.current().column;
  parser.advance();
  auto name = expect_identifier(parser);
  if (!name.ok()) {
    return std::move(name).error();
  }
  snippet.name = std::move(name).value();
  auto block = parse_block(parser, snippet.nested_block);
  if (!block.ok()) {
    return block;
  }
  attach_trailing_comment(parser, body, index, snippet.trailing_comment);
  return Ok{};
}

[[gnu::noinline]] common::Result<Ok, ParseError> parse_bare_block(Parser& parser, Body& body) {
  auto& bare = emplace_statement<statement::BareBlock>(body);
  auto block = parse_block(parser, bare.block);
  if (!block.ok()) {
    return block;
  }
  bare.line = bare.block->line;
  bare.column = bare.block->column;
  // A comment after a bare block has nowhere to go and is dropped.
  take_trailing_comment(parser);
  return Ok{};
}

[[gnu::noinline]] common::Result<Ok, ParseError> parse_host_statement(Parser& parser, Body& body) {
  const std::size_t index = body.statements.size();
  auto& host = emplace_statement<statement::HostBlock>(body);
  auto result = parse_host_block(parser, host);
  if (!result.ok()) {
    return result;
  }
  attach_trailing_comment(parser, body, index, host.trailing_comment);
  return Ok{};
}

// Reads one batch, the comment lines before a statement and the statement,
// straight into the body.
common::Result<Ok, ParseError> parse_statement(Parser& parser, bool top_level, Body& body) {
  for (;;) {
    const Token& token = parser.current();
    switch (token.kind) {
      case TokenKind::Semicolon:
        parser.advance();
        continue;
      case TokenKind::Comment:
        append_comment_line(parser, body.statements);
        continue;
      case TokenKind::EOF_:
        if (top_level) {
          return Ok{};
        }
        return error_at(token, "Unexpected end of file, expected '}'");
      case TokenKind::RBrace:
        if (top_level) {
          return unexpected_token(token);
        }
        return Ok{};
      case TokenKind::LBrace:
        return parse_bare_block(parser, body);
      case TokenKind::Match:
        return parse_match_block(parser, body);
      case TokenKind::Snippet:
        return parse_snippet_block(parser, body);
      case TokenKind::Identifier:
        if (top_level && parser.is_host_header()) {
          return parse_host_statement(parser, body);
        }
        return parse_directive(parser, body);
      case TokenKind::Number:
      case TokenKind::StringBare:
      case TokenKind::Boolean:
      case TokenKind::LBracket:
        if (top_level && parser.is_host_header()) {
          return parse_host_statement(parser, body);
        }
        return unexpected_token(token);
      case TokenKind::StringQuoted:
      case TokenKind::StringRaw:
      case TokenKind::RBracket:
      case TokenKind::OpEq:
      case TokenKind::OpNeq:
      case TokenKind::OpRegex:
      case TokenKind::OpNotRegex:
      case TokenKind::OpIn:
      case TokenKind::InterpStart:
      case TokenKind::InterpEnd:
      case TokenKind::TrailingComment:
        return unexpected_token(token);
    }
    return unexpected_token(token);
  }
}

// One batch and its blank-line entry, under the index of its first element.
common::Result<Ok, ParseError> parse_batch(Parser& parser, bool top_level, Body& body) {
  const std::size_t blank = parser.blank_lines_before();
  const std::size_t first = body.statements.size();
  parser.open_batch(first);
  auto batch = parse_statement(parser, top_level, body);
  if (!batch.ok()) {
    return batch;
  }
  parser.close_batch(body.statements.size());
  if (body.statements.size() > first && blank != 0) {
    body.blank_lines.emplace(first, blank);
  }
  return Ok{};
}

}  // namespace

common::Result<Ok, ParseError> parse_batch_into(Parser& parser, Block& into, bool top_level) {
  Body body{into.statements, into.blank_lines, into.trailing_comments};
  return parse_batch(parser, top_level, body);
}

common::Result<Ok, ParseError> parse_block(Parser& parser, Block& block) {
  if (!parser.at_kind(TokenKind::LBrace)) {
    return expected_kind(parser.current(), TokenKind::LBrace);
  }
  if (!parser.enter_block()) {
    return too_deep(parser.current());
  }
  block.line = parser.current().line;
  block.column = parser.current().column;
  parser.advance();
  std::vector<Statement>& statements = parser.statement_scratch();
  statements.clear();
  Body body{statements, block.blank_lines, block.trailing_comments};
  while (!parser.at_kind(TokenKind::RBrace)) {
    auto batch = parse_batch(parser, false, body);
    if (!batch.ok()) {
      return std::move(batch).error();
    }
  }
  if (parser.depth() == 1) {
    parser.note_top_level_close();
  }
  parser.advance();
  move_into(statements, block.statements);
  parser.leave_block();
  return Ok{};
}

}  // namespace detail

namespace {

common::Result<Document, ParseError> parse_tokens(detail::Parser& parser,
                                                  bool at_document_start = true) {
  Document document;
  // The opening comment lines are kept without blank-line entries.
  while (at_document_start && parser.at_kind(TokenKind::Comment)) {
    detail::append_comment_line(parser, document.statements);
  }
  detail::Body body{document.statements, document.blank_lines, document.trailing_comments};
  while (!parser.at_kind(TokenKind::EOF_)) {
    auto batch = detail::parse_batch(parser, true, body);
    if (!batch.ok()) {
      return std::move(batch).error();
    }
  }
  return document;
}

}  // namespace

common::Result<Document, ParseError> parse_document(const TokenList& tokens) {
  detail::Parser parser(tokens);
  return parse_tokens(parser);
}

namespace detail {

common::Result<TopLevelRead, ParseError> parse_top_level(TokenList& tokens, bool at_document_start,
                                                         std::vector<Batch>* batches) {
  Parser parser(tokens);
  parser.record_batches(batches);
  auto document = parse_tokens(parser, at_document_start);
  if (!document.ok()) {
    return std::move(document).error();
  }
  return TopLevelRead{.document = std::move(document).value(),
                      .look_ahead_hit_end = parser.look_ahead_hit_end(),
                      .last_top_level_close = parser.last_top_level_close()};
}

}  // namespace detail

common::Result<Document, ParseError> parse_text(std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens.ok()) {
    return std::move(tokens).error();
  }
  detail::Parser parser(tokens.value());
  return parse_tokens(parser);
}

}  // namespace vessunconf
