#pragma once

#include <cstddef>
#include <optional>

#include "common/result.hpp"
#include "common/secret.hpp"

namespace passwd {

// Reads passwords from a descriptor one line at a time, so memory stays the
// same whatever the input's length. Every byte read is wiped when it is no
// longer needed.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // The next line without its LF, and without a CR before that LF; a last
  // line without LF keeps every byte. Nothing at the end of input. A closed
  // descriptor is a read error, not an empty input: a script that builds a
  // credentials file must not get an empty one. The error is os_error_text
  // or the text for a line that is not UTF-8.
  common::Result<std::optional<common::Secret>> next_line();

 private:
  // Refills the buffer; false at the end of input.
  common::Result<bool> fill();

  int fd_;
  char buffer_[4096] = {};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

}  // namespace passwd
