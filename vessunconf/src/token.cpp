#include "vessunconf/token.hpp"

namespace vessunconf {

std::string_view token_kind_name(TokenKind kind) {
  switch (kind) {
    case TokenKind::Identifier:
      return "Identifier";
    case TokenKind::Number:
      return "Number";
    case TokenKind::StringQuoted:
      return "StringQuoted";
    case TokenKind::StringRaw:
      return "StringRaw";
    case TokenKind::StringBare:
      return "StringBare";
    case TokenKind::Boolean:
      return "Boolean";
    case TokenKind::LBrace:
      return "LBrace";
    case TokenKind::RBrace:
      return "RBrace";
    case TokenKind::LBracket:
      return "LBracket";
    case TokenKind::RBracket:
      return "RBracket";
    case TokenKind::Semicolon:
      return "Semicolon";
    case TokenKind::OpEq:
      return "OpEq";
    case TokenKind::OpNeq:
      return "OpNeq";
    case TokenKind::OpRegex:
      return "OpRegex";
    case TokenKind::OpNotRegex:
      return "OpNotRegex";
    case TokenKind::OpIn:
      return "OpIn";
    case TokenKind::Match:
      return "Match";
    case TokenKind::Snippet:
      return "Snippet";
    case TokenKind::InterpStart:
      return "InterpStart";
    case TokenKind::InterpEnd:
      return "InterpEnd";
    case TokenKind::Comment:
      return "Comment";
    case TokenKind::TrailingComment:
      return "TrailingComment";
    case TokenKind::EOF_:
      return "EOF";
  }
  // Reached only with a value that matches no enumerator above. The switch has no default label,
  // so a compiler can warn when a new kind lacks its case.
  return "EOF";
}

std::string to_string(const ParseError& error) {
  return "Parse error at line " + std::to_string(error.line) + ", column " +
         std::to_string(error.column) + ": " + error.message;
}

}  // namespace vessunconf
