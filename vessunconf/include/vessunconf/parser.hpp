#pragma once

#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "vessunconf/ast.hpp"
#include "vessunconf/lexer.hpp"
#include "vessunconf/token.hpp"

namespace vessunconf {

// Builds the document from a complete token list; stops at the first fault.
// The tree owns copies of the texts the tokens view, so the list and the
// text it was read from may go once it is built.
common::Result<Document, ParseError> parse_document(const TokenList& tokens);

// tokenize() then parse_document().
common::Result<Document, ParseError> parse_text(std::string_view text);

// An address in its standard text form, as host patterns read the IPv6 ones
// and their dotted tails: four decimal octets without leading zeros, or
// hexadecimal groups with at most one "::" and an optional dotted IPv4 tail,
// without brackets or zone index. Nothing for any other text.
std::optional<IpAddress> parse_ipv4_text(std::string_view text);
std::optional<IpAddress> parse_ipv6_text(std::string_view text);

}  // namespace vessunconf
