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
  const std::pair<std::string_view, std::vector<unsigned long>> kWindowsErrors[] = {
      {"No such file or directory (os error 2)", {2, 3}},  // file, path not found
      {"Is a directory (os error 21)", {5}},               // access denied
      {"Permission denied (os error 13)", {5}},
      {"Not a directory (os error 20)", {3, 267}},  // path not found, directory name invalid
  };
  // Failures of the C runtime keep their errno there, under another number.
  const std::pair<std::string_view, int> kRuntimeErrors[] = {
      {"Invalid or incomplete multibyte or wide character (os error 84)", EILSEQ},
  };
  for (const auto& [posix, number] : kRuntimeErrors) {
    if (const auto at = expected.find(posix); at != std::string::npos) {
      std::string text = expected;
      return {text.replace(at, posix.size(), common::os_error_text(number))};
    }
  }
  for (const auto& [posix, codes] : kWindowsErrors) {
    const auto at = expected.find(posix);
    if (at == std::string::npos) {
      continue;
    }
    std::vector<std::string> texts;
    for (unsigned long code : codes) {
      std::string text = expected;
      text.replace(at, posix.size(), common::system::error_text(code));
      texts.push_back(std::move(text));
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
