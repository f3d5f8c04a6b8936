#pragma once

// The reading state shared by the statement grammar and the readers of
// values, operands and host patterns.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "vessunconf/ast.hpp"
#include "vessunconf/lexer.hpp"
#include "vessunconf/token.hpp"

namespace vessunconf::detail {

using common::Ok;

class Parser {
 public:
  explicit Parser(const TokenList& tokens)
      : tokens_(tokens.tokens), blank_lines_(tokens.blank_lines) {}

  // The current token; the end-of-input token once the list is used up.
  const Token& current() const { return at(pos_); }
  // The token after the current one.
  const Token& next() const { return at(pos_ + 1); }
  TokenKind kind() const { return current().kind; }
  bool at_kind(TokenKind kind) const { return current().kind == kind; }
  // Moves past the current token; never past the end of input.
  void advance();
  // The text of the current token (empty for kinds without one).
  const std::string& text() const;
  std::size_t blank_lines_before() const {
    return pos_ < blank_lines_.size() ? blank_lines_[pos_] : 0;
  }

  // Whether the top-level statement starting at the current token is a
  // host block header.
  bool is_host_header();

  // Depth bookkeeping for parse_block; false when the block at the current
  // "{" would nest too deeply.
  bool enter_block();
  void leave_block() { --depth_; }

 private:
  const Token& at(std::size_t index) const;
  void compute_host_verdicts();

  const std::vector<Token>& tokens_;
  const std::vector<std::size_t>& blank_lines_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  // For each token index k (below the list size) and flag f, bit f says
  // whether the look-ahead, arriving at k after its first token with the
  // inside-brackets flag f, ends with "host block". Empty until first use.
  std::vector<std::uint8_t> host_verdicts_;
};

ParseError error_at(const Token& token, std::string message);

// "Expected LBrace, got X" at the current token unless it is "{".
common::Result<Block, ParseError> parse_block(Parser& parser);

common::Result<Value, ParseError> parse_value(Parser& parser);
common::Result<Operand, ParseError> parse_operand(Parser& parser);
// Reads the header and block of a host block; its trailing comment is left
// to the caller.
common::Result<statement::HostBlock, ParseError> parse_host_block(Parser& parser);

// Nothing when the text holds no "{{".
common::Result<std::optional<std::vector<StringPart>>, ParseError> split_interpolations(
    const std::string& text, std::size_t line, std::size_t column);

// The sixteen octets of an IPv6 address in its standard text form (no zone
// index, an optional dotted IPv4 tail), or nothing.
std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text);

}  // namespace vessunconf::detail
