#pragma once

// Expected error texts across systems. The tests' expectations carry the
// POSIX texts of the failures they provoke; Windows reports the same failures
// with errors of its own, and sometimes with one of two (a missing file and a
// file in a missing directory), so an expectation stands there for each of
// its Windows wordings.

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/platform.hpp"
#include "common/system.hpp"

namespace common::testing {

// The texts `expected` may take on this system: itself on POSIX systems.
inline std::vector<std::string> texts_here(const std::string& expected) {
#ifdef _WIN32
  using common::system::error_text;
  // Each POSIX text with the wordings of the same failure there: Windows'
  // own errors, and the C runtime's errno where a failure comes through it.
  const std::pair<std::string_view, std::vector<std::string>> kTexts[] = {
      // File not found, path not found.
      {"No such file or directory (os error 2)", {error_text(2), error_text(3)}},
      // Access denied; reading a directory through the C runtime.
      {"Is a directory (os error 21)", {error_text(5), common::os_error_text(EINVAL)}},
      {"Permission denied (os error 13)", {error_text(5)}},
      // Path not found, directory name invalid.
      {"Not a directory (os error 20)", {error_text(3), error_text(267)}},
      {"Invalid or incomplete multibyte or wide character (os error 84)",
       {common::os_error_text(EILSEQ)}},
  };
  for (const auto& [posix, wordings] : kTexts) {
    const auto at = expected.find(posix);
    if (at == std::string::npos) {
      continue;
    }
    std::vector<std::string> texts;
    for (const std::string& wording : wordings) {
      std::string text = expected;
      texts.push_back(text.replace(at, posix.size(), wording));
    }
    return texts;
  }
#endif
  return {expected};
}

// Whether actual is expected as this system words it.
inline bool is_text_here(const std::string& actual, const std::string& expected) {
  for (const std::string& text : texts_here(expected)) {
    if (actual == text) {
      return true;
    }
  }
  return false;
}

}  // namespace common::testing
