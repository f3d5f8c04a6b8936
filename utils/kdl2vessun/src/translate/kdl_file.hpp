#pragma once

// Reading one KDL file, with the program's own wording of every parse error.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "kdl/kdl.hpp"

namespace kdl2vessun {

// The file's top-level nodes. The error is the system's text of a read
// failure, "stream did not contain valid UTF-8", or a parse message.
common::Result<std::vector<kdl::Node>> read_kdl_file(const std::string& path);

// The same for text already in memory.
common::Result<std::vector<kdl::Node>> read_kdl_text(std::string_view text);

// The message for a reader error in that text, e.g. "Expected value near \"x\"".
std::string parse_error_message(std::string_view text, const kdl::ParseError& error);

// The "near" part of a parse message: up to 50 bytes from the offset, escaped
// and in double quotes, or "<end or out of bounds>".
std::string error_excerpt(std::string_view text, std::size_t offset);

// Appends one character as messages show it: \t \r \n, \\ \' \", printable
// ASCII unchanged, everything else as \u{hex}.
void append_escaped_character(char32_t c, std::string& out);

// The whole text with every character escaped that way, so that a message
// quoting it stays on one line; a byte that starts no character is shown by
// its value.
std::string escaped_text(std::string_view text);

}  // namespace kdl2vessun
