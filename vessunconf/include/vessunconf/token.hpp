#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessunconf {

enum class TokenKind : std::uint8_t {
  Identifier,
  Number,
  StringQuoted,
  StringRaw,
  StringBare,
  Boolean,
  LBrace,
  RBrace,
  LBracket,
  RBracket,
  Semicolon,
  OpEq,
  OpNeq,
  OpRegex,
  OpNotRegex,
  OpIn,
  Match,
  Snippet,
  InterpStart,
  InterpEnd,
  Comment,
  TrailingComment,
  EOF_,
};

// The kind's name as messages show it ("StringQuoted", "EOF").
std::string_view token_kind_name(TokenKind kind);

// A token's text, or none, with what its users read of an
// optional<string_view>, in 16 bytes where that takes 24: a token list is
// written once and read end to end twice for every piece of a text, and
// these bytes were a fifth of each token. The size takes 32 bits, as a
// text is lexed only below 4 GiB.
class TokenText {
 public:
  TokenText() = default;
  TokenText(std::nullopt_t) {}
  TokenText(std::string_view text)
      : data_(text.data()), size_(static_cast<std::uint32_t>(text.size())), engaged_(true) {}
  TokenText(const char* text) : TokenText(std::string_view(text)) {}
  TokenText(const std::optional<std::string_view>& text) {
    if (text) {
      *this = TokenText(*text);
    }
  }
  explicit operator bool() const { return engaged_; }
  std::string_view operator*() const { return std::string_view(data_, size_); }
  void reset() { *this = TokenText(); }
  friend bool operator==(const TokenText& a, const TokenText& b) {
    return a.engaged_ == b.engaged_ && *a == *b;
  }
  friend bool operator==(const TokenText& a, std::string_view b) { return a.engaged_ && *a == b; }

 private:
  const char* data_ = nullptr;
  std::uint32_t size_ = 0;
  bool engaged_ = false;
};

// Positions as in ast.hpp: 1-based line by line feeds, column in scalar values.
// The text views the lexed text, or for a quoted string whose escapes made
// it differ from its source, the token list's own copy: tokens live no
// longer than the text they were read from. Positions take 32 bits, as a
// text is lexed only below 4 GiB: a token list is the bulk of the memory
// while a large file is read.
struct Token {
  TokenText text;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // Whitespace or a line continuation came between this token and the one
  // before it (or the last silently skipped character).
  bool space_before = false;
  TokenKind kind = TokenKind::EOF_;
  bool operator==(const Token&) const = default;
};

// The one error of the configuration language, from the lexer and the parser.
struct ParseError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const ParseError&) const = default;
};

// "Parse error at line {}, column {}: {}".
std::string to_string(const ParseError& error);

}  // namespace vessunconf
