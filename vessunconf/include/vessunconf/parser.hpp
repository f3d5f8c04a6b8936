#pragma once

#include "common/result.hpp"
#include "vessunconf/ast.hpp"
#include "vessunconf/lexer.hpp"
#include "vessunconf/token.hpp"

namespace vessunconf {

// Builds the document from a complete token list; stops at the first fault.
common::Result<Document, ParseError> parse_document(const TokenList& tokens);

// The same for a token list nobody reads afterwards: the tree takes over the
// texts of the tokens instead of copying them.
common::Result<Document, ParseError> parse_document(TokenList&& tokens);

// tokenize() then parse_document().
common::Result<Document, ParseError> parse_text(std::string_view text);

}  // namespace vessunconf
