#pragma once

// The small operating-system layer the programs share: error texts, whole-file
// reading, replacing a file without ever exposing half of it, and the one way
// to end the process when something that should never fail does.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace common {

// The system's message for an errno value followed by " (os error N)",
// e.g. "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// Removes the files registered with InterruptCleanup, prints "MESSAGE:
// ERROR" and a line feed on standard error and ends the process with status
// 101, the status every program uses for an abnormal end. Allocates nothing;
// when several threads call it, or a signal ends the process meanwhile
// (claim_process_end), one line is printed.
[[noreturn]] void fatal(std::string_view message, std::string_view error);

// fatal() for memory that could not be had, whichever way it was asked for.
[[noreturn]] void fatal_out_of_memory();

// The first step of every program's main: from then on memory exhausted on
// any thread ends the process through fatal() with "Error: memory exhausted:
// out of memory" (a size beyond any allocation: "... requested size too
// large"), and so does an exception that nothing catches, with its text.
void install_fatal_handlers();

// Reads a whole file; the error is the bare os_error_text.
Result<std::string> read_file(const std::string& path);

// Reads standard input to its end; the error is the bare os_error_text.
Result<std::string> read_stdin();

// The whole content of a file, or of standard input, for reading only. A
// regular file that is not empty is mapped where the system allows it:
// its bytes are then those of the system's file cache, where a copy would
// take as much memory again, and the time to fill it. Anything else is read.
// A mapped file that another process truncates while it is read ends this
// one through fatal(), naming the file, instead of by the signal that such
// a read raises.
class FileContent {
 public:
  FileContent() = default;
  explicit FileContent(std::string text) : text_(std::move(text)) {}
  FileContent(FileContent&& other) noexcept
      : text_(std::move(other.text_)),
        mapped_(std::exchange(other.mapped_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  FileContent& operator=(FileContent&& other) noexcept {
    FileContent old(std::move(*this));
    text_ = std::move(other.text_);
    mapped_ = std::exchange(other.mapped_, nullptr);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;
  ~FileContent();

  std::string_view view() const {
    return mapped_ != nullptr ? std::string_view(mapped_, size_) : std::string_view(text_);
  }

 private:
  friend Result<FileContent> read_file_content(const std::string& path);
  friend Result<FileContent> read_stdin_content();
  FileContent(const char* mapped, std::size_t size) : mapped_(mapped), size_(size) {}
  std::string text_;
  const char* mapped_ = nullptr;
  std::size_t size_ = 0;
};

// A file's content as above; the error is the bare os_error_text.
Result<FileContent> read_file_content(const std::string& path);

// Standard input's content as above, mapped when it is a regular file.
Result<FileContent> read_stdin_content();

// Writes every byte to a descriptor, retrying interrupted and partial writes;
// a write that accepts no bytes is a failure. The error is os_error_text.
Result<Ok> write_all(int fd, std::string_view data);

// The same for pieces written one after the other, in as few calls as the
// system takes them.
Result<Ok> write_all(int fd, std::span<const std::string_view> pieces);

// Replaces the file at path with data. A regular file (or a missing one) is
// written to a temporary file in the same directory and renamed over the
// target, so a reader sees the old or the new content, never half of it; an
// existing file keeps its permission bits, and its owner and group as far as
// this user may give them, and a symbolic link is followed so that its
// target is replaced. A target that is not a regular file (a device, a FIFO),
// or an existing file in a directory that refuses the temporary (no write
// permission, immutable, a read-only mount), is truncated and written in
// place. On failure no temporary is left behind, nor when SIGINT, SIGTERM or
// SIGHUP end the process meanwhile (it then ends by that signal); but for a
// failure while writing in place, the old file stays. The error is
// os_error_text.
Result<Ok> replace_file(const std::string& path, std::string_view data);

// The same with the content given as pieces written one after the other, so
// that a large content need not be joined into one string first.
Result<Ok> replace_file(const std::string& path, std::span<const std::string_view> pieces);

}  // namespace common
