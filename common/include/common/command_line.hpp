#pragma once

// Windows passes a program one command line, which the program splits into
// arguments again (CommandLineToArgvW and the C runtime agree on the rules).

#include <string>

namespace common {

// Appends arg to line, after a blank when line is not empty, so that it
// splits back into exactly arg: quoted when it is empty or has blanks or
// quotes, with backslashes doubled only where a quote follows them.
inline void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) {
    line += L' ';
  }
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace common
