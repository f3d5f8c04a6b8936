#pragma once

// Prompts on the controlling terminal, whatever the standard streams are
// redirected to.

#include <string_view>

#include "common/result.hpp"
#include "common/secret.hpp"

namespace common::terminal {

// Writes prompt to /dev/tty, reads one line from it with echo off and writes
// a line end; the text comes without its line end. The terminal's mode is
// restored on every way out. The error is os_error_text (no terminal, mode
// not readable or settable) or "unexpected end of file" when input ends
// before a line end. The interrupt and quit characters (Ctrl+C, Ctrl+\)
// restore the mode and then end the process by SIGINT or SIGQUIT, as they
// would have without the prompt. On Windows the prompt goes to CONOUT$ and
// the line comes from CONIN$ as UTF-16, with echo and line input off; Ctrl+C
// restores the mode, raises the console's Ctrl+C event and gives the error
// "interrupted".
Result<Secret> read_hidden_line(std::string_view prompt);

}  // namespace common::terminal
