/*
 * Splits the input into lines, taking one byte at a time from buffer_ and calling fill whenever
 * start_ has caught up with end_, so a line may span many reads. Each line is gathered in a
 * Secret, checked as UTF-8 and then freed of its line end. at_end_ stays set once the input has
 * ended, so a last line without LF is returned first and the next call finds nothing.
 */
#include "line_reader.hpp"

#include <unistd.h>

#include <cerrno>

#include "common/platform.hpp"
#include "common/utf8.hpp"

namespace passwd {

LineReader::~LineReader() { common::wipe(buffer_, sizeof buffer_); }

common::Result<bool> LineReader::fill() {
  common::wipe(buffer_, sizeof buffer_);
  start_ = 0;
  end_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n > 0) {
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      return false;
    }
    // A read interrupted by a signal is tried again; other errors go to the caller.
    if (errno != EINTR) {
      return common::Error{common::os_error_text(errno)};
    }
  }
}

common::Result<std::optional<common::Secret>> LineReader::next_line() {
  common::Secret line;
  bool ended_by_lf = false;
  while (!ended_by_lf) {
    if (start_ == end_) {
      if (at_end_) {
        break;
      }
      auto filled = fill();
      if (!filled.ok()) {
        return filled.error();
      }
      if (!filled.value()) {
        at_end_ = true;
        break;
      }
    }
    const char c = buffer_[start_++];
    if (c == '\n') {
      ended_by_lf = true;
    } else {
      line.push_back(c);
    }
  }
  // An empty line that had its LF is not the end: it goes on as an empty password.
  if (!ended_by_lf && line.empty()) {
    return std::optional<common::Secret>();
  }
  if (!common::utf8::is_valid(line.view())) {
    return common::Error{"stream did not contain valid UTF-8"};
  }
  // Only a CR that comes with an LF is part of a line end.
  if (ended_by_lf && !line.empty() && line.view().back() == '\r') {
    line.pop_back();
  }
  return std::optional<common::Secret>(std::move(line));
}

}  // namespace passwd
