#pragma once

// Which texts can stand where the language reads a name: a directive name,
// a match or snippet name. The printer writes names as they are stored, so a
// writer checks a name it did not make itself before storing it.

#include <string_view>

namespace vessunconf {

// True when the lexer reads the whole text back as one `Identifier` token
// with that same text: a Unicode letter first, then letters, numerals, "-"
// and "_", and not one of the keywords. False for anything else, an empty
// text and text that is not valid UTF-8 included.
bool is_identifier(std::string_view text);

}  // namespace vessunconf
